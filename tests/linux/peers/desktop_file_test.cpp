// Desktop files read and changed a value at a time, every other byte kept, as KDE's and
// GLib's readers read them.
#include "linux/peers/desktop_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tovik {
namespace {

// Each case gives a text, a group, a key and the value DesktopFileValue must return. That value
// comes from the last "key=" line across every group of exactly that name, with spaces and tabs
// around '=' and a trailing CR dropped. Where no such line exists, the result is nullopt.
TEST(DesktopFileValueTest, ReadsTheLastAssignmentInGroupsOfOneName) {
  struct Case {
    const char* name;
    std::string text;
    const char* group;
    const char* key;
    std::optional<std::string> value;
  };
  // Localized "Name[de]", longer "Executable" and commented "#Exec" lines never match. A group
  // named twice is searched in both sections: in that case the second [Desktop Entry] has no Exec,
  // so the first one's "a" is returned.
  const Case cases[] = {
      {"a plain key", "[Desktop Entry]\nExec=/usr/bin/tovik\n", "Desktop Entry", "Exec", "/usr/bin/tovik"},
      {"white space around '='", "[Desktop Entry]\nExec \t= /usr/bin/tovik /L\n", "Desktop Entry", "Exec",
       "/usr/bin/tovik /L"},
      {"CRLF", "[Desktop Entry]\r\nExec=tovik\r\n", "Desktop Entry", "Exec", "tovik"},
      {"no final newline", "[Desktop Entry]\nExec=tovik", "Desktop Entry", "Exec", "tovik"},
      {"an empty value", "[Desktop Entry]\nExec=\n", "Desktop Entry", "Exec", ""},
      {"a localized key is another key", "[Desktop Entry]\nName[de]=Maus\n", "Desktop Entry", "Name", std::nullopt},
      {"a longer key is another key", "[Desktop Entry]\nExecutable=x\n", "Desktop Entry", "Exec", std::nullopt},
      {"another group's key", "[Desktop Action left]\nExec=x\n", "Desktop Entry", "Exec", std::nullopt},
      {"a comment", "[Desktop Entry]\n#Exec=x\n", "Desktop Entry", "Exec", std::nullopt},
      {"the last assignment counts", "[Desktop Entry]\nExec=a\nExec=b\n", "Desktop Entry", "Exec", "b"},
      {"a group named twice is one", "[Desktop Entry]\nExec=a\n[Other]\nExec=c\n[Desktop Entry]\nName=N\n",
       "Desktop Entry", "Exec", "a"},
      {"no such group", "[Other]\nExec=x\n", "Desktop Entry", "Exec", std::nullopt},
      {"an empty file", "", "Desktop Entry", "Exec", std::nullopt},
  };
  // Case names are streamed into failures, so a broken case names itself among the loop's results.
  for (const Case& c : cases) {
    EXPECT_EQ(DesktopFileValue(c.text, c.group, c.key), c.value) << c.name;
  }
}

// WithDesktopFileValue rewrites the value of every matching assignment and keeps all other bytes.
// The first case shows that " # not a comment" belongs to the old value and goes with it, while
// the " = " spacing and the leading "# mine" comment stay.
TEST(DesktopFileValueTest, SetsAValueAndKeepsEveryOtherByte) {
  struct Case {
    const char* name;
    std::string text;
    const char* group;
    const char* key;
    std::string after;
  };
  // A missing key is inserted after the last key of the last group of that name, ahead of trailing
  // blank lines and comments. A missing final newline is supplied first. A missing group is
  // appended after a blank line, or alone in an empty file.
  const Case cases[] = {
      {"a value replaced, its spacing kept", "# mine\n[Desktop Entry]\nExec = old # not a comment\nIcon=m\n",
       "Desktop Entry", "Exec", "# mine\n[Desktop Entry]\nExec = new\nIcon=m\n"},
      {"CRLF kept", "[Desktop Entry]\r\nExec=old\r\n", "Desktop Entry", "Exec", "[Desktop Entry]\r\nExec=new\r\n"},
      {"every assignment, as either may count", "[Desktop Entry]\nExec=a\n[Desktop Entry]\nExec=b\n",
       "Desktop Entry", "Exec", "[Desktop Entry]\nExec=new\n[Desktop Entry]\nExec=new\n"},
      {"added after the group's last key, not after its comments",
       "[Desktop Entry]\nName=Tovik\n\n# the end\n[Other]\nA=1\n", "Desktop Entry", "Exec",
       "[Desktop Entry]\nName=Tovik\nExec=new\n\n# the end\n[Other]\nA=1\n"},
      {"added to the last group of the name", "[Desktop Entry]\nName=T\n[Other]\nA=1\n[Desktop Entry]\nIcon=i",
       "Desktop Entry", "Exec", "[Desktop Entry]\nName=T\n[Other]\nA=1\n[Desktop Entry]\nIcon=i\nExec=new\n"},
      {"added under a header alone", "[Desktop Entry]\n", "Desktop Entry", "Exec", "[Desktop Entry]\nExec=new\n"},
      {"a group added", "[Desktop Entry]\nName=T", "Desktop Action left", "Exec",
       "[Desktop Entry]\nName=T\n\n[Desktop Action left]\nExec=new\n"},
      {"a group added to an empty file", "", "Desktop Entry", "Exec", "[Desktop Entry]\nExec=new\n"},
      {"a localized key left alone", "[Desktop Entry]\nExec[de]=alt\n", "Desktop Entry", "Exec",
       "[Desktop Entry]\nExec[de]=alt\nExec=new\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WithDesktopFileValue(c.text, c.group, c.key, "new"), c.after) << c.name;
  }
  // WithDesktopFileDefault only adds a key that is absent: the existing Name=Mine stays untouched,
  // while a file with no Name gains Name=Tovik at its group's end.
  EXPECT_EQ(WithDesktopFileDefault("[Desktop Entry]\nName=Mine\n", "Desktop Entry", "Name", "Tovik"),
            "[Desktop Entry]\nName=Mine\n");
  EXPECT_EQ(WithDesktopFileDefault("[Desktop Entry]\nType=Application\n", "Desktop Entry", "Name", "Tovik"),
            "[Desktop Entry]\nType=Application\nName=Tovik\n");
}

// ListHolds treats the text as ';'-separated items: the trailing ';' is optional, "lefty" is not
// "left", and an empty list holds nothing.
TEST(DesktopFileValueTest, ListsHoldWholeItems) {
  EXPECT_TRUE(ListHolds("left;right;", "left"));
  EXPECT_TRUE(ListHolds("left;right", "right"));
  EXPECT_FALSE(ListHolds("lefty;", "left"));
  EXPECT_FALSE(ListHolds("", "left"));
}

}  // namespace
}  // namespace tovik
