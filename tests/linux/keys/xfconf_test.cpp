// tovik --bind-keys and --unbind-keys on Xfce: xfconf's xfce4-keyboard-shortcuts channel,
// through the real xfconfd (which the private bus starts), with the real xfsettingsd
// grabbing the keys on the suite's X server and applying the mouse settings.
#include <sstream>
#include <thread>

#include "fixtures/shortcut_keys.h"

namespace tovik_test {
namespace {

constexpr char kChannel[] = "xfce4-keyboard-shortcuts";

Environment XfceSession() { return DesktopSession("XFCE"); }

void SetShortcut(const std::string& property, const char* type, const std::string& value) {
  const Finished set =
      RunProgram({"xfconf-query", "-c", kChannel, "-p", property, "-n", "-t", type, "-s", value}, XfceSession());
  ASSERT_EQ(set.status, 0) << property << ": " << set.err;
}

// Every shortcut of the channel and its value, as xfconf-query lists them; not the
// providers list, which xfsettingsd keeps there while it runs.
std::string Shortcuts() {
  std::istringstream all(RunProgram({"xfconf-query", "-c", kChannel, "-lv"}, XfceSession()).out);
  std::string shortcuts;
  for (std::string line; std::getline(all, line);) {
    if (line.rfind("/providers ", 0) != 0) shortcuts += line + "\n";
  }
  return shortcuts;
}

// One property's value, as xfconf-query prints it, or "" where there is none.
std::string Value(const std::string& property) {
  return RunProgram({"xfconf-query", "-c", kChannel, "-p", property}, XfceSession()).out;
}

void ResetShortcuts() { RunProgram({"xfconf-query", "-c", kChannel, "-p", "/", "-rR"}, XfceSession()); }

bool MouseLeftHanded() {
  return RunProgram({"xfconf-query", "-c", "pointers", "-p", "/Xvfb_mouse/RightHanded"}, XfceSession()).out ==
         "false\n";
}

// An account whose shortcuts were changed in Xfce's dialog before: its custom commands
// are in use (override), among them one of the user's own.
void UsersOwnShortcuts() {
  ResetShortcuts();
  SetShortcut("/commands/default/<Alt>F2", "string", "xfce4-appfinder --collapsed");
  SetShortcut("/commands/custom/<Alt>F2", "string", "xfce4-appfinder --collapsed");
  SetShortcut("/commands/custom/<Primary><Alt>t", "string", "xfce4-terminal --drop-down");
  SetShortcut("/commands/custom/override", "bool", "true");
  SetShortcut("/xfwm4/custom/<Alt>F4", "string", "close_window_key");
}

TEST_F(TovikLinuxTest, XfsettingsdRunsTheBoundKeys) {
  UsersOwnShortcuts();
  RunProgram({"xfconf-query", "-c", "pointers", "-p", "/Xvfb_mouse/RightHanded", "-r"}, XfceSession());
  const Daemon daemon({"xfsettingsd", "-D"}, XfceSession());
  BindPressUnbind({XfceSession(), MouseLeftHanded, Shortcuts, [&] { return daemon.Log(); }});
  RunProgram({"xfconf-query", "-c", "pointers", "-p", "/Xvfb_mouse/RightHanded", "-r"}, XfceSession());
  ResetShortcuts();
}

// Xfce writes the modifiers in its own order: the key is the same, and taken.
TEST_F(TovikLinuxTest, XfceRefusesAKeyThatRunsSomethingElse) {
  struct Case {
    const char* property;
    const char* type;
    const char* value;
    const char* line;
  };
  const Case cases[] = {
      // A key that holds anything is taken: a value of another type too.
      {"/commands/custom/<Primary><Alt><Shift>F10", "int", "7",
       "tovik: Ctrl+Alt+Shift+F10 is already bound to \"/commands/custom/<Primary><Alt><Shift>F10\" (a setting of "
       "another type) in Xfce's keyboard shortcuts; nothing was changed\n"},
      {"/xfwm4/custom/<Primary><Alt><Shift>F11", "bool", "true",
       "tovik: Ctrl+Alt+Shift+F11 is already bound to \"/xfwm4/custom/<Primary><Alt><Shift>F11\" (a setting of another "
       "type) in Xfce's keyboard shortcuts; nothing was changed\n"},
      {"/commands/custom/<Primary><Shift><Alt>F12", "string", "xfce4-screenshooter",
       "tovik: Ctrl+Alt+Shift+F12 is already bound to \"xfce4-screenshooter\" (xfce4-screenshooter) in Xfce's "
       "keyboard shortcuts; nothing was changed\n"},
      {"/xfwm4/custom/<Control><Alt><Shift>f10", "string", "move_window_workspace_10_key",
       "tovik: Ctrl+Alt+Shift+F10 is already bound to \"the window manager's move_window_workspace_10_key\" "
       "(move_window_workspace_10_key) in Xfce's keyboard shortcuts; nothing was changed\n"},
  };
  for (const Case& c : cases) {
    UsersOwnShortcuts();
    SetShortcut(c.property, c.type, c.value);
    const std::string before = Shortcuts();
    const Finished bind = RunTovik({"--bind-keys"}, XfceSession());
    EXPECT_EQ(bind.status, 1) << c.property;
    EXPECT_EQ(bind.err, c.line);
    EXPECT_EQ(Shortcuts(), before) << c.property;
  }
  ResetShortcuts();
}

// On an account whose custom commands are not in use yet, xfsettingsd's next start would
// replace them with the defaults, tovik's among them: tovik first copies the defaults over
// and sets override, as Xfce's dialog does, and its keys survive xfsettingsd's start.
TEST_F(TovikLinuxTest, XfceKeysSurviveXfsettingsdsFirstStart) {
  ResetShortcuts();
  SetShortcut("/commands/default/<Alt>F2", "string", "xfce4-appfinder --collapsed");
  SetShortcut("/commands/default/<Primary><Alt>Delete", "string", "xfce4-session-logout");
  const Finished bind = RunTovik({"--bind-keys"}, XfceSession());
  EXPECT_EQ(bind.status, 0) << bind.err;
  const std::map<std::string, std::string> expected = {
      {"/commands/custom/<Alt>F2", "xfce4-appfinder --collapsed\n"},
      {"/commands/custom/<Primary><Alt>Delete", "xfce4-session-logout\n"},
      {"/commands/custom/override", "true\n"},
      {"/commands/custom/<Primary><Alt><Shift>F10", kTovik + "\n"},
      {"/commands/custom/<Primary><Alt><Shift>F11", kTovik + " /L\n"},
      {"/commands/custom/<Primary><Alt><Shift>F12", kTovik + " /R\n"},
  };
  for (const auto& [property, value] : expected) EXPECT_EQ(Value(property), value) << property;
  {
    // Its start gives no sign of being over: it is given two seconds.
    const Daemon daemon({"xfsettingsd", "-D"}, XfceSession());
    std::this_thread::sleep_for(std::chrono::seconds(2));
  }
  for (const auto& [property, value] : expected) EXPECT_EQ(Value(property), value) << "after xfsettingsd: " << property;

  EXPECT_EQ(RunTovik({"--unbind-keys"}, XfceSession()).status, 0);
  const std::string after = Shortcuts();
  EXPECT_EQ(after.find(kTovik), std::string::npos) << after;
  EXPECT_NE(after.find("/commands/custom/<Alt>F2"), std::string::npos) << after;
  ResetShortcuts();
}

}  // namespace
}  // namespace tovik_test
