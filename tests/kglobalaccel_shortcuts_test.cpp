// tovik --bind-keys and --unbind-keys on KDE Plasma: the real kglobalaccel5 on the private
// bus, grabbing the keys on the suite's X server. KDE on X11 keeps the layout in the X
// pointer map, which the keys' tovik changes.
#include "shortcut_keys.h"

namespace tovik_test {
namespace {

constexpr char kComponent[] = TOVIK_APP_ID ".desktop";

Environment KdeSession() { return DesktopSession("KDE"); }

Finished CallKglobalaccel(const std::string& path, const std::string& method, const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {"gdbus", "call", "--session", "--dest", "org.kde.kglobalaccel", "--object-path",
                                   path, "--method", method};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return RunProgram(argv, KdeSession());
}

// What kglobalaccel knows: every component and its shortcuts, with their keys, and the
// launchers in the user's kglobalaccel folder.
std::string KdeShortcuts() {
  std::string dump;
  const Finished components = CallKglobalaccel("/kglobalaccel", "org.kde.KGlobalAccel.allComponents", {});
  const std::regex path("'(/component/[^']*)'");
  for (auto match = std::sregex_iterator(components.out.begin(), components.out.end(), path);
       match != std::sregex_iterator(); ++match) {
    dump += (*match)[1].str() + " " +
            CallKglobalaccel((*match)[1], "org.kde.kglobalaccel.Component.allShortcutInfos", {"default"}).out;
  }
  const fs::path launchers = kWorkDir / "data" / "kglobalaccel";
  if (fs::exists(launchers)) {
    for (const auto& file : fs::directory_iterator(launchers)) {
      dump += file.path().filename().string() + ":\n" + ReadFile(file.path());
    }
  }
  return dump;
}

bool XLeftHanded() {
  unsigned char map[16];
  return XGetPointerMapping(PrivateDesktop::connection, map, sizeof map) >= 3 && map[0] == 3;
}

// The user's own launcher with a key of its own, registered as KDE registers one.
void UsersOwnLauncher() {
  const fs::path folder = kWorkDir / "data" / "kglobalaccel";
  fs::create_directories(folder);
  std::ofstream(folder / "org.example.Terminal.desktop")
      << "[Desktop Entry]\nType=Application\nName=Terminal\nExec=xterm\nX-KDE-Shortcuts=Ctrl+Alt+T\n";
  const Finished registered = CallKglobalaccel("/kglobalaccel", "org.kde.KGlobalAccel.doRegister",
                                               {"['org.example.Terminal.desktop', '_launch', 'Terminal', 'Terminal']"});
  ASSERT_EQ(registered.status, 0) << registered.err;
}

TEST_F(TovikLinuxTest, KglobalaccelRunsTheBoundKeys) {
  SetPointerMap(kNormal);
  const Daemon kglobalaccel({"kglobalaccel5"}, KdeSession());
  ASSERT_TRUE(BusNameAppears(KdeSession(), "org.kde.kglobalaccel", 30)) << kglobalaccel.Log();
  UsersOwnLauncher();

  BindPressUnbind({KdeSession(), XLeftHanded, KdeShortcuts, [&] { return kglobalaccel.Log(); }});

  // kglobalaccel saves what it knows a moment later: nothing of tovik is left there either.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const std::string saved = ReadFile(kWorkDir / "config" / "kglobalshortcutsrc");
  EXPECT_NE(saved.find("org.example.Terminal.desktop"), std::string::npos) << saved;
  EXPECT_EQ(saved.find(TOVIK_APP_ID), std::string::npos) << saved;
  SetPointerMap(kNormal);
}

// kglobalaccel saves tovik's keys, so that they come back at the next login.
TEST_F(TovikLinuxTest, KglobalaccelSavesTheKeys) {
  const Daemon kglobalaccel({"kglobalaccel5"}, KdeSession());
  ASSERT_TRUE(BusNameAppears(KdeSession(), "org.kde.kglobalaccel", 30)) << kglobalaccel.Log();
  ASSERT_EQ(RunTovik({"--bind-keys"}, KdeSession()).status, 0);
  std::string saved;
  for (int tries = 0; tries < 50 && saved.find(kComponent) == std::string::npos; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    saved = ReadFile(kWorkDir / "config" / "kglobalshortcutsrc");
  }
  EXPECT_NE(saved.find(std::string("[") + kComponent + "]"), std::string::npos) << saved;
  EXPECT_NE(saved.find("left=Ctrl+Alt+Shift+F11"), std::string::npos) << saved;
  EXPECT_EQ(RunTovik({"--unbind-keys"}, KdeSession()).status, 0);
}

// Without kglobalaccel on the bus tovik says so, and the bus does not start one: a
// kglobalaccel started there would grab keys of its own.
TEST_F(TovikLinuxTest, KdeWithoutKglobalaccelStartsNone) {
  const fs::path services = kWorkDir / "data" / "dbus-1" / "services";
  fs::create_directories(services);
  std::ofstream(services / "org.kde.kglobalaccel.service")
      << "[D-BUS Service]\nName=org.kde.kglobalaccel\nExec=/usr/bin/touch " << (kWorkDir / "started").string() << "\n";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the bus sees the new file
  const Finished bind = RunTovik({"--bind-keys"}, KdeSession());
  EXPECT_EQ(bind.status, 1);
  EXPECT_EQ(bind.err.rfind("tovik: kglobalaccel is not on the session bus: ", 0), 0u) << bind.err;
  EXPECT_EQ(std::count(bind.err.begin(), bind.err.end(), '\n'), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(fs::exists(kWorkDir / "started")) << "the bus started kglobalaccel";
  fs::remove(services / "org.kde.kglobalaccel.service");
}

}  // namespace
}  // namespace tovik_test
