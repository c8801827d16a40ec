// The switch over Xfce's settings: xfconf's channel "pointers", which keeps one boolean
// /<device>/RightHanded per pointer device, through the running xfconfd on the session
// bus (org.xfce.Xfconf). xfsettingsd applies each to its device (the libinput property,
// or the device's own button map) as it changes. The devices are the X server's, each
// under the name xfconf keeps it by: its X name with every character that xfconf does not
// take in a property name, a space among them, written as an underscore. xfsettingsd
// leaves a device without the setting as it is, so such a device counts as it is: its own
// swap as the X server has it.
//
// The layout reads as swapped when every device is left-handed; a change sets every one,
// reads each back, and where one fails puts back those already set.
#include <string>
#include <vector>

#include "linux/deadline.h"
#include "linux/peers/dbus.h"
#include "linux/peers/xfconf.h"
#include "linux/session.h"
#include "linux/peers/x11_devices.h"

namespace tovik {
namespace {

constexpr char kPointersChannel[] = "pointers";

// The device's name as xfconf keeps it.
std::string XfconfName(const std::string& name) {
  std::string kept = name;
  for (char& c : kept) {
    const bool allowed = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                         std::string_view("_-:.,[]{}<>").find(c) != std::string_view::npos;
    if (!allowed) c = '_';
  }
  return kept;
}

class XfconfPointers final : public MouseBackend {
 public:
  XfconfPointers() : xfconf_("xfconf", kXfconfService) {
    std::vector<PointerDevice> devices;
    {
      const X11Display display;
      PointerDeviceQuery query(display.connection());
      devices = query.Read();
    }
    if (devices.empty()) Fail("the X server has no mouse or touchpad for Xfce's settings");
    Awaiting("xfconf");

    GVariant* reply = xfconf_.Call(kXfconfPath, kXfconfInterface, "GetAllProperties",
                                   xfconf_.variant_new("(ss)", kPointersChannel, "/"), "(a{sv})",
                                   N_("xfconf does not list its pointer settings"));
    GVariant* properties = nullptr;
    xfconf_.variant_get(reply, "(@a{sv})", &properties);
    bool all_left_handed = true, any_left_handed = false;
    for (const PointerDevice& device : devices) {
      Setting setting{"/" + XfconfName(device.name) + "/RightHanded", device.own_swap};
      gboolean right_handed = TRUE;
      if (xfconf_.variant_lookup(properties, setting.property.c_str(), "b", &right_handed)) {
        setting.left_handed = !right_handed;
      }
      all_left_handed = all_left_handed && setting.left_handed;
      any_left_handed = any_left_handed || setting.left_handed;
      settings_.push_back(std::move(setting));
    }
    xfconf_.variant_unref(properties);
    xfconf_.variant_unref(reply);
    swapped_ = all_left_handed;
    mixed_ = any_left_handed && !all_left_handed;
  }

  bool Swapped() override { return swapped_; }
  bool Mixed() override { return mixed_; }

  void SetSwapped(bool swapped) override {
    Awaiting("xfconf", _("left-handed use may be changed on some devices"));
    std::vector<std::string> names;
    for (const Setting& setting : settings_) names.push_back(setting.property);
    // xfconf may have taken a value it did not confirm: the failed device is put back too.
    ChangeEach(
        settings_.size(),
        [&](std::size_t i, std::string* failure) { return Set(settings_[i].property, swapped, failure); },
        [&](std::size_t i) {
          // A device that had no setting gets the one that gives it its layout back.
          std::string ignored;
          return Set(settings_[i].property, settings_[i].left_handed, &ignored);
        },
        /*put_back_failed=*/true, N_("devices"), names);
  }

 private:
  struct Setting {
    std::string property;  // /<device>/RightHanded
    bool left_handed;      // as read at the start
  };

  // Sets the property, and reads it back; where that fails, `failure` says why and the
  // result is false.
  bool Set(const std::string& property, bool left_handed, std::string* failure) {
    GVariant* reply = xfconf_.TryCall(
        kXfconfPath, kXfconfInterface, "SetProperty",
        xfconf_.variant_new("(ssv)", kPointersChannel, property.c_str(), xfconf_.variant_new("b", !left_handed)), "()",
        N_("xfconf refused the change"), failure);
    if (!reply) return false;
    xfconf_.variant_unref(reply);
    reply = xfconf_.TryCall(kXfconfPath, kXfconfInterface, "GetProperty",
                            xfconf_.variant_new("(ss)", kPointersChannel, property.c_str()), "(v)",
                            N_("xfconf does not report the change"), failure);
    if (!reply) return false;
    const bool kept = xfconf_.HoldsBoolean(reply, !left_handed);
    if (!kept) *failure = Say("xfconf did not keep %s %s", kPointersChannel, property.c_str());
    return kept;
  }

  BusPeer xfconf_;
  std::vector<Setting> settings_;
  bool swapped_ = false;
  bool mixed_ = false;
};

}  // namespace

void SwitchXfconfPointers(std::u16string_view text) {
  XfconfPointers pointers;
  SwitchOnce(pointers, text);
}

}  // namespace tovik
