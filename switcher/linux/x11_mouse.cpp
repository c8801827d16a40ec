// The switch over the X server's pointer map. The layout is swapped when physical
// button 1 carries a higher logical button than physical button 3; changing it exchanges
// those two entries and leaves every other entry (wheel, side buttons, the user's own
// mappings) as it is.
//
// It speaks to the server through libxcb rather than libX11: libX11's start-up alone
// costs about as much as the whole of `xmodmap -e "pointer = 3 2 1"`.
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <utility>

#include "linux_session.h"

namespace tovik {
namespace {

// The server refuses a new map while an affected button is held down; give the user
// about two seconds to let go.
constexpr int kBusyRetries = 100;
constexpr useconds_t kBusyPauseUs = 20000;

class X11PointerMap final : public MouseBackend {
 public:
  X11PointerMap() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) Fail("no display: DISPLAY is not set, and this is no GNOME session");
    display_ = display;
    connection_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection_)) Fail("cannot open display \"%s\"", display_);

    xcb_get_pointer_mapping_reply_t* reply = xcb_get_pointer_mapping_reply(
        connection_, xcb_get_pointer_mapping(connection_), nullptr);
    if (!reply) Fail("cannot read the pointer map of display \"%s\"", display_);
    buttons_ = xcb_get_pointer_mapping_map_length(reply);
    std::memcpy(map_, xcb_get_pointer_mapping_map(reply), buttons_);
    std::free(reply);
    if (buttons_ < 3) {
      Fail("the pointer on display \"%s\" has %d buttons; swapping needs 3", display_, buttons_);
    }
  }
  ~X11PointerMap() { xcb_disconnect(connection_); }

  bool Swapped() override { return map_[0] > map_[2]; }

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
  const char* display_;
  xcb_connection_t* connection_;
  std::uint8_t map_[256];
  int buttons_;
};

}  // namespace

void SwitchX11PointerMap(std::u16string_view text) {
  X11PointerMap map;
  SwitchOnce(map, text);
}

}  // namespace tovik
