// libxkbcommon's names of keys, loaded at run time where a desktop's keys are compared as
// that desktop compares them (labwc's), and only there: no other start pays for it.
#ifndef TOVIK_SWITCHER_LINUX_PEERS_XKBCOMMON_H_
#define TOVIK_SWITCHER_LINUX_PEERS_XKBCOMMON_H_

#include <xkbcommon/xkbcommon.h>

namespace tovik {

// The keysym functions tovik uses, with libxkbcommon's own types.
struct XkbKeysyms {
  decltype(&xkb_keysym_from_name) from_name;
  decltype(&xkb_keysym_to_lower) to_lower;
  decltype(&xkb_utf32_to_keysym) from_utf32;
};

// Those functions, libxkbcommon being loaded on the first call; where it or one of them is
// missing, tovik fails in one line naming `purpose` ("labwc's key bindings").
const XkbKeysyms& Keysyms(const char* purpose);

}  // namespace tovik

#endif  // TOVIK_SWITCHER_LINUX_PEERS_XKBCOMMON_H_
