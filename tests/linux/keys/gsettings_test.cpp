// tovik --bind-keys and --unbind-keys on the desktops that keep their custom shortcuts in
// dconf, each with its own daemon grabbing the keys on the suite's X server: GNOME
// (gnome-shell with gsd-media-keys; also as a Wayland compositor without X11), Cinnamon
// (cinnamon itself) and MATE (mate-settings-daemon).
#include <signal.h>

#include <algorithm>
#include <optional>

#include "fixtures/shortcut_keys.h"

namespace tovik_test {
namespace {

constexpr char kGnomeKeys[] = "org.gnome.settings-daemon.plugins.media-keys";
constexpr char kGnomeEntry[] = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
constexpr char kGnomeFolder[] = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/";
constexpr char kCinnamonEntry[] = "org.cinnamon.desktop.keybindings.custom-keybinding";
constexpr char kCinnamonFolder[] = "/org/cinnamon/desktop/keybindings/custom-keybindings/";
constexpr char kMateEntry[] = "org.mate.control-center.keybinding";
constexpr char kMateFolder[] = "/org/mate/desktop/keybindings/";

void Set(const Environment& session, const std::string& schema, const std::string& key, const std::string& value) {
  const Finished set = RunProgram({"gsettings", "set", schema, key, value}, session);
  ASSERT_EQ(set.status, 0) << schema << " " << key << ": " << set.err;
}

// A dconf folder as `dconf dump` writes it: every key below it, as text.
std::string Dump(const Environment& session, const std::string& folder) {
  const Finished dump = RunProgram({"dconf", "dump", folder}, session);
  EXPECT_EQ(dump.status, 0) << dump.err;
  return dump.out;
}

void Reset(const Environment& session, const std::string& folder) {
  EXPECT_EQ(RunProgram({"dconf", "reset", "-f", folder}, session).status, 0);
}

bool StoredLeftHanded(const Environment& session, const char* schema) {
  return RunProgram({"gsettings", "get", schema, "left-handed"}, session).out == "true\n";
}

// The user's own shortcut in the folder `folder` of `schema` (relocatable), its command
// under the key `command_key`: every field of it, the key last.
void AddShortcut(const Environment& session, const std::string& schema, const std::string& folder,
                 const std::string& name, const std::string& command_key, const std::string& command,
                 const std::string& key) {
  const std::string entry = schema + ":" + folder;
  Set(session, entry, "name", name);
  Set(session, entry, command_key, command);
  Set(session, entry, "binding", key);
}

// The user's own shortcut in GNOME's list: `id` under custom-keybindings, on `key`.
void AddGnomeShortcut(const Environment& session, const std::string& id, const std::string& key) {
  AddShortcut(session, kGnomeEntry, kGnomeFolder + id + "/", "Terminal", "command", "xterm -e 'top'", key);
  Set(session, kGnomeKeys, "custom-keybindings", std::string("['") + kGnomeFolder + id + "/']");
}

// Whether the installed gnome-shell has an X11 session (GNOME 49 and later have none).
bool GnomeShellHasX11() {
  return RunProgram({"gnome-shell", "--help"}, PrivateHomes()).out.find("--x11") != std::string::npos;
}

TEST_F(TovikLinuxTest, GnomeShellRunsTheBoundKeys) {
  if (!GnomeShellHasX11()) GTEST_SKIP() << "this gnome-shell has no X11 session; GnomeShellWithoutX11RunsTheBoundKeys";
  const SystemBus system_bus;
  Environment session = DesktopSession("GNOME");
  session["DBUS_SYSTEM_BUS_ADDRESS"] = system_bus.address();
  Reset(session, "/org/gnome/settings-daemon/plugins/media-keys/");
  AddGnomeShortcut(session, "custom0", "<Control><Alt>t");
  Set(session, "org.gnome.desktop.peripherals.mouse", "left-handed", "false");

  const Daemon shell({"gnome-shell", "--x11", "--replace", "--sm-disable"}, session);
  ASSERT_TRUE(BusNameAppears(session, "org.gnome.Shell", 30)) << shell.Log();
  const Daemon media_keys({Installed({"/usr/libexec/gsd-media-keys"})}, session);
  ASSERT_TRUE(BusNameAppears(session, "org.gnome.SettingsDaemon.MediaKeys", 30)) << media_keys.Log();

  BindPressUnbind({session, [&] { return StoredLeftHanded(session, "org.gnome.desktop.peripherals.mouse"); },
                   [&] { return Dump(session, "/org/gnome/settings-daemon/plugins/media-keys/"); },
                   [&] { return shell.Log() + media_keys.Log(); }});
}

// GNOME without X11, as GNOME 49 and later always run: gnome-shell as a headless Wayland
// compositor on a virtual monitor, without Xwayland, with gsd-media-keys. The keys are
// pressed through mutter's remote desktop interface (tests/fixtures/remote_desktop_keys.py),
// and go through the compositor's own handling of keys. gsd-media-keys has the shell grab
// and let go of its keys over D-Bus (GrabAccelerators, UngrabAccelerators), which the test
// watches to know that a key was let go.
TEST_F(TovikLinuxTest, GnomeShellWithoutX11RunsTheBoundKeys) {
  const SystemBus system_bus;
  std::optional<SessionBus> bus(std::in_place);  // none of the X11 case's gnome-shell services
  Environment session = PrivateHomes();
  session["DBUS_SESSION_BUS_ADDRESS"] = bus->address();
  session["DBUS_SYSTEM_BUS_ADDRESS"] = system_bus.address();
  session["XDG_CURRENT_DESKTOP"] = "GNOME";
  session["XDG_SESSION_TYPE"] = "wayland";
  Reset(session, "/org/gnome/settings-daemon/plugins/media-keys/");
  AddGnomeShortcut(session, "custom0", "<Control><Alt>t");
  Set(session, "org.gnome.desktop.peripherals.mouse", "left-handed", "false");

  const auto answers = [&] {
    return RunProgram({"gdbus", "call", "--session", "--dest", "org.gnome.Shell", "--object-path", "/org/gnome/Shell",
                       "--method", "org.freedesktop.DBus.Properties.Get", "org.gnome.Shell", "ShellVersion"},
                      session)
               .status == 0;
  };
  // gsd-media-keys connects to the shell's Wayland display first thing and waits for its
  // answer without a bound: it starts once the shell, past its start-up, answers a call.
  // Headless and without X11, gnome-shell 43 now and then hangs in its start-up in a clean
  // run (it took its names, then answered nothing for 30 seconds and ignored SIGTERM),
  // before tovik has any part: such a shell is killed and started once more, on a bus of
  // its own (once, the names of the shell killed were still there, and the new one ended:
  // "org.gnome.Shell already exists on bus") and a Wayland display of its own (once, the
  // killed shell's display was still locked, and the new one ended: "unable to lock
  // lockfile"). The settings are in dconf's file, which the new bus's dconf-service reads.
  std::optional<Daemon> shell;
  for (int start = 0; start < 2; ++start) {
    if (shell) {
      kill(shell->pid(), SIGKILL);
      shell.reset();
      bus.emplace();
      session["DBUS_SESSION_BUS_ADDRESS"] = bus->address();
    }
    const std::string display = "tovik-gnome-" + std::to_string(start);
    session["WAYLAND_DISPLAY"] = display;
    shell.emplace(std::vector<std::string>{"gnome-shell", "--headless", "--wayland", "--no-x11", "--virtual-monitor",
                                           "1280x800", "--wayland-display", display},
                  session);
    if (BusNameAppears(session, "org.gnome.Shell", 30) && BusNameAppears(session, "org.gnome.Mutter.RemoteDesktop", 30) &&
        Eventually(answers, 30)) {
      break;
    }
  }
  ASSERT_TRUE(answers()) << shell->Log();
  const Daemon shell_calls({"dbus-monitor", "--session", "type='method_call',interface='org.gnome.Shell'"}, session);
  const Daemon media_keys({Installed({"/usr/libexec/gsd-media-keys"})}, session);
  ASSERT_TRUE(BusNameAppears(session, "org.gnome.SettingsDaemon.MediaKeys", 60)) << media_keys.Log();

  KeysDesktop desktop{session, [&] { return StoredLeftHanded(session, "org.gnome.desktop.peripherals.mouse"); },
                      [&] { return Dump(session, "/org/gnome/settings-daemon/plugins/media-keys/"); },
                      [&] { return shell->Log() + media_keys.Log(); }};
  // gsd-media-keys's calls to the shell that let keys go, as dbus-monitor has printed them.
  const auto ungrabs = [&] {
    const std::string calls = shell_calls.Output();
    int count = 0;
    for (size_t at = calls.find("member=UngrabAccelerator"); at != std::string::npos;
         at = calls.find("member=UngrabAccelerator", at + 1)) {
      ++count;
    }
    return count;
  };
  int ungrabs_before = 0;  // at the last press, which comes before --unbind-keys
  desktop.press = [&](const std::string& key) {
    ungrabs_before = ungrabs();
    const Finished pressed =
        RunProgram({"/usr/bin/python3", TOVIK_REMOTE_DESKTOP_KEYS, "ctrl+alt+shift+" + key}, session);
    EXPECT_EQ(pressed.status, 0) << pressed.err;
  };
  // Let go once gsd-media-keys has asked the shell to let keys go since the last press, and
  // the shell has answered a later call: it handles its calls in turn.
  desktop.released = [&](const std::string&) {
    for (int tries = 0; tries < 400 && ungrabs() == ungrabs_before; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return ungrabs() > ungrabs_before && answers();
  };
  BindPressUnbind(desktop);
}

// A key of tovik's already taken by the user's own shortcut: nothing changes, one line.
TEST_F(TovikLinuxTest, GnomeRefusesAKeyThatRunsSomethingElse) {
  const Environment session = DesktopSession("GNOME");
  Reset(session, "/org/gnome/settings-daemon/plugins/media-keys/");
  // GNOME writes the modifiers in any order: the key is the same.
  AddGnomeShortcut(session, "mine", "<Shift><Primary><Alt>F11");
  const std::string before = Dump(session, "/org/gnome/settings-daemon/plugins/media-keys/");
  const Finished bind = RunTovik({"--bind-keys"}, session);
  EXPECT_EQ(bind.status, 1);
  EXPECT_EQ(bind.out, "");
  EXPECT_EQ(bind.err,
            "tovik: Ctrl+Alt+Shift+F11 is already bound to \"Terminal\" (xterm -e 'top') in GNOME's custom "
            "shortcuts; nothing was changed\n");
  EXPECT_EQ(Dump(session, "/org/gnome/settings-daemon/plugins/media-keys/"), before);
  Reset(session, "/org/gnome/settings-daemon/plugins/media-keys/");
}

// A shortcut of tovik's that the user moved to another key stays where the user put it,
// and one the user deleted in GNOME's panel comes back; unbinding removes them.
TEST_F(TovikLinuxTest, GnomeKeepsTheUsersChoiceOfKey) {
  const Environment session = DesktopSession("GNOME");
  Reset(session, "/org/gnome/settings-daemon/plugins/media-keys/");
  ASSERT_EQ(RunTovik({"--bind-keys"}, session).status, 0);
  const std::string entry = std::string(kGnomeEntry) + ":" + kGnomeFolder + "custom1/";
  ASSERT_EQ(RunProgram({"gsettings", "get", entry, "command"}, session).out, "'" + kTovik + " /L'\n");
  Set(session, entry, "binding", "<Super>l");
  // The panel deletes a shortcut as this does: its folder and its place in the list.
  Reset(session, std::string(kGnomeFolder) + "custom2/");
  Set(session, kGnomeKeys, "custom-keybindings",
      std::string("['") + kGnomeFolder + "custom0/', '" + kGnomeFolder + "custom1/']");

  const Finished again = RunTovik({"--bind-keys"}, session);
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, kTovik + ": already bound to <Control><Alt><Shift>F10\n" + kTovik +
                           " /L: already bound to <Super>l\nCtrl+Alt+Shift+F12: " + kTovik + " /R\n");
  EXPECT_EQ(RunProgram({"gsettings", "get", kGnomeKeys, "custom-keybindings"}, session).out,
            std::string("['") + kGnomeFolder + "custom0/', '" + kGnomeFolder + "custom1/', '" + kGnomeFolder +
                "custom2/']\n");

  // The list was never set before tovik: emptied, it is reset, not written as @as [].
  EXPECT_EQ(RunTovik({"--unbind-keys"}, session).status, 0);
  EXPECT_EQ(Dump(session, "/org/gnome/settings-daemon/plugins/media-keys/"), "");
  Reset(session, "/org/gnome/settings-daemon/plugins/media-keys/");
}

// Keys bound or removed stand where their lines cannot be written (standard output full,
// or a full pipe nobody reads): status 0, and one line on standard error says so. Where
// nothing was changed, status 1 says that.
TEST_F(TovikLinuxTest, GnomeKeysStandWhereTheirLinesCannotBeWritten) {
  const Environment session = DesktopSession("GNOME");
  const std::string folder = "/org/gnome/settings-daemon/plugins/media-keys/";
  Reset(session, folder);
  const auto to_full = [&](const char* option) {
    return RunProgram({"/bin/sh", "-c", std::string("exec \"$0\" ") + option + " >/dev/full", kTovik}, session);
  };
  const Finished bind = to_full("--bind-keys");
  EXPECT_EQ(bind.status, 0) << bind.err;
  EXPECT_EQ(bind.err,
            "tovik: the shortcuts were bound, but their lines could not be written to standard output: No space left "
            "on device\n");
  const std::string bound = Dump(session, folder);
  for (const std::string& command : {kTovik + "'", kTovik + " /L'", kTovik + " /R'"}) {
    EXPECT_NE(bound.find("command='" + command), std::string::npos) << command << " is not bound:\n" << bound;
  }

  const Finished again = to_full("--bind-keys");
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.err, "tovik: cannot write to standard output: No space left on device\n");
  EXPECT_EQ(Dump(session, folder), bound);

