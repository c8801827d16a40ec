// The switch over KWin's input devices, KDE Plasma's compositor on Wayland, through its
// D-Bus interface on the session bus: /org/kde/KWin/InputDevice lists the devices
// (devicesSysNames), and each one, at /org/kde/KWin/InputDevice/<sysName>, says whether
// it is a pointer, whether it supports left-handed use, and takes leftHanded. The layout
// reads as swapped when every pointer device that supports it (mice and touchpads alike)
// is left-handed, so that from a mixed state a flip makes them all left-handed. A change
// goes to each of them and counts once KWin reports the new value back; where one fails,
// the devices already changed are put back. KWin keeps it for the session; Plasma's
// System Settings keeps a saved choice of its own.
#include <string>
#include <string_view>
#include <vector>

#include "linux/deadline.h"
#include "linux/peers/dbus.h"
#include "linux/session.h"

namespace tovik {
namespace {

constexpr char kKwinService[] = "org.kde.KWin";
constexpr char kManagerPath[] = "/org/kde/KWin/InputDevice";
constexpr char kManagerInterface[] = "org.kde.KWin.InputDeviceManager";
constexpr char kDeviceInterface[] = "org.kde.KWin.InputDevice";
constexpr char kProperties[] = "org.freedesktop.DBus.Properties";

// Whether `name` can stand as one element of an object path. KWin's names (event3) can;
// a name that cannot names no device tovik could reach.
bool IsPathElement(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_')) return false;
  }
  return true;
}

class KwinInputs final : public MouseBackend {
 public:
  KwinInputs() : kwin_("KWin", kKwinService) {
    GVariant* names = kwin_.Call(kManagerPath, kProperties, "Get",
                                 kwin_.variant_new("(ss)", kManagerInterface, "devicesSysNames"), "(v)",
                                 N_("KWin offers no input devices"));
    GVariant* list = nullptr;
    kwin_.variant_get(names, "(v)", &list);
    if (!kwin_.is_of_type(list, G_VARIANT_TYPE_STRING_ARRAY)) Fail("KWin lists its input devices in another form");
    gsize count = 0;
    const gchar** sys_names = kwin_.variant_get_strv(list, &count);
    bool all_left_handed = true, any_left_handed = false;
    for (gsize i = 0; i < count; ++i) {
      if (!IsPathElement(sys_names[i])) continue;
      const std::string path = std::string(kManagerPath) + "/" + sys_names[i];
      GVariant* reply = kwin_.Call(path.c_str(), kProperties, "GetAll", kwin_.variant_new("(s)", kDeviceInterface),
                                   "(a{sv})", N_("KWin does not describe its input device"));
      GVariant* properties = nullptr;
      kwin_.variant_get(reply, "(@a{sv})", &properties);
      gboolean pointer = FALSE, supports = FALSE, left_handed = FALSE;
      kwin_.variant_lookup(properties, "pointer", "b", &pointer);
      kwin_.variant_lookup(properties, "supportsLeftHanded", "b", &supports);
      kwin_.variant_lookup(properties, "leftHanded", "b", &left_handed);
      if (pointer && supports) {
        devices_.push_back({path, left_handed != FALSE});
        all_left_handed = all_left_handed && left_handed;
        any_left_handed = any_left_handed || left_handed;
      }
      kwin_.variant_unref(properties);
      kwin_.variant_unref(reply);
    }
    kwin_.free(sys_names);
    kwin_.variant_unref(list);
    kwin_.variant_unref(names);
    if (devices_.empty()) Fail("KWin has no mouse or touchpad that can be made left-handed");
    swapped_ = all_left_handed;
    mixed_ = any_left_handed && !all_left_handed;
  }

  bool Swapped() override { return swapped_; }
  bool Mixed() override { return mixed_; }

  void SetSwapped(bool swapped) override {
    Awaiting("KWin", _("left-handed use may be changed on some devices"));
    std::vector<std::string> names;
    for (const Device& device : devices_) names.push_back(device.path);
    // KWin may have taken a value it did not report: the failed device is put back too.
    ChangeEach(
        devices_.size(), [&](std::size_t i, std::string* failure) { return Set(devices_[i].path, swapped, failure); },
        [&](std::size_t i) {
          std::string ignored;
          return Set(devices_[i].path, devices_[i].left_handed, &ignored);
        },
        /*put_back_failed=*/true, N_("devices"), names);
  }

 private:
  struct Device {
    std::string path;
    bool left_handed;  // as read at the start
  };

  // Sets leftHanded on the device at `path` and reads it back; where that fails, `failure`
  // says why and the result is false.
  bool Set(const std::string& path, bool value, std::string* failure) {
    GVariant* reply = kwin_.TryCall(
        path.c_str(), kProperties, "Set",
        kwin_.variant_new("(ssv)", kDeviceInterface, "leftHanded", kwin_.variant_new("b", value)), "()",
        N_("KWin refused the change"), failure);
    if (!reply) return false;
    kwin_.variant_unref(reply);
    reply = kwin_.TryCall(path.c_str(), kProperties, "Get", kwin_.variant_new("(ss)", kDeviceInterface, "leftHanded"),
                          "(v)", N_("KWin does not report the change"), failure);
    if (!reply) return false;
    const bool kept = kwin_.HoldsBoolean(reply, value);
    if (!kept) *failure = Say("KWin did not keep leftHanded on %s", path.c_str());
    return kept;
  }

  BusPeer kwin_;
  std::vector<Device> devices_;  // the pointer devices to change
  bool swapped_ = false;
  bool mixed_ = false;
};

}  // namespace

void SwitchKwinInputs(std::u16string_view text) {
  KwinInputs inputs;
  SwitchOnce(inputs, text);
}

}  // namespace tovik
