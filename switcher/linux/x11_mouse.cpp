// The switch over the X server's pointer map. The layout is swapped when physical
// button 1 carries a higher logical button than physical button 3; changing it exchanges
// those two entries and leaves every other entry (wheel, side buttons, the user's own
// mappings) as it is.
//
// It speaks to the server through libxcb rather than libX11: libX11's start-up alone
// costs about as much as the whole of `xmodmap -e "pointer = 3 2 1"`.
#include <err.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <utility>

#include "linux_session.h"
#include "switch_walk.h"

namespace tovik {
namespace {

// The server refuses a new map while an affected button is held down; give the user
// about two seconds to let go.
constexpr int kBusyRetries = 100;
constexpr useconds_t kBusyPauseUs = 20000;

class X11PointerMap final : public MouseButtonPlatform {
 public:
  explicit X11PointerMap(std::u16string_view text) : text_(text) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) errx(1, "no display: DISPLAY is not set, and this is no GNOME session");
    display_ = display;
    connection_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection_)) errx(1, "cannot open display \"%s\"", display_);

    xcb_get_pointer_mapping_reply_t* reply = xcb_get_pointer_mapping_reply(
        connection_, xcb_get_pointer_mapping(connection_), nullptr);
    if (!reply) errx(1, "cannot read the pointer map of display \"%s\"", display_);
    buttons_ = xcb_get_pointer_mapping_map_length(reply);
    std::memcpy(map_, xcb_get_pointer_mapping_map(reply), buttons_);
    std::free(reply);
    if (buttons_ < 3) {
      errx(1, "the pointer on display \"%s\" has %d buttons; swapping needs 3", display_, buttons_);
    }
  }
  ~X11PointerMap() { xcb_disconnect(connection_); }

  std::int32_t SwapState() override { return Swapped() ? 1 : 0; }

  void SetSwapState(std::int32_t layout) override {
    if ((layout != 0) == Swapped()) return;
    std::swap(map_[0], map_[2]);
    for (int attempt = 0;; ++attempt) {
      xcb_set_pointer_mapping_reply_t* reply = xcb_set_pointer_mapping_reply(
          connection_, xcb_set_pointer_mapping(connection_, buttons_, map_), nullptr);
      if (!reply) errx(1, "display \"%s\" refused the pointer map", display_);
      const bool busy = reply->status == XCB_MAPPING_STATUS_BUSY;
      std::free(reply);
      if (!busy) return;
      if (attempt == kBusyRetries) {
        errx(1, "the pointer map of display \"%s\" stayed busy: a mouse button is held down",
             display_);
      }
      usleep(kBusyPauseUs);
    }
  }

  std::u16string_view ArgumentText() override { return text_; }

 private:
  bool Swapped() const { return map_[0] > map_[2]; }

  std::u16string_view text_;
  const char* display_;
  xcb_connection_t* connection_;
  std::uint8_t map_[256];
  int buttons_;
};

}  // namespace

void SwitchX11PointerMap(std::u16string_view text) {
  X11PointerMap map(text);
  RunSwitcher(map);
}

}  // namespace tovik
