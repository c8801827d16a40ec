// tovik --bind-keys and --unbind-keys on KDE Plasma: the real kglobalaccel (Plasma 5's
// kglobalaccel5 or Plasma 6's kglobalacceld, whichever is installed) on the private
// bus, grabbing the keys on the suite's X server. KDE on X11 keeps the layout in the X
// pointer map, which the keys' tovik changes.
#include <algorithm>
#include <fstream>
#include <optional>
#include <thread>

#include "fixtures/shortcut_keys.h"

namespace tovik_test {
namespace {

constexpr char kComponent[] = TOVIK_APP_ID ".desktop";
constexpr int kCtrlAltShiftF11 = 0x0E000000 | 0x0100003A;  // Qt's Ctrl+Alt+Shift and F11

// The installed kglobalaccel: Plasma 5's kglobalaccel5, or Plasma 6's kglobalacceld, which
// its session starts from the library folder.
const std::string& Kglobalaccel() {
  static const std::string path = Installed(
      {"kglobalaccel5", "/usr/lib/x86_64-linux-gnu/libexec/kglobalacceld", "/usr/libexec/kglobalacceld"});
  return path;
}

bool Plasma6() { return Kglobalaccel().find("kglobalacceld") != std::string::npos; }

// A Plasma session: Plasma 6 finds applications through its menu, plasma-applications.menu,
// here one that holds every application.
Environment KdeSession() {
  Environment session = DesktopSession("KDE");
  session["KDE_SESSION_VERSION"] = Plasma6() ? "6" : "5";
  session["XDG_MENU_PREFIX"] = "plasma-";
  const fs::path menu = kWorkDir / "config" / "menus" / "plasma-applications.menu";
  if (!fs::exists(menu)) {
    fs::create_directories(menu.parent_path());
    std::ofstream(menu) << "<!DOCTYPE Menu PUBLIC \"-//freedesktop//DTD Menu 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/menu-spec/1.0/menu.dtd\">\n"
                           "<Menu><Name>Applications</Name><DefaultAppDirs/><Include><All/></Include></Menu>\n";
  }
  return session;
}

Finished CallKglobalaccel(const std::string& path, const std::string& method, const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {"gdbus", "call", "--session", "--dest", "org.kde.kglobalaccel", "--object-path",
                                   path, "--method", method};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return RunProgram(argv, KdeSession());
}

// Whether kglobalaccel, just started, has read its folders. It takes its name before it
// reads them; once it answers a call, it has, and a launcher made now is new to it, as one
// the user adds in a session. (One it found at its start, without tovik's actions, it
// keeps as it read it, and --bind-keys then refuses in one line, keeping it as it was.)
bool KglobalaccelHasReadItsFolders() {
  return CallKglobalaccel("/kglobalaccel", "org.kde.KGlobalAccel.allMainComponents", {}).status == 0;
}

// What kglobalaccel knows: every component and its shortcuts, with their keys, and the
// launchers in the user's kglobalaccel folder.
std::string KdeShortcuts() {
  std::string dump;
  const Finished components = CallKglobalaccel("/kglobalaccel", "org.kde.KGlobalAccel.allComponents", {});
  for (const std::string& path : FirstGroups(components.out, "'(/component/[^']*)'")) {
    dump += path + " " + CallKglobalaccel(path, "org.kde.kglobalaccel.Component.allShortcutInfos", {"default"}).out;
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

// The user's own command, as KDE's settings add one. Plasma 6:
// a launcher net.local.<name>.desktop among the applications, which kglobalacceld finds
// through the applications menu, and its key, which it saves as
// [services][net.local.Terminal.desktop] _launch=...; Plasma 5: a launcher in the
// kglobalaccel folder with a key of its own, the key the user chose over it saved in a
// group of its own.
constexpr char kUsersCommand5[] = "org.example.Terminal.desktop", kUsersCommand6[] = "net.local.Terminal.desktop";
std::string UsersCommand() { return Plasma6() ? kUsersCommand6 : kUsersCommand5; }

// Its launcher, there before kglobalaccel starts (as from an earlier session: kglobalacceld
// reads the applications once at its start, and again only a while after they change).
void WriteUsersLauncher() {
  if (Plasma6()) {
    fs::create_directories(kWorkDir / "data" / "applications");
    std::ofstream(kWorkDir / "data" / "applications" / kUsersCommand6)
        << "[Desktop Entry]\nType=Application\nName=Terminal\nExec=xterm\nNoDisplay=true\n";
  } else {
    fs::create_directories(kWorkDir / "data" / "kglobalaccel");
    std::ofstream(kWorkDir / "data" / "kglobalaccel" / kUsersCommand5)
        << "[Desktop Entry]\nType=Application\nName=Terminal\nExec=xterm\nX-KDE-Shortcuts=Ctrl+Alt+T\n";
  }
}

// The command registered with the running kglobalaccel, on `key` (Qt's key code).
void AddUsersCommand(int key) {
  const std::string id = "['" + UsersCommand() + "', '_launch', 'Terminal', 'Terminal']";
  const Finished registered = CallKglobalaccel("/kglobalaccel", "org.kde.KGlobalAccel.doRegister", {id});
  ASSERT_EQ(registered.status, 0) << registered.err;
  const Finished chosen = CallKglobalaccel("/kglobalaccel", "org.kde.KGlobalAccel.setForeignShortcutKeys",
                                           {id, "[([" + std::to_string(key) + ", 0, 0, 0],)]"});
  ASSERT_EQ(chosen.status, 0) << chosen.err;
  const Finished keys = CallKglobalaccel("/kglobalaccel", "org.kde.KGlobalAccel.shortcutKeys", {id});
  ASSERT_EQ(keys.out, "([([" + std::to_string(key) + ", 0, 0, 0],)],)\n") << "kglobalaccel did not take the command";
}

void RemoveUsersCommand() {
  const std::string component = "/component/" + ReplaceAll(UsersCommand(), "[^A-Za-z0-9]", "_");
  EXPECT_EQ(CallKglobalaccel(component, "org.kde.kglobalaccel.Component.cleanUp", {}).status, 0);
  fs::remove(kWorkDir / "data" / "applications" / kUsersCommand6);
  fs::remove(kWorkDir / "data" / "kglobalaccel" / kUsersCommand5);
}

// Whether what kglobalaccel saved comes to hold `text` (or, where `holds` is false, no
// longer holds it) within 10 seconds: it writes a moment after a change.
bool SavedComesTo(const std::string& text, bool holds = true) {
  for (int tries = 0; tries < 100; ++tries) {
    if ((ReadFile(kWorkDir / "config" / "kglobalshortcutsrc").find(text) != std::string::npos) == holds) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

TEST_F(TovikLinuxTest, KglobalaccelRunsTheBoundKeys) {
  SetPointerMap(kNormal);
  WriteUsersLauncher();
  const Daemon kglobalaccel({Kglobalaccel()}, KdeSession());
  ASSERT_TRUE(BusNameAppears(KdeSession(), "org.kde.kglobalaccel", 30)) << kglobalaccel.Log();
  const int ctrl_alt_y = 0x04000000 | 0x08000000 | 'Y';  // Qt's Ctrl, Alt and Y
  AddUsersCommand(ctrl_alt_y);
  ASSERT_TRUE(SavedComesTo(UsersCommand()));

  BindPressUnbind({KdeSession(), XLeftHanded, KdeShortcuts, [&] { return kglobalaccel.Log(); }});

  // What kglobalaccel saved keeps the user's shortcut, and holds nothing of tovik.
  EXPECT_TRUE(SavedComesTo(TOVIK_APP_ID, false));
  const std::string saved = ReadFile(kWorkDir / "config" / "kglobalshortcutsrc");
  EXPECT_NE(saved.find(UsersCommand()), std::string::npos) << saved;
  EXPECT_NE(saved.find("Ctrl+Alt+Y"), std::string::npos) << saved;
  RemoveUsersCommand();
  SetPointerMap(kNormal);
}

// A key of tovik's already taken by the user's own command: nothing changes, one line.
TEST_F(TovikLinuxTest, KdeRefusesAKeyThatRunsSomethingElse) {
  WriteUsersLauncher();
  const Daemon kglobalaccel({Kglobalaccel()}, KdeSession());
  ASSERT_TRUE(BusNameAppears(KdeSession(), "org.kde.kglobalaccel", 30)) << kglobalaccel.Log();
  AddUsersCommand(kCtrlAltShiftF11);
  const std::string before = KdeShortcuts();
  const Finished bind = RunTovik({"--bind-keys"}, KdeSession());
  EXPECT_EQ(bind.status, 1);
  EXPECT_EQ(bind.out, "");
  EXPECT_EQ(bind.err, "tovik: Ctrl+Alt+Shift+F11 is already bound to \"Terminal: Terminal\" (" + UsersCommand() +
                          " _launch) in KDE's global shortcuts; nothing was changed\n");
  EXPECT_EQ(KdeShortcuts(), before);
  EXPECT_FALSE(fs::exists(kWorkDir / "data" / "kglobalaccel" / kComponent)) << "tovik's launcher was written";
  RemoveUsersCommand();
}

// tovik's keys come back at kglobalaccel's next start (the next login), and run tovik.
TEST_F(TovikLinuxTest, KglobalaccelKeepsTheKeysForTheNextLogin) {
  SetPointerMap(kNormal);
  {
    const Daemon kglobalaccel({Kglobalaccel()}, KdeSession());
    ASSERT_TRUE(BusNameAppears(KdeSession(), "org.kde.kglobalaccel", 30)) << kglobalaccel.Log();
    ASSERT_EQ(RunTovik({"--bind-keys"}, KdeSession()).status, 0);
    // kglobalaccel5 saves the keys a moment later; kglobalacceld saves only keys that differ
    // from the launcher's, which tovik wrote before it registered.
    if (!Plasma6()) {
      ASSERT_TRUE(SavedComesTo("left=Ctrl+Alt+Shift+F11"));
    }
  }
  const Daemon kglobalaccel({Kglobalaccel()}, KdeSession());
  ASSERT_TRUE(BusNameAppears(KdeSession(), "org.kde.kglobalaccel", 30)) << kglobalaccel.Log();
  const Finished again = RunTovik({"--bind-keys"}, KdeSession());
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, AlreadyBoundLines());
  const KeysDesktop desktop{KdeSession(), XLeftHanded, KdeShortcuts, [&] { return kglobalaccel.Log(); }};
  EXPECT_TRUE(KeyRuns(desktop, "F11", true))
      << "after a restart Ctrl+Alt+Shift+F11 did not run tovik: " << kglobalaccel.Log();
  SetPointerMap(kNormal);
  EXPECT_EQ(RunTovik({"--unbind-keys"}, KdeSession()).status, 0);
}

// Where the package's launcher is installed (under XDG_DATA_DIRS), kglobalaccel loads it
// with its keys at every start (the next login), so they run tovik unasked: --unbind-keys
// empties them, kglobalaccel saves them as "none", and after a restart they stay empty
// and the key runs nothing; --bind-keys gives them back, and they run tovik after a
// restart too.
TEST_F(TovikLinuxTest, KdeUnbindingLastsWithThePackagesLauncherInstalled) {
  SetPointerMap(kNormal);
  const fs::path package = kWorkDir / "package-data";
  fs::create_directories(package / "kglobalaccel");
  std::ofstream(package / "kglobalaccel" / kComponent)
      << "[Desktop Entry]\nType=Application\nName=Tovik\nExec=" << kTovik << "\nX-KDE-Shortcuts=Ctrl+Alt+Shift+F10\n"
      << "Actions=left;right;\n\n[Desktop Action left]\nName=Tovik left hand\nExec=" << kTovik << " /L\n"
      << "X-KDE-Shortcuts=Ctrl+Alt+Shift+F11\n\n[Desktop Action right]\nName=Tovik right hand\nExec=" << kTovik
      << " /R\nX-KDE-Shortcuts=Ctrl+Alt+Shift+F12\n";
  Environment session = KdeSession();
  session["XDG_DATA_DIRS"] = package.string() + ":/usr/share";
  const KeysDesktop desktop{session, XLeftHanded, KdeShortcuts, [] { return std::string(); }};
  const fs::path saved_file = kWorkDir / "config" / "kglobalshortcutsrc";
  // The keys of tovik's left-hand action, as kglobalaccel answers for them.
  const auto left_keys = [] {
    return CallKglobalaccel("/kglobalaccel", "org.kde.KGlobalAccel.shortcutKeys",
                            {std::string("['") + kComponent + "', 'left', '', '']"})
        .out;
  };
  const auto left_key_runs = [&] { return KeyRuns(desktop, "F11", true); };
  const std::string bound_keys = "([([" + std::to_string(kCtrlAltShiftF11) + ", 0, 0, 0],)],)\n";
  // The suite's other cases start from what kglobalaccel saved before this one.
  const std::string saved_before = ReadFile(saved_file);

  {
    const Daemon kglobalaccel({Kglobalaccel()}, session);
    ASSERT_TRUE(BusNameAppears(session, "org.kde.kglobalaccel", 30)) << kglobalaccel.Log();
    EXPECT_TRUE(left_key_runs()) << "the package's launcher's key did not run tovik: " << kglobalaccel.Log();
    SetPointerMap(kNormal);
    const Finished bind = RunTovik({"--bind-keys"}, session);
    EXPECT_EQ(bind.status, 0) << bind.err;
    EXPECT_EQ(bind.out, AlreadyBoundLines());
    SetPointerMap(kNormal);
    const Finished unbind = RunTovik({"--unbind-keys"}, session);
    ASSERT_EQ(unbind.status, 0) << unbind.err;
    EXPECT_EQ(unbind.out, "removed: " + kTovik + "\nremoved: " + kTovik + " /L\nremoved: " + kTovik + " /R\n");
    EXPECT_FALSE(fs::exists(kWorkDir / "data" / "kglobalaccel" / kComponent)) << "tovik's own launcher is left";
    EXPECT_TRUE(SavedComesTo("left=none")) << ReadFile(saved_file);
    const std::string saved = ReadFile(saved_file);
    EXPECT_NE(saved.find("_launch=none"), std::string::npos) << saved;
    EXPECT_NE(saved.find("right=none"), std::string::npos) << saved;
    // Unbound, they are not tovik's: a second --unbind-keys has nothing to remove.
    const Finished again = RunTovik({"--unbind-keys"}, session);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "");
  }
  {
    const Daemon kglobalaccel({Kglobalaccel()}, session);
    ASSERT_TRUE(BusNameAppears(session, "org.kde.kglobalaccel", 30)) << kglobalaccel.Log();
    // The package's launcher is loaded again, its keys kept empty: nothing grabs the key,
    // and pressing it changes nothing.
    EXPECT_EQ(left_keys(), "(@a(ai) [],)\n");
    EXPECT_TRUE(GrabBecomes("F11", false, 5)) << "Ctrl+Alt+Shift+F11 is grabbed after the restart";
    PressKey(desktop, "F11");
    EXPECT_FALSE(LayoutBecomes(desktop, true, 1)) << "the unbound key ran tovik after a restart";
    SetPointerMap(kNormal);
    const Finished bind = RunTovik({"--bind-keys"}, session);
    ASSERT_EQ(bind.status, 0) << bind.err;
    EXPECT_EQ(bind.out, BoundLines());
    EXPECT_EQ(left_keys(), bound_keys);
    EXPECT_TRUE(left_key_runs()) << "the key bound again did not run tovik: " << kglobalaccel.Log();
    SetPointerMap(kNormal);
    // Saved as the key again (kglobalaccel5), or as the launcher's own key, which
    // kglobalacceld does not write: no longer as none.
    EXPECT_TRUE(SavedComesTo("left=none", false)) << ReadFile(saved_file);
  }
  {
    const Daemon kglobalaccel({Kglobalaccel()}, session);
    ASSERT_TRUE(BusNameAppears(session, "org.kde.kglobalaccel", 30)) << kglobalaccel.Log();
    EXPECT_TRUE(left_key_runs()) << "after a restart the key bound again did not run tovik: " << kglobalaccel.Log();
    SetPointerMap(kNormal);
    EXPECT_EQ(RunTovik({"--unbind-keys"}, session).status, 0);
    EXPECT_TRUE(SavedComesTo("left=none")) << ReadFile(saved_file);
  }
  fs::remove_all(package);
  std::ofstream(saved_file, std::ios::binary | std::ios::trunc) << saved_before;
}

// Without kglobalaccel on the bus tovik says so, and the bus does not start one: a
// kglobalaccel started there would grab keys of its own.
TEST_F(TovikLinuxTest, KdeWithoutKglobalaccelStartsNone) {
  const fs::path services = kWorkDir / "data" / "dbus-1" / "services";
  fs::create_directories(services);
  std::ofstream(services / "org.kde.kglobalaccel.service")
      << "[D-BUS Service]\nName=org.kde.kglobalaccel\nExec=/usr/bin/touch " << (kWorkDir / "started").string() << "\n";
  // The bus reads its service folders again when told to (some releases' buses also
  // notice the change): it knows the name once it lists it as one it can start.
  const Finished reload = RunProgram({"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                                      "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.ReloadConfig"},
                                     KdeSession());
  ASSERT_EQ(reload.status, 0) << reload.err;
  bool listed = false;
  for (int tries = 0; !listed && tries < 100; ++tries) {
    listed = RunProgram({"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                         "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.ListActivatableNames"},
                        KdeSession())
                 .out.find("'org.kde.kglobalaccel'") != std::string::npos;
    if (!listed) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(listed) << "the bus never read the service file";
  const Finished bind = RunTovik({"--bind-keys"}, KdeSession());
  EXPECT_EQ(bind.status, 1);
  EXPECT_EQ(bind.err.rfind("tovik: kglobalaccel is not on the session bus: ", 0), 0u) << bind.err;
  EXPECT_EQ(std::count(bind.err.begin(), bind.err.end(), '\n'), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(fs::exists(kWorkDir / "started")) << "the bus started kglobalaccel";
  fs::remove(services / "org.kde.kglobalaccel.service");
}

// A path kglobalaccel would not run as written (its Exec is split by KDE's shell rules,
// which keep a backslash before '$' and '`' and leave "%%" as it is; a '%' crashed
// kglobalaccel5): refused before anything is registered, and kglobalaccel keeps running.
// A path with a space runs: its key, pressed, switches the hand.
TEST_F(TovikLinuxTest, KdeBindsOnlyAPathKglobalaccelRuns) {
  SetPointerMap(kNormal);
  const Daemon kglobalaccel({Kglobalaccel()}, KdeSession());
  ASSERT_TRUE(BusNameAppears(KdeSession(), "org.kde.kglobalaccel", 30)) << kglobalaccel.Log();
  const std::string before = KdeShortcuts();
  for (const char* folder : {"100%", "cost$HOME", "a`b`", "quote\"d", "back\\slash", "bin-\xfe"}) {
    const fs::path program = kWorkDir / "odd" / folder / "tovik";
    fs::remove_all(kWorkDir / "odd");
    fs::create_directories(program.parent_path());
    fs::copy_file(kTovik, program);
    const Finished bind = RunProgram({program.string(), "--bind-keys"}, KdeSession());
    EXPECT_EQ(bind.status, 1) << folder;
    EXPECT_EQ(bind.out, "") << folder;
    std::string shown;  // as the line writes it: a backslash doubled
    for (const char c : program.string()) shown += c == '\\' ? std::string("\\\\") : std::string(1, c);
    EXPECT_EQ(bind.err, "tovik: KDE's global shortcuts cannot run a program at " + shown +
                            " (a '%', '$', '`' or '\"', a backslash, a control character or text that is not UTF-8 in "
                            "its path); nothing was changed\n")
        << folder;
    EXPECT_EQ(KdeShortcuts(), before) << folder;
  }
  EXPECT_TRUE(BusNameAppears(KdeSession(), "org.kde.kglobalaccel", 1)) << kglobalaccel.Log();

  const fs::path spaced = kWorkDir / "odd" / "with space" / "tovik";
  fs::remove_all(kWorkDir / "odd");
  fs::create_directories(spaced.parent_path());
  fs::copy_file(kTovik, spaced);
  const Finished bind = RunProgram({spaced.string(), "--bind-keys"}, KdeSession());
  EXPECT_EQ(bind.status, 0) << bind.err;
  bool pressed = false;
  for (int tries = 0; !pressed && tries < 60; ++tries) {
    RunProgram({"xdotool", "key", "ctrl+alt+shift+F11"}, KdeSession());
    for (int wait = 0; !pressed && wait < 5; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      pressed = XLeftHanded();
    }
  }
  EXPECT_TRUE(pressed) << "Ctrl+Alt+Shift+F11 did not run " << spaced << "; kglobalaccel said:\n" << kglobalaccel.Log();
  EXPECT_EQ(RunProgram({spaced.string(), "--unbind-keys"}, KdeSession()).status, 0);
  fs::remove_all(kWorkDir / "odd");
  SetPointerMap(kNormal);
}

// kglobalaccel already knows tovik's component from another launcher (the package's, an
// older install's): its keys run that one, so they are not this program's and are taken.
TEST_F(TovikLinuxTest, KdeComparesWhatTheRegisteredKeysRun) {
  const fs::path system = kWorkDir / "system-data";
  fs::create_directories(system / "kglobalaccel");
  std::ofstream(system / "kglobalaccel" / kComponent)
      << "[Desktop Entry]\nType=Application\nName=Tovik\nExec=/opt/old-tovik/tovik\nX-KDE-Shortcuts=Ctrl+Alt+Shift+F10\n"
         "Actions=left;right;\n\n[Desktop Action left]\nName=Tovik left hand\nExec=/opt/old-tovik/tovik /L\n"
         "X-KDE-Shortcuts=Ctrl+Alt+Shift+F11\n\n[Desktop Action right]\nName=Tovik right hand\n"
         "Exec=/opt/old-tovik/tovik /R\nX-KDE-Shortcuts=Ctrl+Alt+Shift+F12\n";
  Environment session = KdeSession();
  session["XDG_DATA_DIRS"] = system.string() + ":/usr/share";
  const Daemon kglobalaccel({Kglobalaccel()}, session);
  ASSERT_TRUE(BusNameAppears(session, "org.kde.kglobalaccel", 30)) << kglobalaccel.Log();
  for (const char* method : {"org.kde.KGlobalAccel.doRegister", "org.kde.KGlobalAccel.unRegister"}) {
    const Finished registered = RunProgram({"gdbus", "call", "--session", "--dest", "org.kde.kglobalaccel",
                                            "--object-path", "/kglobalaccel", "--method", method,
                                            std::string("['") + kComponent + "', '', 'Tovik', '']"},
                                           session);
    ASSERT_EQ(registered.status, 0) << registered.err;
  }
  const std::string before = KdeShortcuts();
  ASSERT_NE(before.find(kComponent), std::string::npos) << before;
  const Finished bind = RunTovik({"--bind-keys"}, session);
  EXPECT_EQ(bind.status, 1);
  EXPECT_EQ(bind.out, "");
  EXPECT_EQ(bind.err.rfind("tovik: Ctrl+Alt+Shift+F10 is already bound to ", 0), 0u) << bind.err;
  EXPECT_NE(bind.err.find((system / "kglobalaccel" / kComponent).string() + " (Exec=/opt/old-tovik/tovik)"),
            std::string::npos)
      << bind.err;
  EXPECT_EQ(KdeShortcuts(), before);
  const Finished unbind = RunTovik({"--unbind-keys"}, session);
  EXPECT_EQ(unbind.status, 0) << unbind.err;
  EXPECT_EQ(unbind.out, "") << "another launcher's keys are not tovik's to remove";
  EXPECT_EQ(KdeShortcuts(), before);

  // Its keys moved elsewhere by the user: none of tovik's three keys is taken, but the
  // component is still that launcher's, and a launcher of tovik's own would not change
  // what kglobalaccel runs until it loads the component again.
  const int f1 = 0x0E000000 | 0x01000030;  // Qt's Ctrl+Alt+Shift and F1
  const char* actions[] = {"_launch", "left", "right"};
  for (int i = 0; i < 3; ++i) {
    const Finished moved = RunProgram(
        {"gdbus", "call", "--session", "--dest", "org.kde.kglobalaccel", "--object-path", "/kglobalaccel", "--method",
         "org.kde.KGlobalAccel.setForeignShortcut",
         std::string("['") + kComponent + "', '" + actions[i] + "', 'Tovik', '']", "[" + std::to_string(f1 + i) + "]"},
        session);
    ASSERT_EQ(moved.status, 0) << moved.err;
  }
  const std::string moved = KdeShortcuts();
  const Finished again = RunTovik({"--bind-keys"}, session);
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.err, "tovik: kglobalaccel runs tovik's keys from " + (system / "kglobalaccel" / kComponent).string() +
                           " (Exec=/opt/old-tovik/tovik), not this program: remove that launcher's keys in KDE's "
                           "settings first; nothing was changed\n");
  EXPECT_EQ(KdeShortcuts(), moved);
  std::string component = "/component/";  // kglobalaccel's object path: other characters as '_'
  for (const char c : std::string(kComponent)) component += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  EXPECT_EQ(RunProgram({"gdbus", "call", "--session", "--dest", "org.kde.kglobalaccel", "--object-path", component,
                        "--method", "org.kde.kglobalaccel.Component.cleanUp"},
                       session)
                .status,
            0);
  fs::remove_all(system);
}

// tovik's launcher kept by a dotfile manager as a link: the link stays one.
TEST_F(TovikLinuxTest, KdeKeepsALinkedLauncherALink) {
  const Daemon kglobalaccel({Kglobalaccel()}, KdeSession());
  ASSERT_TRUE(BusNameAppears(KdeSession(), "org.kde.kglobalaccel", 30)) << kglobalaccel.Log();
  ASSERT_TRUE(KglobalaccelHasReadItsFolders());
  const fs::path dotfiles = kWorkDir / "kde-dotfiles", launcher = kWorkDir / "data" / "kglobalaccel" / kComponent;
  fs::create_directories(dotfiles);
  fs::create_directories(launcher.parent_path());
  std::ofstream(dotfiles / "tovik.desktop") << "[Desktop Entry]\nType=Application\nName=Tovik\nExec=/old/tovik\n";
  fs::create_symlink(dotfiles / "tovik.desktop", launcher);
  const Finished bind = RunTovik({"--bind-keys"}, KdeSession());
  EXPECT_EQ(bind.status, 0) << bind.err;
  EXPECT_TRUE(fs::is_symlink(launcher));
  EXPECT_NE(ReadFile(dotfiles / "tovik.desktop").find("Exec=" + kTovik + "\n"), std::string::npos)
      << ReadFile(dotfiles / "tovik.desktop");
  EXPECT_EQ(RunTovik({"--unbind-keys"}, KdeSession()).status, 0);
  fs::remove_all(dotfiles);
  fs::remove(launcher);
}

// A launcher of the user's own in the kglobalaccel folder (here a link into the user's
// dotfiles: comments, an icon, no keys yet) keeps every byte of its own: --bind-keys adds
// the keys and the actions, where KDE reads them. Where a later step fails (kglobalaccel gone
// just after the launcher is written: strace holds tovik there), the launcher is put back
// as it was, and the line says nothing was kept.
TEST_F(TovikLinuxTest, KdeKeepsTheUsersOwnLauncher) {
  const fs::path dotfiles = kWorkDir / "kde-dotfiles", own = dotfiles / "tovik.desktop";
  const fs::path launcher = kWorkDir / "data" / "kglobalaccel" / kComponent;
  const std::string users = "# Tovik, as I like it\n[Desktop Entry]\nType=Application\nName=Tovik\nIcon=input-mouse\n"
                            "Exec=" + kTovik + "\n\n# the end\n";
  const auto make = [&] {
    fs::remove_all(dotfiles);
    fs::remove(launcher);
    fs::create_directories(dotfiles);
    fs::create_directories(launcher.parent_path());
    std::ofstream(own) << users;
    fs::create_symlink(own, launcher);
  };
  std::optional<Daemon> kglobalaccel(std::in_place, std::vector<std::string>{Kglobalaccel()}, KdeSession());
  ASSERT_TRUE(BusNameAppears(KdeSession(), "org.kde.kglobalaccel", 30)) << kglobalaccel->Log();
  ASSERT_TRUE(KglobalaccelHasReadItsFolders());
  make();
  const Finished bind = RunTovik({"--bind-keys"}, KdeSession());
  EXPECT_EQ(bind.status, 0) << bind.err;
  EXPECT_TRUE(fs::is_symlink(launcher));
  EXPECT_EQ(ReadFile(own),
            "# Tovik, as I like it\n[Desktop Entry]\nType=Application\nName=Tovik\nIcon=input-mouse\nExec=" + kTovik +
                "\nX-KDE-Shortcuts=Ctrl+Alt+Shift+F10\nActions=left;right;\n\n# the end\n\n[Desktop Action left]\n"
                "Name=Tovik left hand\nExec=" + kTovik + " /L\nX-KDE-Shortcuts=Ctrl+Alt+Shift+F11\n\n"
                "[Desktop Action right]\nName=Tovik right hand\nExec=" + kTovik + " /R\n"
                "X-KDE-Shortcuts=Ctrl+Alt+Shift+F12\n");
  EXPECT_EQ(CallKglobalaccel("/kglobalaccel", "org.kde.KGlobalAccel.shortcutKeys",
                             {std::string("['") + kComponent + "', 'left', 'Tovik', '']"}).out,
            "([([" + std::to_string(kCtrlAltShiftF11) + ", 0, 0, 0],)],)\n");
  // Unbound, the user's launcher gets back what it held, a link still; nothing of tovik's
  // stays in its state folder.
  const Finished unbind = RunTovik({"--unbind-keys"}, KdeSession());
  EXPECT_EQ(unbind.status, 0) << unbind.err;
  EXPECT_TRUE(fs::is_symlink(launcher));
  EXPECT_EQ(ReadFile(own), users);
  EXPECT_FALSE(fs::exists(kWorkDir / "state" / "tovik" / "kde-launcher.desktop"));
  // Bound again, and unbound: the same.
  EXPECT_EQ(RunTovik({"--bind-keys"}, KdeSession()).status, 0);
  EXPECT_NE(ReadFile(own), users);
  EXPECT_EQ(RunTovik({"--unbind-keys"}, KdeSession()).status, 0);
  EXPECT_EQ(ReadFile(own), users);
  EXPECT_TRUE(fs::is_symlink(launcher));

  make();
  Child strace(UnderStrace("rename,renameat2:delay_exit=2000000:when=1", {"--bind-keys"}), KdeSession());
  const bool written = Eventually([&] { return ReadFile(own) != users; }, 10);
  EXPECT_TRUE(written) << "the launcher was never written";
  kglobalaccel.reset();
  const Finished failed = strace.Wait();
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err,
            "tovik: kglobalaccel is not on the session bus: GDBus.Error:org.freedesktop.DBus.Error.NameHasNoOwner: Name "
            "\"org.kde.kglobalaccel\" does not exist; nothing was kept\n");
  EXPECT_TRUE(fs::is_symlink(launcher));
  EXPECT_EQ(ReadFile(own), users) << "the user's launcher was not put back";
  EXPECT_EQ(std::distance(fs::directory_iterator(dotfiles), fs::directory_iterator()), 1) << "a file was left";
  fs::remove_all(dotfiles);
  fs::remove(launcher);
}

}  // namespace
}  // namespace tovik_test
