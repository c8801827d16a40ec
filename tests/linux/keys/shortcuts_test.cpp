// The platform-free part of --bind-keys and --unbind-keys: keys compared as desktops write
// them, commands and launcher lines quoted, and what a store's shortcuts call for.
#include "linux/keys/shortcuts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovik {
namespace {

TEST(SameAcceleratorTest, ComparesModifiersAsASetAndKeysWithoutCase) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"<Control><Alt><Shift>F10", "<Control><Alt><Shift>F10", true},
      {"<Primary><Shift><Alt>F10", "<Control><Alt><Shift>F10", true},  // Xfce's order and word
      {"<Ctrl><Mod1><Shft>f10", "<Control><Alt><Shift>F10", true},
      {"<Control><Alt><Shift><Shift>F10", "<Control><Alt><Shift>F10", true},
      {"<Control><Alt>F10", "<Control><Alt><Shift>F10", false},
      {"<Control><Alt><Shift><Super>F10", "<Control><Alt><Shift>F10", false},
      {"<Control><Alt><Shift>F1", "<Control><Alt><Shift>F10", false},
      {"<Control><Alt><Shift>F100", "<Control><Alt><Shift>F10", false},
      {"<Control><Alt><Shift>", "<Control><Alt><Shift>", false},  // no key: matches nothing
      {"<Unknown><Control><Alt><Shift>F10", "<Control><Alt><Shift>F10", false},
      {"<Control><Alt><Shift F10", "<Control><Alt><Shift>F10", false},
      {"", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SameAccelerator(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(SameAccelerator(c.b, c.a), c.same) << c.b << " / " << c.a;
  }
}

TEST(CommandTest, QuotesThePathOnlyWhereTheShellWouldSplitIt) {
  EXPECT_EQ(HotkeyCommand("/usr/bin/tovik", kHotkeys[0]), "/usr/bin/tovik");
  EXPECT_EQ(HotkeyCommand("/usr/bin/tovik", kHotkeys[1]), "/usr/bin/tovik /L");
  EXPECT_EQ(HotkeyCommand("/usr/bin/tovik", kHotkeys[2]), "/usr/bin/tovik /R");
  EXPECT_EQ(HotkeyCommand("/opt/my tools/tovik", kHotkeys[1]), "'/opt/my tools/tovik' /L");
  EXPECT_EQ(ShellWord("/home/o'neil/$HOME/tovik"), "'/home/o'\\''neil/$HOME/tovik'");
  EXPECT_EQ(ShellWord("/a;b`c`"), "'/a;b`c`'");
  EXPECT_EQ(ShellWord(""), "''");
}

TEST(DesktopExecWordTest, QuotesReservedCharactersAndEscapesForTheKeyFile) {
  EXPECT_EQ(DesktopExecWord("/usr/bin/tovik"), "/usr/bin/tovik");
  EXPECT_EQ(DesktopExecWord("/opt/my tools/tovik"), "\"/opt/my tools/tovik\"");
  // In quotes, " ` $ and \ take a backslash; the key file then doubles each backslash.
  EXPECT_EQ(DesktopExecWord("/a\"b"), "\"/a\\\\\"b\"");
  EXPECT_EQ(DesktopExecWord("/a$b"), "\"/a\\\\$b\"");
  EXPECT_EQ(DesktopExecWord("/a\\b"), "\"/a\\\\\\\\b\"");
  // % would start a field code.
  EXPECT_EQ(DesktopExecWord("/100%/tovik"), "\"/100%%/tovik\"");
  EXPECT_EQ(DesktopExecWord("/a\nb"), "\"/a\\nb\"");
}

std::vector<std::string> Commands() {
  return {"/usr/bin/tovik", "/usr/bin/tovik /L", "/usr/bin/tovik /R"};
}

