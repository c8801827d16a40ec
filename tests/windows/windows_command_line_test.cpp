/*
 * Checks ArgumentsAfterProgramName against a table of raw UTF-16 command lines, each paired with
 * the text expected after the program name, one parameterized run of the single TEST_P per case.
 * The expected results keep the leading spaces and tabs that follow the name. Quotation marks
 * anywhere in the name suspend the end at a blank, an unclosed one takes the rest of the line, and
 * an ideographic space does not end the name.
 */
#include "windows/windows_command_line.h"

#include <gtest/gtest.h>

#include <string>

namespace tovik {
namespace {

struct CommandLineCase {
  std::u16string command_line;
  std::u16string arguments;
};

// gtest finds this overload for CommandLineCase, so a failing case shows both of its strings
// rather than raw bytes.
void PrintTo(const CommandLineCase& c, std::ostream* os) {
  *os << testing::PrintToString(c.command_line) << " -> " << testing::PrintToString(c.arguments);
}

class ArgumentsAfterProgramNameTest : public testing::TestWithParam<CommandLineCase> {};

TEST_P(ArgumentsAfterProgramNameTest, KeepsEverythingBehindTheName) {
  EXPECT_EQ(ArgumentsAfterProgramName(GetParam().command_line), GetParam().arguments);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ArgumentsAfterProgramNameTest,
    testing::Values(
        CommandLineCase{u"", u""},
        CommandLineCase{u"Tovik.exe", u""},
        CommandLineCase{u"Tovik.exe /L", u" /L"},
        CommandLineCase{u"Tovik.exe   /L  ", u"   /L  "},
        CommandLineCase{u"Tovik.exe\t/L", u"\t/L"},
        CommandLineCase{u"Tovik.exe \t/L", u" \t/L"},
        CommandLineCase{u"Tovik.exe \"/L\"", u" \"/L\""},
        CommandLineCase{u"\"C:\\Program Files\\Tovik\\Tovik.exe\" /L", u" /L"},
        CommandLineCase{u"\"C:\\Program Files\\Tovik\\Tovik.exe\"/L", u"/L"},
        CommandLineCase{u"\"C:\\Program Files\\Tovik\\Tovik.exe\"", u""},
        // An unclosed quotation mark makes the whole line the name.
        CommandLineCase{u"\"C:\\Program Files\\Tovik.exe /L", u""},
        // Unquoted, a name with a space ends at it, as Windows reads it.
        CommandLineCase{u"C:\\Program Files\\Tovik.exe /L", u" Files\\Tovik.exe /L"},
        CommandLineCase{u"\"\" /L", u" /L"},
        CommandLineCase{u" /L", u" /L"},
        CommandLineCase{u"Tov\"ik.exe\" /L", u" /L"},
        CommandLineCase{u"Tovik.exe\u3000/L", u""}));

}  // namespace
}  // namespace tovik
