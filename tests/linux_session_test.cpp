/*
 * Checks two helpers. JoinArguments joins everything after argv[0] with one space each and widens
 * every byte to its own UTF-16 unit. NamesGnome is true only where one colon-separated entry of a
 * desktop list is exactly "GNOME".
 */
#include "linux/linux_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovik {
namespace {

// Puts "tovik" in front as argv[0], so each test lists only the arguments; an empty list gives
// argc 1 and an empty result.
std::u16string Join(std::vector<const char*> arguments) {
  arguments.insert(arguments.begin(), "tovik");
  return JoinArguments(static_cast<int>(arguments.size()), arguments.data());
}

TEST(JoinArgumentsTest, JoinsWithSingleSpacesAfterTheProgramName) {
  EXPECT_EQ(Join({}), u"");
  EXPECT_EQ(Join({"/L"}), u"/L");
  EXPECT_EQ(Join({"/R", "/L"}), u"/R /L");
  // An empty argument still keeps its separating space, and spaces or tabs inside an argument pass
  // unchanged.
  EXPECT_EQ(Join({"", "/L"}), u" /L");
  EXPECT_EQ(Join({"a  b", "\t"}), u"a  b \t");
}

TEST(JoinArgumentsTest, WidensEachByteSoNonAsciiNeverPassesForASwitch) {
  // "/Ł" in UTF-8 is 2F C5 81: no byte of the letter may read as 'L' or 'l'.
  EXPECT_EQ(Join({"/\xC5\x81"}), std::u16string({u'/', 0xC5, 0x81}));
}

TEST(NamesGnomeTest, FindsGnomeAmongTheDesktopNames) {
  EXPECT_TRUE(NamesGnome("GNOME"));
  EXPECT_TRUE(NamesGnome("ubuntu:GNOME"));
  EXPECT_TRUE(NamesGnome("GNOME-Classic:GNOME"));
  EXPECT_TRUE(NamesGnome("GNOME:Other"));
  EXPECT_FALSE(NamesGnome(nullptr));
  EXPECT_FALSE(NamesGnome(""));
  EXPECT_FALSE(NamesGnome("XFCE"));
  // An entry must match whole and in the same case, so "GNOME-Flashback" and "gnome" fail.
  EXPECT_FALSE(NamesGnome("GNOME-Flashback"));
  EXPECT_FALSE(NamesGnome("gnome"));
  EXPECT_FALSE(NamesGnome("KDE:NOTGNOME"));
  EXPECT_FALSE(NamesGnome(":"));
}

}  // namespace
}  // namespace tovik
