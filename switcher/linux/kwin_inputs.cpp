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

#include "deadline.h"
#include "gio_library.h"
#include "linux_session.h"

namespace tovik {
namespace {

constexpr char kPurpose[] = "KWin";
constexpr char kService[] = "org.kde.KWin";
constexpr char kManagerPath[] = "/org/kde/KWin/InputDevice";
constexpr char kManagerInterface[] = "org.kde.KWin.InputDeviceManager";
constexpr char kDeviceInterface[] = "org.kde.KWin.InputDevice";
constexpr char kProperties[] = "org.freedesktop.DBus.Properties";
constexpr int kTimeoutMs = kDeadlineSeconds * 1000;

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
  KwinInputs() {
    LookUpGio("g_bus_get_sync", kPurpose, &bus_get_sync_);
    LookUpGio("g_dbus_connection_call_sync", kPurpose, &call_sync_);
    LookUpGio("g_variant_new", kPurpose, &variant_new_);
    LookUpGio("g_variant_get", kPurpose, &variant_get_);
    LookUpGio("g_variant_get_strv", kPurpose, &variant_get_strv_);
    LookUpGio("g_variant_lookup", kPurpose, &variant_lookup_);
    LookUpGio("g_variant_unref", kPurpose, &variant_unref_);
    LookUpGio("g_free", kPurpose, &free_);
    LookUpGio("g_dbus_error_quark", kPurpose, &dbus_error_quark_);
    LookUpGio("g_variant_is_of_type", kPurpose, &is_of_type_);
    LookUpGio("g_variant_get_boolean", kPurpose, &variant_get_boolean_);
    LookUpGio("g_error_free", kPurpose, &error_free_);

    Awaiting("the D-Bus session bus at " + std::string(SessionBusAddress()));
    GError* error = nullptr;
    bus_ = bus_get_sync_(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus_) Fail("no D-Bus session bus to reach KWin: %s", MessageOf(error));
    Awaiting("KWin");

    GVariant* names = Call(kManagerPath, "Get", variant_new_("(ss)", kManagerInterface, "devicesSysNames"),
                           "(v)", "KWin offers no input devices");
    GVariant* list = nullptr;
    variant_get_(names, "(v)", &list);
    if (!is_of_type_(list, G_VARIANT_TYPE_STRING_ARRAY)) Fail("KWin lists its input devices in another form");
    gsize count = 0;
    const gchar** sys_names = variant_get_strv_(list, &count);
    bool all_left_handed = true, any_left_handed = false;
    for (gsize i = 0; i < count; ++i) {
      if (!IsPathElement(sys_names[i])) continue;
      const std::string path = std::string(kManagerPath) + "/" + sys_names[i];
      GVariant* reply = Call(path.c_str(), "GetAll", variant_new_("(s)", kDeviceInterface), "(a{sv})",
                             "KWin does not describe its input device");
      GVariant* properties = nullptr;
      variant_get_(reply, "(@a{sv})", &properties);
      gboolean pointer = FALSE, supports = FALSE, left_handed = FALSE;
      variant_lookup_(properties, "pointer", "b", &pointer);
      variant_lookup_(properties, "supportsLeftHanded", "b", &supports);
      variant_lookup_(properties, "leftHanded", "b", &left_handed);
      if (pointer && supports) {
        devices_.push_back({path, left_handed != FALSE});
        all_left_handed = all_left_handed && left_handed;
        any_left_handed = any_left_handed || left_handed;
      }
      variant_unref_(properties);
      variant_unref_(reply);
    }
    free_(sys_names);
    variant_unref_(list);
    variant_unref_(names);
    if (devices_.empty()) Fail("KWin has no mouse or touchpad that can be made left-handed");
    swapped_ = all_left_handed;
    mixed_ = any_left_handed && !all_left_handed;
  }

  bool Swapped() override { return swapped_; }
  bool Mixed() override { return mixed_; }

