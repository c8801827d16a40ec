// The switch over the X server's pointer map. The core map is swapped when physical
// button 1 carries a higher logical button than physical button 3; changing it exchanges
// those two entries and leaves every other entry (wheel, side buttons, the user's own
// mappings) as it is.
//
// Desktops that apply their left-handed choice per device (KDE Plasma, MATE, Cinnamon)
// set the libinput driver's property "libinput Left Handed Enabled" on each pointer
// device, and the core map swaps on top of it: what the hand feels is the two combined.
// The devices count as left-handed when every pointer device that has the property has
// it on; tovik then sets the core map so that the two together give the layout asked for.
//
// It speaks to the server through libxcb rather than libX11: libX11's start-up alone
// costs about as much as the whole of `xmodmap -e "pointer = 3 2 1"`.
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "linux_session.h"

namespace tovik {
namespace {

// The server refuses a new map while an affected button is held down; give the user
// about two seconds to let go.
constexpr int kBusyRetries = 100;
constexpr useconds_t kBusyPauseUs = 20000;

constexpr char kLeftHandedProperty[] = "libinput Left Handed Enabled";

class X11PointerMap final : public MouseBackend {
 public:
  X11PointerMap() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) Fail("no display: DISPLAY is not set, and this is no GNOME session");
    display_ = display;
    connection_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection_)) Fail("cannot open display \"%s\"", display_);

    // The map and the property's name go out together. Only where a driver has named the
    // property (only_if_exists) can a device have it, so the devices are asked only then.
    const xcb_get_pointer_mapping_cookie_t map_cookie = xcb_get_pointer_mapping(connection_);
    const xcb_intern_atom_cookie_t atom_cookie = xcb_intern_atom(
        connection_, 1, sizeof kLeftHandedProperty - 1, kLeftHandedProperty);

    xcb_get_pointer_mapping_reply_t* reply = xcb_get_pointer_mapping_reply(connection_, map_cookie, nullptr);
    if (!reply) Fail("cannot read the pointer map of display \"%s\"", display_);
    buttons_ = xcb_get_pointer_mapping_map_length(reply);
    std::memcpy(map_, xcb_get_pointer_mapping_map(reply), buttons_);
    std::free(reply);
    if (buttons_ < 3) {
      Fail("the pointer on display \"%s\" has %d buttons; swapping needs 3", display_, buttons_);
    }

    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(connection_, atom_cookie, nullptr);
    const xcb_atom_t property = atom ? atom->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(atom);
    if (property == XCB_ATOM_NONE) return;
    const xcb_query_extension_reply_t* input = xcb_get_extension_data(connection_, &xcb_input_id);
    if (!input || !input->present) return;
    // The server takes the version first, as XI2 asks, and the devices right after it.
    const xcb_input_xi_query_version_cookie_t version_cookie = xcb_input_xi_query_version(connection_, 2, 0);
    const xcb_input_xi_query_device_cookie_t devices_cookie =
        xcb_input_xi_query_device(connection_, XCB_INPUT_DEVICE_ALL);
    std::free(xcb_input_xi_query_version_reply(connection_, version_cookie, nullptr));
    xcb_input_xi_query_device_reply_t* devices = xcb_input_xi_query_device_reply(connection_, devices_cookie, nullptr);
    if (devices) devices_left_handed_ = DevicesLeftHanded(devices, property);
    std::free(devices);
  }
  ~X11PointerMap() { xcb_disconnect(connection_); }

  bool Swapped() override { return CoreSwapped() != devices_left_handed_; }

  void SetSwapped(bool swapped) override {
    if (swapped == Swapped()) return;
    std::swap(map_[0], map_[2]);
    for (int attempt = 0;; ++attempt) {
      xcb_set_pointer_mapping_reply_t* reply = xcb_set_pointer_mapping_reply(
          connection_, xcb_set_pointer_mapping(connection_, buttons_, map_), nullptr);
      if (!reply) Fail("display \"%s\" refused the pointer map", display_);
      const bool busy = reply->status == XCB_MAPPING_STATUS_BUSY;
      std::free(reply);
      if (!busy) return;
      if (attempt == kBusyRetries) {
        Fail("the pointer map of display \"%s\" stayed busy: a mouse button is held down",
             display_);
      }
      usleep(kBusyPauseUs);
    }
  }

 private:
  bool CoreSwapped() const { return map_[0] > map_[2]; }

  // Whether the pointer devices are left-handed by the libinput driver's property: at
  // least one enabled pointer device has it, and every one that has it has it on.
  bool DevicesLeftHanded(const xcb_input_xi_query_device_reply_t* devices, xcb_atom_t property) {
    std::vector<xcb_input_xi_get_property_cookie_t> cookies;
    for (xcb_input_xi_device_info_iterator_t device = xcb_input_xi_query_device_infos_iterator(devices);
         device.rem > 0; xcb_input_xi_device_info_next(&device)) {
      if (device.data->type != XCB_INPUT_DEVICE_TYPE_SLAVE_POINTER || !device.data->enabled) continue;
      cookies.push_back(xcb_input_xi_get_property(connection_, device.data->deviceid, 0, property,
                                                  XCB_GET_PROPERTY_TYPE_ANY, 0, 1));
    }
    int with_property = 0, left_handed = 0;
    for (const xcb_input_xi_get_property_cookie_t& cookie : cookies) {
      xcb_input_xi_get_property_reply_t* value = xcb_input_xi_get_property_reply(connection_, cookie, nullptr);
      if (value && value->format == 8 && value->num_items >= 1) {
        ++with_property;
        if (*static_cast<const std::uint8_t*>(xcb_input_xi_get_property_items(value)) != 0) ++left_handed;
      }
      std::free(value);
    }
    return with_property > 0 && left_handed == with_property;
  }

  const char* display_;
  xcb_connection_t* connection_;
  std::uint8_t map_[256];
  int buttons_;
  bool devices_left_handed_ = false;
};

}  // namespace

void SwitchX11PointerMap(std::u16string_view text) {
  X11PointerMap map;
  SwitchOnce(map, text);
}

}  // namespace tovik
