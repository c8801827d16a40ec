// What one start of Tovik does, free of any platform.
//
// RunSwitcher(platform), in this order and with no other calls:
//   1. Reads the swap state once and flips it: sets kNormalLayout (0) when the state
//      was nonzero, kSwappedLayout (-1, never 1) when it was 0.
//   2. Reads the argument text once and drops every leading and trailing U+0020;
//      no other character is dropped, spaces inside stay.
//   3. Walks the text from its start: each "-R" or "/R" sets kNormalLayout, each
//      "-L" or "/L" sets kSwappedLayout, the letter in either ASCII case, at the
//      moment it is read. Switches count only at the very start or directly behind
//      another switch; anything else (a space, a tab, a quotation mark, a third
//      character) ends the walk, and the last switch read decides the layout.
// The results of the set calls are not looked at; nothing is reported. The cost is
// linear in the switches read, and independent of the rest of the text.
#ifndef TOVIK_SWITCHER_SWITCH_WALK_H_
#define TOVIK_SWITCHER_SWITCH_WALK_H_

#include <cstdint>
#include <string_view>

namespace tovik {

inline constexpr std::int32_t kNormalLayout = 0;
inline constexpr std::int32_t kSwappedLayout = -1;

// The seam to the platform: one thin implementation per platform, and fakes in tests.
class MouseButtonPlatform {
 public:
  // 0 for the normal layout, nonzero for the swapped one.
  virtual std::int32_t SwapState() = 0;
  // Receives only kNormalLayout or kSwappedLayout.
  virtual void SetSwapState(std::int32_t layout) = 0;
  // The argument text as UTF-16 code units, untrimmed; valid until RunSwitcher returns.
  virtual std::u16string_view ArgumentText() = 0;

 protected:
  ~MouseButtonPlatform() = default;
};

void RunSwitcher(MouseButtonPlatform& platform);

// The text without its leading and trailing U+0020.
std::u16string_view TrimSpaces(std::u16string_view text);

}  // namespace tovik

#endif  // TOVIK_SWITCHER_SWITCH_WALK_H_
