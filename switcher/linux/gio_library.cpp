/*
 * Loads GIO on the first lookup, after making sure the environment names a session bus, and then
 * silences GLib's logging. LookUpGio keeps the library in a function-local static, so the bus
 * check and the load run once, and only the first caller's purpose can appear in their failure
 * lines. Later calls only look up symbols. SessionBusAddress and MessageOf supply text for failure
 * lines.
 */
#include "gio_library.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "linux_session.h"

namespace tovik {
namespace {

constexpr char kLibrary[] = "libgio-2.0.so.0";

// `value` as a D-Bus address value: bytes other than these are written %XX.
std::string EscapeAddressValue(const std::string& value) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string escaped;
  for (const char c : value) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
        std::string_view("-_/.\\*").find(c) != std::string_view::npos) {
      escaped += c;
    } else {
      escaped += {'%', kHex[byte >> 4], kHex[byte & 0xf]};
    }
  }
  return escaped;
}

void SettleSessionBus(const char* purpose) {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // A non-empty address is used as it is; whether it can be reached is not checked here.
  if (address && *address) return;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string socket = runtime && *runtime ? std::string(runtime) + "/bus" : "";
  struct stat status;
  // The path must exist and be a socket, not just any file.
  if (socket.empty() || stat(socket.c_str(), &status) != 0 || !S_ISSOCK(status.st_mode)) {
    Fail("no D-Bus session bus to reach %s: DBUS_SESSION_BUS_ADDRESS is not set and there is no "
         "$XDG_RUNTIME_DIR/bus", purpose);
  }
  // Overwrite is on, so a variable set to the empty string is replaced as well.
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + EscapeAddressValue(socket)).c_str(), 1);
}

void DropMessage(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}
GLogWriterOutput DropRecord(GLogLevelFlags, const GLogField*, gsize, gpointer) { return G_LOG_WRITER_HANDLED; }

void* LoadGio(const char* purpose) {
  SettleSessionBus(purpose);
  // RTLD_NOW resolves every symbol at load time, so a broken library fails here rather than at a
  // later call.
  void* library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (!library) Fail("cannot load GIO for %s: %s", purpose, dlerror());
  auto set_default_handler =
      reinterpret_cast<decltype(&g_log_set_default_handler)>(dlsym(library, "g_log_set_default_handler"));
  auto set_writer = reinterpret_cast<decltype(&g_log_set_writer_func)>(dlsym(library, "g_log_set_writer_func"));
  // Each silencer is installed only where its symbol exists; where one is missing, that part of
  // GLib's logging is left as it was.
  if (set_default_handler) set_default_handler(DropMessage, nullptr);
  if (set_writer) set_writer(DropRecord, nullptr, nullptr);
  return library;
}

}  // namespace

void* LookUpGio(const char* name, const char* purpose) {
  static void* const library = LoadGio(purpose);
  void* function = dlsym(library, name);
  if (!function) Fail("%s has no %s, which %s needs", kLibrary, name, purpose);
  return function;
}

const char* SessionBusAddress() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // Unset gives "" for messages.
  return address ? address : "";
}

const char* MessageOf(const GError* error) { return error && error->message ? error->message : "no reason given"; }

}  // namespace tovik