  void SetSwapped(bool swapped) override {
    Awaiting("KWin", "left-handed use may be changed on some devices");
    for (std::size_t i = 0; i < devices_.size(); ++i) {
      std::string failure;
      if (Set(devices_[i].path, swapped, &failure)) continue;
      // All or nothing: the devices before this one, and this one in case KWin took the
      // value without reporting it, get their own values back.
      bool restored = true;
      for (std::size_t j = 0; j <= i; ++j) {
        std::string ignored;
        restored = (Set(devices_[j].path, devices_[j].left_handed, &ignored) || j == i) && restored;
      }
      Fail("%s%s", failure.c_str(),
           i == 0 ? "" : restored ? "; the devices changed before it were put back"
                                  : "; the devices changed before it could not all be put back");
    }
  }

 private:
  struct Device {
    std::string path;
    bool left_handed;  // as read at the start
  };

  // Sets leftHanded on the device at `path` and reads it back; where that fails, `failure`
  // says why and the result is false.
  bool Set(const std::string& path, bool value, std::string* failure) {
    GVariant* reply = TryCall(path.c_str(), "Set",
                              variant_new_("(ssv)", kDeviceInterface, "leftHanded", variant_new_("b", value)), "()",
                              "KWin refused the change", failure);
    if (!reply) return false;
    variant_unref_(reply);
    reply = TryCall(path.c_str(), "Get", variant_new_("(ss)", kDeviceInterface, "leftHanded"), "(v)",
                    "KWin does not report the change", failure);
    if (!reply) return false;
    GVariant* now = nullptr;
    variant_get_(reply, "(v)", &now);
    const bool kept = is_of_type_(now, G_VARIANT_TYPE_BOOLEAN) && (variant_get_boolean_(now) != FALSE) == value;
    variant_unref_(now);
    variant_unref_(reply);
    if (!kept) *failure = "KWin did not keep leftHanded on " + path;
    return kept;
  }

  // One call of org.freedesktop.DBus.Properties on `path`, or null with `failure` set to
  // `what` and D-Bus's message.
  GVariant* TryCall(const char* path, const char* method, GVariant* arguments, const char* reply_type,
                    const char* what, std::string* failure) {
    GError* error = nullptr;
    GVariant* reply = call_sync_(bus_, kService, path, kProperties, method, arguments,
                                 reinterpret_cast<const GVariantType*>(reply_type), G_DBUS_CALL_FLAGS_NONE,
                                 kTimeoutMs, nullptr, &error);
    if (!reply) {
      const bool absent = error && error->domain == dbus_error_quark_() && error->code == G_DBUS_ERROR_SERVICE_UNKNOWN;
      *failure = absent ? std::string("KWin is not on the session bus: ") + MessageOf(error)
                        : std::string(what) + " (" + path + "): " + MessageOf(error);
      if (error) error_free_(error);
    }
    return reply;
  }

  // The same; on an error, tovik fails with `failure` and D-Bus's message.
  GVariant* Call(const char* path, const char* method, GVariant* arguments, const char* reply_type,
                 const char* failure) {
    std::string line;
    GVariant* reply = TryCall(path, method, arguments, reply_type, failure, &line);
    if (!reply) Fail("%s", line.c_str());
    return reply;
  }

  decltype(&g_bus_get_sync) bus_get_sync_;
  decltype(&g_dbus_connection_call_sync) call_sync_;
  decltype(&g_variant_new) variant_new_;
  decltype(&g_variant_get) variant_get_;
  decltype(&g_variant_get_strv) variant_get_strv_;
  decltype(&g_variant_lookup) variant_lookup_;
  decltype(&g_variant_unref) variant_unref_;
  decltype(&g_free) free_;
  decltype(&g_dbus_error_quark) dbus_error_quark_;
  decltype(&g_variant_is_of_type) is_of_type_;
  decltype(&g_variant_get_boolean) variant_get_boolean_;
  decltype(&g_error_free) error_free_;

  GDBusConnection* bus_ = nullptr;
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
