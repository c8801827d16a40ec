#include "walk/literal_walk.h"

#include <string>

namespace tovik {
namespace {

// Writes the text upper-cased into `upper`, whose storage is reused from call to call:
// the whole copy is made every time, only the allocation is spared. Every unit is written
// back, changed or not, so that the compiler can do eight at a time: written only where
// changed, the long fuzz texts took three times as long.
void UpperCase(const std::u16string& text, std::u16string& upper) {
  upper.assign(text);
  for (char16_t& c : upper) {
    c = c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
  }
}

}  // namespace

void RunLiteralWalk(MouseButtonPlatform& platform) {
  // 1. Flip.
  if (platform.SwapState() != 0) {
    platform.SetSwapState(0);
  } else {
    platform.SetSwapState(-1);
  }

  // 2. Read the argument text and remove its leading and trailing spaces.
  std::u16string text(platform.ArgumentText());
  const std::size_t first = text.find_first_not_of(u' ');
  text = first == std::u16string::npos ? u"" : text.substr(first, text.find_last_not_of(u' ') - first + 1);

  // 3. The character count, taken once.
  const std::size_t count = text.size();

  // 4. Walk.
  std::u16string token, upper;
  for (std::size_t index = 1; index <= count; ++index) {
    token += text[index - 1];
    UpperCase(token, upper);
    if (upper == u"-R" || upper == u"/R") {
      platform.SetSwapState(0);
      token.clear();
    }
    UpperCase(token, upper);  // again, whatever the R check found
    if (upper == u"-L" || upper == u"/L") {
      platform.SetSwapState(-1);
      token.clear();
    }
  }
}

}  // namespace tovik
