/*
 * Loads libxkbcommon at run time on the first call of Keysyms and keeps three of its keysym
 * functions. Every later call returns that same table.
 */
#include "linux/peers/xkbcommon.h"

#include <dlfcn.h>

#include "linux/session.h"

namespace tovik {

const XkbKeysyms& Keysyms(const char* purpose) {
  static constexpr char kXkbcommon[] = "libxkbcommon.so.0";
  // The static initialiser runs only once, so the first call's `purpose` names any failure, and
  // later purposes are never used.
  static const XkbKeysyms keysyms = [purpose] {
    void* library = dlopen(kXkbcommon, RTLD_NOW | RTLD_LOCAL);
    if (!library) Fail("cannot load libxkbcommon to read %s: %s", _(purpose), dlerror());
    const auto find = [&](const char* name) {
      void* found = dlsym(library, name);
      if (!found) Fail("%s has no %s, which %s needs", kXkbcommon, name, _(purpose));
      return found;
    };
    return XkbKeysyms{reinterpret_cast<decltype(&xkb_keysym_from_name)>(find("xkb_keysym_from_name")),
                      reinterpret_cast<decltype(&xkb_keysym_to_lower)>(find("xkb_keysym_to_lower")),
                      reinterpret_cast<decltype(&xkb_utf32_to_keysym)>(find("xkb_utf32_to_keysym"))};
  }();
  return keysyms;
}

}  // namespace tovik
