// The switch over the X server: the core pointer map and, where the devices differ, each
// pointer device's own swap (see pointer_layers.h). A change of the core map exchanges
// the entries of physical buttons 1 and 3 and leaves every other entry (wheel, side
// buttons, the user's own mappings) as it is; a device's own swap is flipped through its
// libinput left-handed property where it has one, else through its own button map, the
// same two entries exchanged. The XTEST devices, which programs use to fake input, are
// nobody's hand and are left out.
//
// It speaks to the server through libxcb rather than libX11: libX11's start-up alone
// costs about as much as the whole of `xmodmap -e "pointer = 3 2 1"`.
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "deadline.h"
#include "linux_session.h"
#include "pointer_layers.h"

namespace tovik {
namespace {

// The server refuses a new map while an affected button is held down; give the user
// about two seconds to let go.
constexpr int kBusyRetries = 100;
constexpr useconds_t kBusyPauseUs = 20000;

constexpr char kLeftHandedProperty[] = "libinput Left Handed Enabled";
constexpr char kXtestProperty[] = "XTEST Device";

struct Device {
  xcb_input_device_id_t id;
  std::string name;
  std::optional<bool> left_handed;  // its libinput property, where it has one
  std::vector<std::uint8_t> map;    // its own button map
  bool own_swap;
};

template <typename Reply>
struct FreeReply {
  void operator()(Reply* reply) const { std::free(reply); }
};
template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, FreeReply<Reply>>;

class X11Pointer final : public MouseBackend {
 public:
  X11Pointer() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) Fail("no display: DISPLAY is not set, and this is no GNOME session");
    display_ = display;
    Awaiting("the X server at display \"" + std::string(display_) + "\"");
    connection_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection_)) Fail("cannot open display \"%s\"", display_);

    // What does not depend on an answer goes out together.
    const xcb_get_pointer_mapping_cookie_t map_cookie = xcb_get_pointer_mapping(connection_);
    // Only where a driver has named the property (only_if_exists) can a device have it.
    const xcb_intern_atom_cookie_t left_handed_cookie =
        xcb_intern_atom(connection_, 1, sizeof kLeftHandedProperty - 1, kLeftHandedProperty);
    const xcb_intern_atom_cookie_t xtest_cookie =
        xcb_intern_atom(connection_, 1, sizeof kXtestProperty - 1, kXtestProperty);
    xcb_prefetch_extension_data(connection_, &xcb_input_id);

    ReplyPtr<xcb_get_pointer_mapping_reply_t> map(xcb_get_pointer_mapping_reply(connection_, map_cookie, nullptr));
    if (!map) Fail("cannot read the pointer map of display \"%s\"", display_);
    core_.assign(xcb_get_pointer_mapping_map(map.get()),
                 xcb_get_pointer_mapping_map(map.get()) + xcb_get_pointer_mapping_map_length(map.get()));
    if (core_.size() < 3) {
      Fail("the pointer on display \"%s\" has %zu buttons; swapping needs 3", display_, core_.size());
    }
    const std::optional<bool> core_exchanged = ButtonsExchanged(core_[0], core_[2]);
    if (!core_exchanged) {
      Fail("the pointer map of display \"%s\" gives buttons 1 and 3 alike (%d and %d): it cannot be swapped",
           display_, core_[0], core_[2]);
    }
    core_exchanged_ = *core_exchanged;
    left_handed_atom_ = Atom(left_handed_cookie);
    xtest_atom_ = Atom(xtest_cookie);
    ReadDevices();
  }
  ~X11Pointer() { xcb_disconnect(connection_); }

  bool Swapped() override { return FeltSwapped(core_exchanged_, OwnSwaps()); }
  bool Mixed() override { return OwnSwapsDiffer(OwnSwaps()); }

  void SetSwapped(bool swapped) override {
    const LayerChange change = PlanLayerChange(core_exchanged_, OwnSwaps(), swapped);
    if (change.exchange_core) {
      std::swap(core_[0], core_[2]);
      SetCoreMap();
    }
    for (std::size_t i = 0; i < change.flip_devices.size(); ++i) {
      Device& device = devices_[change.flip_devices[i]];
      const std::string failure = FlipOwnSwap(device);
      if (failure.empty()) continue;
      // All or nothing: the devices flipped before this one are flipped back.
      bool restored = true;
      for (std::size_t j = 0; j < i; ++j) restored = FlipOwnSwap(devices_[change.flip_devices[j]]).empty() && restored;
      Fail("%s%s", failure.c_str(),
           i == 0 ? "" : restored ? "; the devices changed before it were put back"
                                  : "; the devices changed before it could not all be put back");
    }
  }

 private:
  xcb_atom_t Atom(xcb_intern_atom_cookie_t cookie) {
    ReplyPtr<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(connection_, cookie, nullptr));
    return atom ? atom->atom : xcb_atom_t{XCB_ATOM_NONE};
  }

  std::vector<bool> OwnSwaps() const {
    std::vector<bool> swaps;
    for (const Device& device : devices_) swaps.push_back(device.own_swap);
    return swaps;
  }

  // The enabled pointer devices, each with its own swap, but for XTEST's and those whose
  // buttons 1 and 3 cannot be told apart (fewer than three buttons, both disabled).
  void ReadDevices() {
    const xcb_query_extension_reply_t* input = xcb_get_extension_data(connection_, &xcb_input_id);
    if (!input || !input->present) return;
    // The server takes the version first, as XI2 asks, and the devices right after it.
    const xcb_input_xi_query_version_cookie_t version_cookie = xcb_input_xi_query_version(connection_, 2, 0);
    const xcb_input_xi_query_device_cookie_t devices_cookie =
        xcb_input_xi_query_device(connection_, XCB_INPUT_DEVICE_ALL);
    std::free(xcb_input_xi_query_version_reply(connection_, version_cookie, nullptr));
    ReplyPtr<xcb_input_xi_query_device_reply_t> devices(
        xcb_input_xi_query_device_reply(connection_, devices_cookie, nullptr));
    if (!devices) return;

    struct Asked {
      xcb_input_device_id_t id;
      std::string name;
      xcb_input_xi_get_property_cookie_t left_handed, xtest;
      xcb_input_get_device_button_mapping_cookie_t map;
    };
    std::vector<Asked> asked;
    for (xcb_input_xi_device_info_iterator_t device = xcb_input_xi_query_device_infos_iterator(devices.get());
         device.rem > 0; xcb_input_xi_device_info_next(&device)) {
      if (device.data->type != XCB_INPUT_DEVICE_TYPE_SLAVE_POINTER || !device.data->enabled) continue;
      const xcb_input_device_id_t id = device.data->deviceid;
      asked.push_back({id,
                       std::string(xcb_input_xi_device_info_name(device.data),
                                   xcb_input_xi_device_info_name_length(device.data)),
                       AskProperty(id, left_handed_atom_), AskProperty(id, xtest_atom_),
                       xcb_input_get_device_button_mapping(connection_, static_cast<std::uint8_t>(id))});
    }
    for (const Asked& a : asked) {
      const std::optional<std::uint8_t> left_handed = PropertyByte(a.left_handed);
      const bool xtest = PropertyByte(a.xtest).has_value();
      ReplyPtr<xcb_input_get_device_button_mapping_reply_t> map(
          xcb_input_get_device_button_mapping_reply(connection_, a.map, nullptr));
      if (xtest || !map || map->map_size < 3) continue;
      Device device{a.id, a.name, std::nullopt, {}, false};
      device.map.assign(xcb_input_get_device_button_mapping_map(map.get()),
                        xcb_input_get_device_button_mapping_map(map.get()) + map->map_size);
      const std::optional<bool> map_exchanged = ButtonsExchanged(device.map[0], device.map[2]);
      if (!map_exchanged) continue;
      if (left_handed) device.left_handed = *left_handed != 0;
      device.own_swap = device.left_handed.value_or(false) != *map_exchanged;
      devices_.push_back(std::move(device));
    }
  }

  xcb_input_xi_get_property_cookie_t AskProperty(xcb_input_device_id_t id, xcb_atom_t property) {
    if (property == XCB_ATOM_NONE) return {0};
    return xcb_input_xi_get_property(connection_, id, 0, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1);
  }

  // The first byte of a property asked for with AskProperty, where the device has it.
  std::optional<std::uint8_t> PropertyByte(xcb_input_xi_get_property_cookie_t cookie) {
    if (cookie.sequence == 0) return std::nullopt;
    ReplyPtr<xcb_input_xi_get_property_reply_t> value(xcb_input_xi_get_property_reply(connection_, cookie, nullptr));
    if (!value || value->format != 8 || value->num_items < 1) return std::nullopt;
    return *static_cast<const std::uint8_t*>(xcb_input_xi_get_property_items(value.get()));
  }

  void SetCoreMap() {
    for (int attempt = 0;; ++attempt) {
      ReplyPtr<xcb_set_pointer_mapping_reply_t> reply(xcb_set_pointer_mapping_reply(
          connection_, xcb_set_pointer_mapping(connection_, core_.size(), core_.data()), nullptr));
      if (!reply) Fail("display \"%s\" refused the pointer map", display_);
      if (reply->status != XCB_MAPPING_STATUS_BUSY) return;
      if (attempt == kBusyRetries) {
        Fail("the pointer map of display \"%s\" stayed busy: a mouse button is held down", display_);
      }
      usleep(kBusyPauseUs);
    }
  }

  // Flips the device's own swap: its left-handed property where it has one, else its
  // button map. Returns why it could not, or "".
  std::string FlipOwnSwap(Device& device) {
    if (device.left_handed) {
      // libxcb copies the items padded to four bytes.
      const std::uint8_t value[4] = {static_cast<std::uint8_t>(*device.left_handed ? 0 : 1)};
      xcb_generic_error_t* error = xcb_request_check(
          connection_, xcb_input_xi_change_property_checked(connection_, device.id, XCB_PROP_MODE_REPLACE, 8,
                                                            left_handed_atom_, XCB_ATOM_INTEGER, 1, value));
      if (error) {
        const int code = error->error_code;
        std::free(error);
        return "display \"" + std::string(display_) + "\" refused the left-handed setting of \"" + device.name +
               "\" (X error " + std::to_string(code) + ")";
      }
      device.left_handed = value[0] != 0;
    } else {
      std::swap(device.map[0], device.map[2]);
      for (int attempt = 0;; ++attempt) {
        ReplyPtr<xcb_input_set_device_button_mapping_reply_t> reply(xcb_input_set_device_button_mapping_reply(
            connection_,
            xcb_input_set_device_button_mapping(connection_, static_cast<std::uint8_t>(device.id), device.map.size(),
                                                device.map.data()),
            nullptr));
        if (reply && reply->status == XCB_MAPPING_STATUS_SUCCESS) break;
        if (!reply || reply->status != XCB_MAPPING_STATUS_BUSY || attempt == kBusyRetries) {
          std::swap(device.map[0], device.map[2]);
          return "display \"" + std::string(display_) + "\" refused the button map of \"" + device.name + "\"" +
                 (reply ? ": a mouse button is held down" : "");
        }
        usleep(kBusyPauseUs);
      }
    }
    device.own_swap = !device.own_swap;
    return "";
  }

  const char* display_;
  xcb_connection_t* connection_;
  std::vector<std::uint8_t> core_;
  bool core_exchanged_ = false;
  xcb_atom_t left_handed_atom_ = XCB_ATOM_NONE, xtest_atom_ = XCB_ATOM_NONE;
  std::vector<Device> devices_;
};

}  // namespace

void SwitchX11PointerMap(std::u16string_view text) {
  X11Pointer pointer;
  SwitchOnce(pointer, text);
}

}  // namespace tovik
