// The production walk against the literal reading, on texts chosen to hit its edges;
// the fuzz target does the same on texts it makes up.
#include "walk/literal_walk.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "walk/recording_platform.h"

namespace tovik {
namespace {

void ExpectSameCalls(std::int32_t start_state, const std::u16string& text) {
  RecordingPlatform production(start_state, text);
  RecordingPlatform literal(start_state, text);
  RunSwitcher(production);
  RunLiteralWalk(literal);
  ASSERT_EQ(production.calls, literal.calls) << "text of " << text.size() << " units";
}

TEST(LiteralWalkTest, AgreesOnEveryTextOfUpToFourCharactersFromARichAlphabet) {
  const std::u16string alphabet = u" -/lLrRx\t\"\u3000\uFF0F\xD800";
  std::u16string text;
  for (int length = 0; length <= 4; ++length) {
    int combinations = 1;
    for (int i = 0; i < length; ++i) combinations *= static_cast<int>(alphabet.size());
    for (int n = 0; n < combinations; ++n) {
      text.clear();
      for (int i = 0, rest = n; i < length; ++i, rest /= static_cast<int>(alphabet.size())) {
        text += alphabet[rest % alphabet.size()];
      }
      for (std::int32_t start : {0, 1, -1}) ExpectSameCalls(start, text);
    }
  }
}

TEST(LiteralWalkTest, AgreesOnTextsPastSixteenBits) {
  std::u16string chain;
  while (chain.size() < 40000) chain += u"/l-R";
  ExpectSameCalls(0, chain);                                // a chain to the end
  ExpectSameCalls(1, chain + u"x" + chain);                 // junk in the middle
  ExpectSameCalls(0, std::u16string(32768, u' ') + u"/R");  // the switch behind 32,768 spaces
  std::mt19937 random(7);
  std::u16string junk = u"-L";
  while (junk.size() < 33000) junk += static_cast<char16_t>(random());
  ExpectSameCalls(-1, junk);
}

}  // namespace
}  // namespace tovik
