// GIO, loaded at run time by the backends that speak D-Bus or GSettings, and only by
// them: on X11, loading it would cost as much as the whole switch.
#ifndef TOVIK_SWITCHER_LINUX_PEERS_DBUS_H_
#define TOVIK_SWITCHER_LINUX_PEERS_DBUS_H_

#include <gio/gio.h>

#include <string>

namespace tovik {

// The GIO function `name`, GIO being loaded on the first call. Where GIO or the function
// is missing, tovik fails in one line naming `purpose` ("GNOME's settings", "KWin").
//
// Before GIO is loaded, the session bus is settled: DBUS_SESSION_BUS_ADDRESS where it is
// set, else the socket $XDG_RUNTIME_DIR/bus, else tovik fails. GLib would otherwise start
// a bus of its own (dbus-launch) that outlives tovik, and dconf would write to it behind
// the session's back. GLib's own warnings are silenced: tovik says what failed in its one
// line.
void* LookUpGio(const char* name, const char* purpose);

// The same, typed as the caller's pointer, which is declared with GIO's own type:
//   decltype(&g_bus_get_sync) bus_get_sync;
//   LookUpGio("g_bus_get_sync", "KWin", &bus_get_sync);
template <typename Function>
void LookUpGio(const char* name, const char* purpose, Function* function) {
  *function = reinterpret_cast<Function>(LookUpGio(name, purpose));
}

// The session bus's address, as settled above, for messages.
const char* SessionBusAddress();

// tovik's connection to the session bus, within the deadline; where there is none, tovik
// fails in one line naming `purpose`.
GDBusConnection* ConnectToSessionBus(const char* purpose);

// The message of a GIO call that failed: that of `error`, or a plain word where the call
// set none (GLib's checks on their arguments return without one).
const char* MessageOf(const GError* error);

// One peer on the session bus (KWin, xfconf): tovik's connection to the bus, and
// synchronous calls of the peer's methods, each within the deadline. The GVariant
// functions that callers need to build arguments and read replies come with it.
class BusPeer {
 public:
  // Connects; where it cannot, fails in one line naming `peer` ("KWin"). Where not
  // `auto_start`, a call never makes the bus start the service: it fails where none runs.
  BusPeer(const char* peer, const char* service, bool auto_start = true);

  // Calls `interface`.`method` on `path`. Returns the reply, of `reply_type`; or null, with
  // `failure` set to "<what> (<path>): <D-Bus's message>", or to "<peer> is not on the
  // session bus: ..." where nobody owns the service.
  GVariant* TryCall(const char* path, const char* interface, const char* method, GVariant* arguments,
                    const char* reply_type, const char* what, std::string* failure);
  // The same; on a failure tovik fails in one line.
  GVariant* Call(const char* path, const char* interface, const char* method, GVariant* arguments,
                 const char* reply_type, const char* what);

  // Whether `reply`, a value read back as "(v)", holds the boolean `value`. Frees it.
  bool HoldsBoolean(GVariant* reply, bool value);

  decltype(&g_variant_new) variant_new;
  decltype(&g_variant_get) variant_get;
  decltype(&g_variant_get_strv) variant_get_strv;
  decltype(&g_variant_lookup) variant_lookup;
  decltype(&g_variant_unref) variant_unref;
  decltype(&g_variant_is_of_type) is_of_type;
  decltype(&g_variant_get_boolean) get_boolean;
  decltype(&g_variant_get_string) get_string;
  decltype(&g_variant_n_children) n_children;
  decltype(&g_variant_get_child_value) child_value;
  decltype(&g_free) free;

 private:
  const char* peer_;
  const char* service_;
  GDBusCallFlags flags_;
  decltype(&g_dbus_connection_call_sync) call_sync_;
  decltype(&g_dbus_error_quark) dbus_error_quark_;
  decltype(&g_error_free) error_free_;
  GDBusConnection* bus_ = nullptr;
};

}  // namespace tovik

#endif  // TOVIK_SWITCHER_LINUX_PEERS_DBUS_H_
