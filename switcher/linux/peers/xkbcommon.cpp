#include "linux/peers/xkbcommon.h"

#include <dlfcn.h>

#include "linux/session.h"

namespace tovik {
namespace {

constexpr char kXkbcommon[] = "libxkbcommon.so.0";

void* LoadXkbcommon(const char* purpose) {
  void* library = dlopen(kXkbcommon, RTLD_NOW | RTLD_LOCAL);
  if (!library) Fail("cannot load libxkbcommon to read %s: %s", _(purpose), dlerror());
  return library;
}

}  // namespace

void* LookUpXkbcommon(const char* name, const char* purpose) {
  static void* const library = LoadXkbcommon(purpose);
  void* function = dlsym(library, name);
  if (!function) Fail("%s has no %s, which %s needs", kXkbcommon, name, _(purpose));
  return function;
}

}  // namespace tovik
