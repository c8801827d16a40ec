/*
 * Runs the production walk, RunSwitcher, against a RecordingPlatform and checks the whole call
 * log, not only the final state. Each WalkCase gives a start state, a text and the values
 * SetSwapState must receive. The one parameterized test turns those values into the exact expected
 * sequence of calls. Two long-text tests cover texts of 80,002 units and beyond a million, and the
 * TrimSpaces cases pin down that only U+0020 is stripped.
 */
#include "switch_walk.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "walk/recording_platform.h"

namespace tovik {
namespace {

// expected_sets must hold at least the flip value, since the test reads expected_sets[0]
// unconditionally.
struct WalkCase {
  const char* name;
  std::int32_t start_state;
  std::u16string text;
  std::vector<std::int32_t> expected_sets;  // the flip first, then one per switch
};

// Lets gtest name a failing case by its name instead of printing the UTF-16 text.
void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

// The values SetSwapState receives: a start state of 0 expects the flip to kSwapped, and any
// nonzero start, including INT32_MIN, expects the flip to kNormal.
constexpr std::int32_t kNormal = 0;
constexpr std::int32_t kSwapped = -1;

// Only an unbroken run of mark-and-letter pairs right after the trim counts. In "JunkBehindChain"
// the sets are the flip, then /R and /L, and the x stops the walk, so the last /R adds nothing. A
// tab, quote, second mark or wide unit ahead of the first pair leaves only the flip.
const WalkCase kWalkCases[] = {
    {"NoText", 0, u"", {kSwapped}},
    {"OnlySpaces", 0, u"     ", {kSwapped}},
    {"SwappedAsOne", 1, u"", {kNormal}},
    {"SwappedAsMinusOne", -1, u"", {kNormal}},
    {"SwappedAsOtherNonzero", 0x100, u"", {kNormal}},
    {"SwappedAsMinimum", std::numeric_limits<std::int32_t>::min(), u"", {kNormal}},
    {"SlashL", 0, u"/L", {kSwapped, kSwapped}},
    {"SlashR", 0, u"/R", {kSwapped, kNormal}},
    {"DashL", 0, u"-L", {kSwapped, kSwapped}},
    {"DashR", 0, u"-R", {kSwapped, kNormal}},
    {"LowerDashR", 0, u"-r", {kSwapped, kNormal}},
    {"LowerSlashR", 0, u"/r", {kSwapped, kNormal}},
    {"LowerDashL", 0, u"-l", {kSwapped, kSwapped}},
    {"LowerSlashL", 0, u"/l", {kSwapped, kSwapped}},
    {"SwitchFromSwapped", 1, u"/R", {kNormal, kNormal}},
    {"SwitchLFromSwapped", 1, u"-l", {kNormal, kSwapped}},
    {"PaddedWithSpaces", 0, u"   /L   ", {kSwapped, kSwapped}},
    {"ChainLR", 0, u"/L/R", {kSwapped, kSwapped, kNormal}},
    {"ChainLRL", 0, u"-L-R-L", {kSwapped, kSwapped, kNormal, kSwapped}},
    {"ChainMixedMarksAndCases", 1, u"/l-R/r-L", {kNormal, kSwapped, kNormal, kNormal, kSwapped}},
    {"SpaceBetweenSwitches", 0, u"/R /L", {kSwapped, kNormal}},
    {"LetterBehindSwitch", 0, u"/LR", {kSwapped, kSwapped}},
    {"JunkBehindChain", 0, u"/R/Lxyz/R", {kSwapped, kNormal, kSwapped}},
    {"CharacterBefore", 0, u"x/L", {kSwapped}},
    {"DoubleSlash", 0, u"//L", {kSwapped}},
    {"DoubleDash", 0, u"--R", {kSwapped}},
    {"Quoted", 0, u"\"/L\"", {kSwapped}},
    {"TabBefore", 0, u"\t/L", {kSwapped}},
    {"TabBehind", 0, u"/L\t", {kSwapped, kSwapped}},
    {"IdeographicSpaceBefore", 0, u"\u3000/L", {kSwapped}},
    {"LoneSlash", 0, u"/", {kSwapped}},
    {"LoneDash", 0, u"-", {kSwapped}},
    {"LoneR", 0, u"R", {kSwapped}},
    {"LoneL", 0, u"L", {kSwapped}},
    {"ChainEndingInLoneMark", 0, u"/L/", {kSwapped, kSwapped}},
    {"OtherLetter", 0, u"/X", {kSwapped}},
    {"BackslashMark", 0, u"\\L", {kSwapped}},
    {"FullWidthSwitch", 0, u"\uFF0F\uFF2C", {kSwapped}},
    {"FullWidthLetter", 0, u"/\uFF32", {kSwapped}},
    // A code unit whose low byte is '/' or 'L' must not pass for it.
    {"WideUnitLowByteSlash", 0, u"\u012FL", {kSwapped}},
    {"WideUnitLowByteDash", 0, u"\u012DR", {kSwapped}},
    {"WideUnitLowByteL", 0, u"/\u014C", {kSwapped}},
    {"UnpairedSurrogateBefore", 0, u"\xD800/L", {kSwapped}},
    {"UnpairedSurrogateBehind", 0, u"/L\xDC00/R", {kSwapped, kSwapped}},
    {"ControlCharacterBefore", 0, u"\x01/L", {kSwapped}},
};

class WalkTest : public testing::TestWithParam<WalkCase> {};

TEST_P(WalkTest, MakesExactlyTheExpectedCallsInOrder) {
  const WalkCase& c = GetParam();
  RecordingPlatform platform(c.start_state, c.text);
  RunSwitcher(platform);

  // One query, then the flip, then one read of the text, then one set per switch.
  std::vector<std::string> expected = {"query", "set " + std::to_string(c.expected_sets[0]),
                                       "text"};
  // Starts at 1 because expected_sets[0], the flip, is already placed before the "text" read.
  for (std::size_t i = 1; i < c.expected_sets.size(); ++i) {
    expected.push_back("set " + std::to_string(c.expected_sets[i]));
  }
  EXPECT_EQ(platform.calls, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, WalkTest, testing::ValuesIn(kWalkCases),
                         [](const auto& info) { return std::string(info.param.name); });

// 40,000 alternating pairs make 80,000 units, which is far past what a 16-bit count could reach.
// The set count is 1 flip, 40,000 pairs and the final "/l", and set_values[1 + i] alternates
// swapped, normal, swapped.
TEST(WalkTest, AChainFarPastSixteenBitsIsReadToItsEnd) {
  std::u16string text;
  for (int i = 0; i < 40000; ++i) text += (i % 2 == 0) ? u"/L" : u"-r";
  text += u"/l";  // unit 80,001 and 80,002: the last switch decides
  RecordingPlatform platform(0, text);
  RunSwitcher(platform);

  ASSERT_EQ(platform.set_values.size(), 1u + 40000u + 1u);
  for (int i = 0; i < 40000; ++i) {
    ASSERT_EQ(platform.set_values[1 + i], i % 2 == 0 ? kSwapped : kNormal) << "switch " << i;
  }
  EXPECT_EQ(platform.set_values.back(), kSwapped);
}

TEST(WalkTest, LongTextsEndAtTheirFirstNonSwitch) {
  // The switch behind a long run of spaces, and a long text with the switch in front.
  RecordingPlatform padded(0, std::u16string(70000, u' ') + u"/R" + std::u16string(70000, u' '));
  RunSwitcher(padded);
  EXPECT_EQ(padded.set_values, (std::vector<std::int32_t>{kSwapped, kNormal}));

  // From start 1 the flip gives kNormal and "-L" gives kSwapped. The million x's then end the
  // walk, so the trailing "/R" is never reached.
  RecordingPlatform junk(1, u"-L" + std::u16string(1000000, u'x') + u"/R");
  RunSwitcher(junk);
  EXPECT_EQ(junk.set_values, (std::vector<std::int32_t>{kNormal, kSwapped}));
}

struct TrimCase {
  std::u16string text;
  std::u16string trimmed;
};

void PrintTo(const TrimCase& c, std::ostream* os) {
  *os << testing::PrintToString(c.text) << " -> " << testing::PrintToString(c.trimmed);
}

class TrimSpacesTest : public testing::TestWithParam<TrimCase> {};

// Only U+0020 is removed, and only at the two ends. Tabs, U+3000 and U+00A0 stay, and so do inner
// spaces, as "  a  b  " becoming "a  b" shows.
TEST_P(TrimSpacesTest, RemovesOnlyOuterSpaces) {
  EXPECT_EQ(TrimSpaces(GetParam().text), GetParam().trimmed);
}

INSTANTIATE_TEST_SUITE_P(Cases, TrimSpacesTest,
                         testing::Values(TrimCase{u"", u""}, TrimCase{u"   ", u""},
                                         TrimCase{u"  a  b  ", u"a  b"},
                                         TrimCase{u"\ta\t", u"\ta\t"},
                                         TrimCase{u" \t a \t ", u"\t a \t"},
                                         TrimCase{u"\u3000a\u3000", u"\u3000a\u3000"},
                                         TrimCase{u"\u00A0a", u"\u00A0a"}));

}  // namespace
}  // namespace tovik
