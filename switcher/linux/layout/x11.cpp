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

#include <string>
#include <utility>
#include <vector>

#include "linux/session.h"
#include "linux/pointer_layers.h"
#include "linux/peers/x11_devices.h"

namespace tovik {
namespace {

// The server refuses a new map while an affected button is held down; give the user
// about two seconds to let go.
constexpr int kBusyRetries = 100;
constexpr useconds_t kBusyPauseUs = 20000;

class X11Pointer final : public MouseBackend {
 public:
  X11Pointer() : connection_(display_.connection()) {
    // The map goes out with the device query's first requests.
    const xcb_get_pointer_mapping_cookie_t map_cookie = xcb_get_pointer_mapping(connection_);
    PointerDeviceQuery query(connection_);
    ReplyPtr<xcb_get_pointer_mapping_reply_t> map(xcb_get_pointer_mapping_reply(connection_, map_cookie, nullptr));
    if (!map) Fail("cannot read the pointer map of display \"%s\"", display_.name());
    core_.assign(xcb_get_pointer_mapping_map(map.get()),
                 xcb_get_pointer_mapping_map(map.get()) + xcb_get_pointer_mapping_map_length(map.get()));
    if (core_.size() < 3) {
      Fail("the pointer on display \"%s\" has %zu buttons; swapping needs 3", display_.name(), core_.size());
    }
    const std::optional<bool> core_exchanged = ButtonsExchanged(core_[0], core_[2]);
    if (!core_exchanged) {
      Fail("the pointer map of display \"%s\" gives buttons 1 and 3 alike (%d and %d): it cannot be swapped",
           display_.name(), core_[0], core_[2]);
    }
    core_exchanged_ = *core_exchanged;
    devices_ = query.Read();
    left_handed_atom_ = query.left_handed_atom();
  }

  bool Swapped() override { return FeltSwapped(core_exchanged_, OwnSwaps()); }
  bool Mixed() override { return OwnSwapsDiffer(OwnSwaps()); }

  void SetSwapped(bool swapped) override {
    const LayerChange change = PlanLayerChange(core_exchanged_, OwnSwaps(), swapped);
    if (change.exchange_core) {
      std::swap(core_[0], core_[2]);
      SetCoreMap();
    }
    // A device whose flip failed kept its swap: only those flipped before it are put back.
    ChangeEach(
        change.flip_devices.size(),
        [&](std::size_t i, std::string* failure) {
          *failure = FlipOwnSwap(devices_[change.flip_devices[i]]);
          return failure->empty();
        },
        [&](std::size_t i) { return FlipOwnSwap(devices_[change.flip_devices[i]]).empty(); },
        /*put_back_failed=*/false);
  }

 private:
  std::vector<bool> OwnSwaps() const {
    std::vector<bool> swaps;
    for (const PointerDevice& device : devices_) swaps.push_back(device.own_swap);
    return swaps;
  }

  void SetCoreMap() {
    for (int attempt = 0;; ++attempt) {
      ReplyPtr<xcb_set_pointer_mapping_reply_t> reply(xcb_set_pointer_mapping_reply(
          connection_, xcb_set_pointer_mapping(connection_, core_.size(), core_.data()), nullptr));
      if (!reply) Fail("display \"%s\" refused the pointer map", display_.name());
      if (reply->status != XCB_MAPPING_STATUS_BUSY) return;
      if (attempt == kBusyRetries) {
        Fail("the pointer map of display \"%s\" stayed busy: a mouse button is held down", display_.name());
      }
      usleep(kBusyPauseUs);
    }
  }

  // Flips the device's own swap: its left-handed property where it has one, else its
  // button map. Returns why it could not, or "".
  std::string FlipOwnSwap(PointerDevice& device) {
    if (device.left_handed) {
      // libxcb copies the items padded to four bytes.
      const std::uint8_t value[4] = {static_cast<std::uint8_t>(*device.left_handed ? 0 : 1)};
      xcb_generic_error_t* error = xcb_request_check(
          connection_, xcb_input_xi_change_property_checked(connection_, device.id, XCB_PROP_MODE_REPLACE, 8,
                                                            left_handed_atom_, XCB_ATOM_INTEGER, 1, value));
      if (error) {
        const int code = error->error_code;
        std::free(error);
        return Say("display \"%s\" refused the left-handed setting of \"%s\" (X error %d)", display_.name(),
                   device.name.c_str(), code);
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
          return reply ? Say("display \"%s\" refused the button map of \"%s\": a mouse button is held down",
                             display_.name(), device.name.c_str())
                       : Say("display \"%s\" refused the button map of \"%s\"", display_.name(), device.name.c_str());
        }
        usleep(kBusyPauseUs);
      }
    }
    device.own_swap = !device.own_swap;
    return "";
  }

  X11Display display_;
  xcb_connection_t* connection_;
  std::vector<std::uint8_t> core_;
  bool core_exchanged_ = false;
  xcb_atom_t left_handed_atom_ = XCB_ATOM_NONE;
  std::vector<PointerDevice> devices_;
};

}  // namespace

void SwitchX11PointerMap(std::u16string_view text) {
  X11Pointer pointer;
  SwitchOnce(pointer, text);
}

}  // namespace tovik