TEST(PlanBindingTest, FindsTovikOwnShortcutsOnAnyKeyAndOthersOnItsKeys) {
  const std::vector<StoredShortcut> stored = {
      {"a", "Terminal", "xterm", {"<Control><Alt>t"}},
      {"b", "Tovik left hand", "/usr/bin/tovik /L", {"<Super>l"}},  // moved by the user
      {"c", "Old", "/usr/local/bin/tovik /R", {"<Super>r"}},         // another program's path
  };
  const BindingPlan plan = PlanBinding(stored, Commands());
  EXPECT_EQ(plan.present[0], nullptr);
  EXPECT_EQ(plan.present[1], &stored[1]);
  EXPECT_EQ(plan.present[2], nullptr);
  EXPECT_EQ(plan.conflict, nullptr);
}

TEST(PlanBindingTest, AKeyRunningSomethingElseIsAConflict) {
  const std::vector<StoredShortcut> stored = {
      {"a", "Screenshot", "shot", {"<Super>s", "<Primary><Shift><Alt>F12"}},  // Cinnamon: two keys
  };
  const BindingPlan plan = PlanBinding(stored, Commands());
  ASSERT_NE(plan.conflict, nullptr);
  EXPECT_EQ(plan.conflict->name, "Screenshot");
  EXPECT_STREQ(plan.conflict_key->key, "F12");
}

TEST(PlanBindingTest, TovikOnTheKeyOfAnotherOfItsShortcutsIsNoConflict) {
  // The user swapped F11 and F12 between tovik's own shortcuts.
  const std::vector<StoredShortcut> stored = {
      {"l", "Tovik left hand", "/usr/bin/tovik /L", {"<Control><Alt><Shift>F12"}},
      {"r", "Tovik right hand", "/usr/bin/tovik /R", {"<Control><Alt><Shift>F11"}},
  };
  const BindingPlan plan = PlanBinding(stored, Commands());
  EXPECT_EQ(plan.conflict, nullptr);
  EXPECT_EQ(plan.present[0], nullptr);
  EXPECT_EQ(plan.present[1], &stored[0]);
  EXPECT_EQ(plan.present[2], &stored[1]);
}

TEST(OwnShortcutsTest, AreThoseRunningOneOfTovikCommandsExactly) {
  const std::vector<StoredShortcut> stored = {
      {"a", "", "/usr/bin/tovik", {}},
      {"b", "", "/usr/bin/tovik /L /R", {}},
      {"c", "", "/usr/bin/tovik /R", {}},
      {"d", "", "/usr/bin/tovik  /L", {}},
      {"e", "", "", {}},
  };
  const std::vector<StoredShortcut> own = OwnShortcuts(stored, Commands());
  ASSERT_EQ(own.size(), 2u);
  EXPECT_EQ(own[0].id, "a");
  EXPECT_EQ(own[1].id, "c");
}

TEST(BindingsToAddTest, GivesEachConfigurationFileItsOwnLines) {
  const ConfigFileBindings sway = BindingsToAdd(Desktop::kSway, "/usr/bin/tovik");
  EXPECT_EQ(sway.lines,
            "bindsym Ctrl+Alt+Shift+F10 exec /usr/bin/tovik\n"
            "bindsym Ctrl+Alt+Shift+F11 exec /usr/bin/tovik /L\n"
            "bindsym Ctrl+Alt+Shift+F12 exec /usr/bin/tovik /R\n");
  const ConfigFileBindings hyprland = BindingsToAdd(Desktop::kHyprland, "/opt/a b/tovik");
  EXPECT_EQ(hyprland.lines,
            "bind = CTRL ALT SHIFT, F10, exec, '/opt/a b/tovik'\n"
            "bind = CTRL ALT SHIFT, F11, exec, '/opt/a b/tovik' /L\n"
            "bind = CTRL ALT SHIFT, F12, exec, '/opt/a b/tovik' /R\n");
  EXPECT_EQ(BindingsToAdd(Desktop::kOther, "/usr/bin/tovik").lines,
            "Ctrl+Alt+Shift+F10: /usr/bin/tovik\nCtrl+Alt+Shift+F11: /usr/bin/tovik /L\n"
            "Ctrl+Alt+Shift+F12: /usr/bin/tovik /R\n");
}

}  // namespace
}  // namespace tovik
