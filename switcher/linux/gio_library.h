// GIO, loaded at run time by the backends that speak D-Bus or GSettings, and only by
// them: on X11, loading it would cost as much as the whole switch.
#ifndef TOVIK_SWITCHER_LINUX_GIO_LIBRARY_H_
#define TOVIK_SWITCHER_LINUX_GIO_LIBRARY_H_

#include <gio/gio.h>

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

// The message of a GIO call that failed: that of `error`, or a plain word where the call
// set none (GLib's checks on their arguments return without one).
const char* MessageOf(const GError* error);

}  // namespace tovik

#endif  // TOVIK_SWITCHER_LINUX_GIO_LIBRARY_H_
