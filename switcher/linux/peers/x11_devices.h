// The X server's display and its pointer devices, for the backends that need them: the
// X pointer map's, and Xfce's, whose settings are kept per device by the device's name.
#ifndef TOVIK_SWITCHER_LINUX_PEERS_X11_DEVICES_H_
#define TOVIK_SWITCHER_LINUX_PEERS_X11_DEVICES_H_

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovik {

// A reply of libxcb's, freed with free().
template <typename Reply>
struct FreeReply {
  void operator()(Reply* reply) const { std::free(reply); }
};
template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, FreeReply<Reply>>;

// The display DISPLAY names, connected; where it cannot be, tovik fails in one line.
class X11Display {
 public:
  X11Display();
  ~X11Display();
  X11Display(const X11Display&) = delete;
  X11Display& operator=(const X11Display&) = delete;

  xcb_connection_t* connection() const { return connection_; }
  const char* name() const { return name_; }

 private:
  const char* name_;
  xcb_connection_t* connection_;
};

// A pointer device that a hand uses, and its own swap of buttons 1 and 3.
struct PointerDevice {
  xcb_input_device_id_t id;
  std::string name;
  std::optional<bool> left_handed;  // the libinput driver's property, where it has one
  std::vector<std::uint8_t> map;    // its own button map
  bool own_swap;                    // the property and the map together
};

// Reads the pointer devices in two steps, so that its first requests go out with the
// caller's: the constructor asks for the names of the properties and for the XInput
// extension; Read() waits for them and asks for the devices.
class PointerDeviceQuery {
 public:
  explicit PointerDeviceQuery(xcb_connection_t* connection);

  // The enabled pointer devices but XTEST's (which programs use to fake input) and those
  // whose buttons 1 and 3 cannot be told apart (fewer than three buttons, both disabled).
  std::vector<PointerDevice> Read();

  // The libinput driver's property "libinput Left Handed Enabled", or XCB_ATOM_NONE where
  // no driver has named it (then no device has it). Valid after Read().
  xcb_atom_t left_handed_atom() const { return left_handed_atom_; }

 private:
  xcb_connection_t* connection_;
  xcb_intern_atom_cookie_t left_handed_cookie_, xtest_cookie_;
  xcb_atom_t left_handed_atom_ = XCB_ATOM_NONE;
};

}  // namespace tovik

#endif  // TOVIK_SWITCHER_LINUX_PEERS_X11_DEVICES_H_
