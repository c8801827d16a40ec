// libxkbcommon's names of keys, loaded at run time where a desktop's keys are compared as
// that desktop compares them (labwc's), and only there: no other start pays for it.
#ifndef TOVIK_SWITCHER_LINUX_PEERS_XKBCOMMON_H_
#define TOVIK_SWITCHER_LINUX_PEERS_XKBCOMMON_H_

#include <xkbcommon/xkbcommon.h>

namespace tovik {

// The libxkbcommon function `name`, the library being loaded on the first call. Where the
// library or the function is missing, tovik fails in one line naming `purpose`.
void* LookUpXkbcommon(const char* name, const char* purpose);

// The same, typed as the caller's pointer, declared with libxkbcommon's own type:
//   decltype(&xkb_keysym_from_name) from_name;
//   LookUpXkbcommon("xkb_keysym_from_name", "labwc's key bindings", &from_name);
template <typename Function>
void LookUpXkbcommon(const char* name, const char* purpose, Function* function) {
  *function = reinterpret_cast<Function>(LookUpXkbcommon(name, purpose));
}

}  // namespace tovik

#endif  // TOVIK_SWITCHER_LINUX_PEERS_XKBCOMMON_H_
