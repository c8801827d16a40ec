#include "switch_walk.h"

namespace tovik {
namespace {

bool IsSwitch(char16_t mark, char16_t letter, char16_t capital) {
  return (mark == u'-' || mark == u'/') &&
         (letter == capital || letter == capital + (u'a' - u'A'));
}

}  // namespace

std::u16string_view TrimSpaces(std::u16string_view text) {
  while (!text.empty() && text.front() == u' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == u' ') text.remove_suffix(1);
  return text;
}

void RunSwitcher(MouseButtonPlatform& platform) {
  platform.SetSwapState(platform.SwapState() != 0 ? kNormalLayout : kSwappedLayout);

  const std::u16string_view text = TrimSpaces(platform.ArgumentText());

  // Read literally, the walk grows a token by one character a step, upper-cases it and
  // compares it with the four two-character switches, emptying it on a match. A token
  // that fails at two characters only grows and can never match again, so the walk is
  // the same as taking the text in pairs from its start and stopping at the first pair
  // that is not a switch (or at a lone last character).
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    if (IsSwitch(text[i], text[i + 1], u'R')) {
      platform.SetSwapState(kNormalLayout);
    } else if (IsSwitch(text[i], text[i + 1], u'L')) {
      platform.SetSwapState(kSwappedLayout);
    } else {
      return;
    }
  }
}

}  // namespace tovik
