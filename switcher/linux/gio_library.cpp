#include "gio_library.h"

#include <dlfcn.h>

#include "linux_session.h"

namespace tovik {

void* LookUpGio(const char* name, const char* purpose) {
  static void* const library = dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!library) Fail("cannot load GIO for %s: %s", purpose, dlerror());
  void* function = dlsym(library, name);
  if (!function) Fail("libgio-2.0.so.0 has no %s, which %s needs", name, purpose);
  return function;
}

}  // namespace tovik