  const Finished unbind = RunOnAFullPipe(1, 30, {kTovik, "--unbind-keys"}, session);
  EXPECT_EQ(unbind.out, "exit 0\n");
  EXPECT_EQ(unbind.err,
            "tovik: the shortcuts were removed, but their lines could not be written to standard output: nothing reads "
            "it\n");
  EXPECT_EQ(Dump(session, folder), "");
  Reset(session, folder);
}

TEST_F(TovikLinuxTest, CinnamonRunsTheBoundKeys) {
  const SystemBus system_bus;
  Environment session = DesktopSession("X-Cinnamon");
  session["DBUS_SYSTEM_BUS_ADDRESS"] = system_bus.address();
  Reset(session, "/org/cinnamon/desktop/keybindings/");
  AddShortcut(session, kCinnamonEntry, std::string(kCinnamonFolder) + "custom0/", "Terminal", "command", "xterm",
              "['<Control><Alt>t']");
  Set(session, "org.cinnamon.desktop.keybindings", "custom-list", "['__dummy__', 'custom0']");
  Set(session, "org.cinnamon.desktop.peripherals.mouse", "left-handed", "false");

  const Daemon cinnamon({"cinnamon", "--replace", "--sm-disable"}, session);
  ASSERT_TRUE(BusNameAppears(session, "org.Cinnamon", 30)) << cinnamon.Log();

  BindPressUnbind({session, [&] { return StoredLeftHanded(session, "org.cinnamon.desktop.peripherals.mouse"); },
                   [&] { return Dump(session, "/org/cinnamon/desktop/keybindings/"); }, [&] { return cinnamon.Log(); }});
  Reset(session, "/org/cinnamon/desktop/keybindings/");
}

// Cinnamon's own shortcuts take custom0 and custom2; tovik's go to the first free names,
// as custom<N>, listed after them.
TEST_F(TovikLinuxTest, CinnamonShortcutsTakeTheFirstFreeNames) {
  const Environment session = DesktopSession("X-Cinnamon");
  Reset(session, "/org/cinnamon/desktop/keybindings/");
  for (const char* id : {"custom0", "custom2"}) {
    const std::string entry = std::string(kCinnamonEntry) + ":" + kCinnamonFolder + id + "/";
    Set(session, entry, "command", std::string("echo ") + id);
    Set(session, entry, "binding", "['<Super>x', '<Control>F10']");
  }
  Set(session, "org.cinnamon.desktop.keybindings", "custom-list", "['custom2', 'custom0']");
  const Finished bind = RunTovik({"--bind-keys"}, session);
  EXPECT_EQ(bind.status, 0) << bind.err;
  EXPECT_EQ(RunProgram({"gsettings", "get", "org.cinnamon.desktop.keybindings", "custom-list"}, session).out,
            "['custom2', 'custom0', 'custom1', 'custom3', 'custom4']\n");
  const std::string entry = std::string(kCinnamonEntry) + ":" + kCinnamonFolder + "custom4/";
  EXPECT_EQ(RunProgram({"gsettings", "get", entry, "binding"}, session).out, "['<Control><Alt><Shift>F12']\n");
  EXPECT_EQ(RunProgram({"gsettings", "get", entry, "command"}, session).out, "'" + kTovik + " /R'\n");
  EXPECT_EQ(RunTovik({"--unbind-keys"}, session).status, 0);
  EXPECT_EQ(RunProgram({"gsettings", "get", "org.cinnamon.desktop.keybindings", "custom-list"}, session).out,
            "['custom2', 'custom0']\n");
  Reset(session, "/org/cinnamon/desktop/keybindings/");
}

TEST_F(TovikLinuxTest, MateSettingsDaemonRunsTheBoundKeys) {
  const Environment session = DesktopSession("MATE");
  Reset(session, kMateFolder);
  AddShortcut(session, kMateEntry, std::string(kMateFolder) + "custom0/", "Terminal", "action", "mate-terminal",
              "<Primary><Alt>t");
  Set(session, "org.mate.peripherals-mouse", "left-handed", "false");

  const Daemon daemon({Installed({"mate-settings-daemon", "/usr/libexec/mate-settings-daemon"})}, session);
  ASSERT_TRUE(BusNameAppears(session, "org.mate.SettingsDaemon", 30)) << daemon.Log();

  BindPressUnbind({session, [&] { return StoredLeftHanded(session, "org.mate.peripherals-mouse"); },
                   [&] { return Dump(session, kMateFolder); }, [&] { return daemon.Log(); }});
  Reset(session, kMateFolder);
}

TEST_F(TovikLinuxTest, MateRefusesAKeyThatRunsSomethingElse) {
  const Environment session = DesktopSession("MATE");
  Reset(session, kMateFolder);
  AddShortcut(session, kMateEntry, std::string(kMateFolder) + "custom0/", "Screenshot", "action", "mate-screenshot",
              "<Primary><Alt><Shift>f10");
  const std::string before = Dump(session, kMateFolder);
  const Finished bind = RunTovik({"--bind-keys"}, session);
  EXPECT_EQ(bind.status, 1);
  EXPECT_EQ(bind.err,
            "tovik: Ctrl+Alt+Shift+F10 is already bound to \"Screenshot\" (mate-screenshot) in MATE's custom "
            "shortcuts; nothing was changed\n");
  EXPECT_EQ(Dump(session, kMateFolder), before);
  Reset(session, kMateFolder);
}

// Without MATE's schema for a shortcut folder, mate-settings-daemon would stop at its next
// start on the folder tovik wrote: tovik writes none.
TEST_F(TovikLinuxTest, MateWithoutItsSchemaWritesNothing) {
  Environment session = DesktopSession("MATE");
  Reset(session, kMateFolder);
  const fs::path schemas = kWorkDir / "schemas-without-mate";
  fs::create_directories(schemas);
  for (const auto& file : fs::directory_iterator("/usr/share/glib-2.0/schemas")) {
    if (file.path().filename().string().rfind("org.mate.control-center", 0) != 0 &&
        file.path().extension() == ".xml") {
      fs::copy_file(file.path(), schemas / file.path().filename(), fs::copy_options::overwrite_existing);
    }
  }
  ASSERT_EQ(RunProgram({"glib-compile-schemas", schemas.string()}, session).status, 0);
  session["GSETTINGS_SCHEMA_DIR"] = schemas.string();
  session["XDG_DATA_DIRS"] = (kWorkDir / "empty").string();
  const Finished bind = RunTovik({"--bind-keys"}, session);
  EXPECT_EQ(bind.status, 1);
  EXPECT_EQ(bind.err,
            "tovik: the GSettings schema org.mate.control-center.keybinding with the key name is not installed: "
            "MATE's custom shortcuts would not read a shortcut\n");
  EXPECT_EQ(Dump(DesktopSession("MATE"), kMateFolder), "");
}

// A desktop with a dconf shortcut store: its session, the folder that holds its shortcuts,
// and the schema and key of one shortcut's command.
struct DconfDesktop {
  const char* name;  // as XDG_CURRENT_DESKTOP names it
  const char* folder;
  const char* entry;
  const char* command_key;
  const char* list_schema;  // null: every folder counts
  const char* list_key;
  const char* list_of;      // the list naming the folder custom0
};
const DconfDesktop kDconfDesktops[] = {
    {"GNOME", "/org/gnome/settings-daemon/plugins/media-keys/", kGnomeEntry, "command", kGnomeKeys,
     "custom-keybindings", "['/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/']"},
    {"X-Cinnamon", "/org/cinnamon/desktop/keybindings/", kCinnamonEntry, "command",
     "org.cinnamon.desktop.keybindings", "custom-list", "['custom0']"},
    {"MATE", kMateFolder, kMateEntry, "action", nullptr, nullptr, nullptr},
};

std::string CustomZero(const DconfDesktop& desktop) {
  return desktop.list_schema && std::string(desktop.list_key) == "custom-list" ? std::string(kCinnamonFolder) + "custom0/"
         : desktop.list_schema                                                   ? std::string(kGnomeFolder) + "custom0/"
                                                                                 : std::string(kMateFolder) + "custom0/";
}

// tovik installed where the path is not UTF-8 text, which a dconf string cannot hold: one
// line, and the store as it was (a null string would have reset the command key).
TEST_F(TovikLinuxTest, DconfStoresRefuseAPathThatIsNotUtf8) {
  const fs::path folder = kWorkDir / "bin-\xff";
  fs::create_directories(folder);
  fs::copy_file(kTovik, folder / "tovik", fs::copy_options::overwrite_existing);
  for (const DconfDesktop& desktop : kDconfDesktops) {
    const Environment session = DesktopSession(desktop.name);
    Reset(session, desktop.folder);
    const std::string before = Dump(session, desktop.folder);
    const Finished bind = RunProgram({(folder / "tovik").string(), "--bind-keys"}, session);
    EXPECT_EQ(bind.status, 1) << desktop.name;
    EXPECT_EQ(bind.out, "") << desktop.name;
    EXPECT_NE(bind.err.find("cannot hold \"'" + (folder / "tovik").string() + "'\": it is not UTF-8 text; nothing was "
                            "changed\n"),
              std::string::npos)
        << desktop.name << ": " << bind.err;
    EXPECT_EQ(std::count(bind.err.begin(), bind.err.end(), '\n'), 1) << desktop.name;
    EXPECT_EQ(Dump(session, desktop.folder), before) << desktop.name;
  }
  fs::remove_all(folder);
}

// A listed shortcut whose keys hold values of another type (written with dconf, not the
// panel): each reads as unset, as the desktop reads it; tovik binds and unbinds around it,
// and leaves it as it is.
TEST_F(TovikLinuxTest, DconfStoresReadAValueOfAnotherTypeAsUnset) {
  for (const DconfDesktop& desktop : kDconfDesktops) {
    const Environment session = DesktopSession(desktop.name);
    Reset(session, desktop.folder);
    const std::string entry = CustomZero(desktop);
    for (const std::string& key : {std::string("name"), std::string(desktop.command_key), std::string("binding")}) {
      ASSERT_EQ(RunProgram({"dconf", "write", entry + key, "5"}, session).status, 0);
    }
    if (desktop.list_schema) Set(session, desktop.list_schema, desktop.list_key, desktop.list_of);
    const std::string before = Dump(session, desktop.folder);
    const Finished bind = RunTovik({"--bind-keys"}, session);
    EXPECT_EQ(bind.status, 0) << desktop.name << ": " << bind.err;
    EXPECT_EQ(bind.out, BoundLines()) << desktop.name;
    for (const std::string& key : {std::string("name"), std::string(desktop.command_key), std::string("binding")}) {
      EXPECT_EQ(RunProgram({"dconf", "read", entry + key}, session).out, "5\n") << desktop.name << ": " << key;
    }
    const Finished unbind = RunTovik({"--unbind-keys"}, session);
    EXPECT_EQ(unbind.status, 0) << desktop.name << ": " << unbind.err;
    EXPECT_EQ(Dump(session, desktop.folder), before) << desktop.name;
    Reset(session, desktop.folder);
  }
}

// Where no list was ever set, unbinding leaves none: the store as it was, byte for byte.
TEST_F(TovikLinuxTest, DconfStoresResetAListTheyEmptied) {
  for (const DconfDesktop& desktop : kDconfDesktops) {
    const Environment session = DesktopSession(desktop.name);
    Reset(session, desktop.folder);
    ASSERT_EQ(RunTovik({"--bind-keys"}, session).status, 0) << desktop.name;
    EXPECT_NE(Dump(session, desktop.folder), "") << desktop.name;
    ASSERT_EQ(RunTovik({"--unbind-keys"}, session).status, 0) << desktop.name;
    EXPECT_EQ(Dump(session, desktop.folder), "") << desktop.name;
  }
}

// The keys run the path tovik was started by, where that is this program: a link (a Nix
// profile's, stow's) stays bound across an upgrade. A program whose file is gone cannot
// be bound: its keys would run nothing.
TEST_F(TovikLinuxTest, TheBoundPathIsTheProgramStartedWhereItIsThere) {
  const Environment session = DesktopSession("GNOME");
  const std::string folder = "/org/gnome/settings-daemon/plugins/media-keys/";
  Reset(session, folder);
  const fs::path links = kWorkDir / "profile" / "bin", gone = kWorkDir / "gone";
  fs::remove_all(kWorkDir / "profile");
  fs::create_directories(links);
  fs::create_symlink(kTovik, links / "tovik");
  const std::string link = (links / "tovik").string();

  const Finished bind = RunProgram({link, "--bind-keys"}, session);
  EXPECT_EQ(bind.status, 0) << bind.err;
  EXPECT_EQ(bind.out, "Ctrl+Alt+Shift+F10: " + link + "\nCtrl+Alt+Shift+F11: " + link + " /L\nCtrl+Alt+Shift+F12: " +
                          link + " /R\n");
  Environment on_path = session;
  on_path["PATH"] = links.string() + ":/usr/bin:/bin";
  const Finished unbind = RunProgram({"env", "tovik", "--unbind-keys"}, on_path);  // found on PATH: the link
  EXPECT_EQ(unbind.status, 0) << unbind.err;
  EXPECT_EQ(unbind.out, "removed: " + link + "\nremoved: " + link + " /L\nremoved: " + link + " /R\n");
  EXPECT_EQ(Dump(session, folder), "");

  // Started from a file that is then deleted: by its old name, and through /proc.
  for (const std::string& started_as : {std::string("\"$1\""), std::string("/proc/self/fd/3")}) {
    fs::remove_all(gone);
    fs::create_directories(gone);
    fs::copy_file(kTovik, gone / "tovik");
    const Finished deleted = RunProgram(
        {"bash", "-c", "exec 3<\"$1\"; rm \"$1\"; exec -a " + started_as + " /proc/self/fd/3 --bind-keys", "bash",
         (gone / "tovik").string()},
        session);
    EXPECT_EQ(deleted.status, 1) << started_as;
    EXPECT_EQ(deleted.out, "") << started_as;
    EXPECT_EQ(deleted.err, "tovik: this program's file " + (gone / "tovik").string() +
                               " (deleted) is gone or replaced: keys bound to it would run nothing; run tovik from "
                               "where it is installed\n")
        << started_as;
    EXPECT_EQ(Dump(session, folder), "") << started_as;
  }
  fs::remove_all(gone);
  fs::remove_all(kWorkDir / "profile");
}

}  // namespace
}  // namespace tovik_test
