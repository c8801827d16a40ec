/*
 * Reaches the D-Bus session bus through GIO loaded at run time: the first symbol lookup settles
 * the bus address, opens the library once and silences its logging, and every later lookup reuses
 * that handle. BusPeer resolves the GIO and GVariant functions it needs when constructed, then
 * connects, so each later call goes through those pointers on one connection. TryCall returns
 * failure as text, Call ends tovik with it, and HoldsBoolean consumes a property reply.
 */
#include "linux/peers/dbus.h"

#include <dlfcn.h>

#include <cstdlib>
#include <string>

#include "linux/deadline.h"
#include "linux/session.h"
#include "linux/peers/unix_socket.h"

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
      // Each byte outside the kept set becomes % and its two hex digits, high nibble first: a
      // space, 0x20, becomes %20.
      escaped += {'%', kHex[byte >> 4], kHex[byte & 0xf]};
    }
  }
  return escaped;
}

void SettleSessionBus(const char* purpose) {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string socket = runtime && *runtime ? std::string(runtime) + "/bus" : "";
  // An unset or empty XDG_RUNTIME_DIR gives IsSocket an empty path; where it reports no socket,
  // tovik ends in one line.
  if (!IsSocket(socket)) {
    Fail("no D-Bus session bus to reach %s: DBUS_SESSION_BUS_ADDRESS is not set and there is no "
         "$XDG_RUNTIME_DIR/bus", _(purpose));
  }
  // Set before dlopen, so GIO reads this address when it looks up the session bus; reached only
  // where the variable was unset or empty.
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + EscapeAddressValue(socket)).c_str(), 1);
}

// These discard whatever GIO logs, so none of its messages are printed.
void DropMessage(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}
GLogWriterOutput DropRecord(GLogLevelFlags, const GLogField*, gsize, gpointer) { return G_LOG_WRITER_HANDLED; }

void* LoadGio(const char* purpose) {
  SettleSessionBus(purpose);
  void* library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (!library) Fail("cannot load GIO for %s: %s", _(purpose), dlerror());
  auto set_default_handler =
      reinterpret_cast<decltype(&g_log_set_default_handler)>(dlsym(library, "g_log_set_default_handler"));
  auto set_writer = reinterpret_cast<decltype(&g_log_set_writer_func)>(dlsym(library, "g_log_set_writer_func"));
  // Either function may be missing from the loaded library; only those found are installed.
  if (set_default_handler) set_default_handler(DropMessage, nullptr);
  if (set_writer) set_writer(DropRecord, nullptr, nullptr);
  return library;
}

}  // namespace

void* LookUpGio(const char* name, const char* purpose) {
  // Loaded once, on the first lookup: that first caller's `purpose` is the one named where loading
  // fails, and later callers share the handle.
  static void* const library = LoadGio(purpose);
  void* function = dlsym(library, name);
  if (!function) Fail("%s has no %s, which %s needs", kLibrary, name, _(purpose));
  return function;
}

const char* SessionBusAddress() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  return address ? address : "";
}

GDBusConnection* ConnectToSessionBus(const char* purpose) {
  decltype(&g_bus_get_sync) bus_get_sync;
  LookUpGio("g_bus_get_sync", purpose, &bus_get_sync);
  Awaiting(Say("the D-Bus session bus at %s", SessionBusAddress()));
  GError* error = nullptr;
  GDBusConnection* bus = bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) Fail("no D-Bus session bus to reach %s: %s", _(purpose), MessageOf(error));
  return bus;
}

BusPeer::BusPeer(const char* peer, const char* service, bool auto_start)
    : peer_(peer), service_(service), flags_(auto_start ? G_DBUS_CALL_FLAGS_NONE : G_DBUS_CALL_FLAGS_NO_AUTO_START) {
  LookUpGio("g_dbus_connection_call_sync", peer, &call_sync_);
  LookUpGio("g_dbus_error_quark", peer, &dbus_error_quark_);
  LookUpGio("g_error_free", peer, &error_free_);
  LookUpGio("g_variant_new", peer, &variant_new);
  LookUpGio("g_variant_get", peer, &variant_get);
  LookUpGio("g_variant_get_strv", peer, &variant_get_strv);
  LookUpGio("g_variant_lookup", peer, &variant_lookup);
  LookUpGio("g_variant_unref", peer, &variant_unref);
  LookUpGio("g_variant_is_of_type", peer, &is_of_type);
  LookUpGio("g_variant_get_boolean", peer, &get_boolean);
  LookUpGio("g_variant_get_string", peer, &get_string);
  LookUpGio("g_variant_n_children", peer, &n_children);
  LookUpGio("g_variant_get_child_value", peer, &child_value);
  LookUpGio("g_free", peer, &free);

  bus_ = ConnectToSessionBus(peer);
  Awaiting(_(peer));
}

GVariant* BusPeer::TryCall(const char* path, const char* interface, const char* method, GVariant* arguments,
                           const char* reply_type, const char* what, std::string* failure) {
  GError* error = nullptr;
  GVariant* reply = call_sync_(bus_, service_, path, interface, method, arguments,
                               reinterpret_cast<const GVariantType*>(reply_type), flags_,
                               kDeadlineSeconds * 1000, nullptr, &error);
  if (!reply) {
    // A service that is unknown or a name without an owner is reported as the peer's absence, not
    // as the failure of this call; the error is freed either way.
    const bool absent = error && error->domain == dbus_error_quark_() &&
                        (error->code == G_DBUS_ERROR_SERVICE_UNKNOWN || error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER);
    *failure = absent ? Say("%s is not on the session bus: %s", _(peer_), MessageOf(error))
                      : std::string(*what ? _(what) : "") + " (" + path + "): " + MessageOf(error);
    if (error) error_free_(error);
  }
  return reply;
}

GVariant* BusPeer::Call(const char* path, const char* interface, const char* method, GVariant* arguments,
                        const char* reply_type, const char* what) {
  std::string failure;
  GVariant* reply = TryCall(path, interface, method, arguments, reply_type, what, &failure);
  if (!reply) Fail(failure);
  return reply;
}

bool BusPeer::HoldsBoolean(GVariant* reply, bool value) {
  GVariant* now = nullptr;
  // Takes ownership of `reply`: it and the unpacked value are both released, so the caller must
  // not use the reply afterwards. A value that is not a boolean counts as not holding `value`.
  variant_get(reply, "(v)", &now);
  const bool holds = is_of_type(now, G_VARIANT_TYPE_BOOLEAN) && (get_boolean(now) != FALSE) == value;
  variant_unref(now);
  variant_unref(reply);
  return holds;
}

const char* MessageOf(const GError* error) { return error && error->message ? error->message : _("no reason given"); }

}  // namespace tovik
