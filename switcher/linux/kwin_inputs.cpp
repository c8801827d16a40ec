// The switch over KWin's input devices, KDE Plasma's compositor on Wayland, through its
// D-Bus interface on the session bus: /org/kde/KWin/InputDevice lists the devices
// (devicesSysNames), and each one, at /org/kde/KWin/InputDevice/<sysName>, says whether
// it is a pointer, whether it supports left-handed use, and takes leftHanded. The layout
// reads as swapped when every pointer device that supports it (mice and touchpads alike)
// is left-handed, so that from a mixed state a flip makes them all left-handed. A change
// goes to each of them and counts once KWin reports the new value back. KWin keeps it for
// the session; Plasma's System Settings keeps a saved choice of its own.
#include <string>
#include <vector>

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
constexpr int kTimeoutMs = 5000;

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

    GError* error = nullptr;
    bus_ = bus_get_sync_(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus_) Fail("no D-Bus session bus to reach KWin: %s", error->message);

    GVariant* names = Call(kManagerPath, "Get", variant_new_("(ss)", kManagerInterface, "devicesSysNames"),
                           "(v)", "KWin offers no input devices");
    GVariant* list = nullptr;
    variant_get_(names, "(v)", &list);
    if (!is_of_type_(list, G_VARIANT_TYPE_STRING_ARRAY)) Fail("KWin lists its input devices in another form");
    gsize count = 0;
    const gchar** sys_names = variant_get_strv_(list, &count);
    bool all_left_handed = true;
    for (gsize i = 0; i < count; ++i) {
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
        devices_.push_back(path);
        all_left_handed = all_left_handed && left_handed;
      }
      variant_unref_(properties);
      variant_unref_(reply);
    }
    free_(sys_names);
    variant_unref_(list);
    variant_unref_(names);
    if (devices_.empty()) Fail("KWin has no mouse or touchpad that can be made left-handed");
    swapped_ = all_left_handed;
  }

  bool Swapped() override { return swapped_; }

  void SetSwapped(bool swapped) override {
    for (const std::string& device : devices_) {
      variant_unref_(Call(device.c_str(), "Set",
                          variant_new_("(ssv)", kDeviceInterface, "leftHanded", variant_new_("b", swapped)),
                          "()", "KWin refused the change"));
      GVariant* reply = Call(device.c_str(), "Get", variant_new_("(ss)", kDeviceInterface, "leftHanded"),
                             "(v)", "KWin does not report the change");
      GVariant* value = nullptr;
      variant_get_(reply, "(v)", &value);
      if (!is_of_type_(value, G_VARIANT_TYPE_BOOLEAN)) Fail("KWin reports leftHanded in another form");
      gboolean now = FALSE;
      variant_get_(value, "b", &now);
      variant_unref_(value);
      variant_unref_(reply);
      if ((now != FALSE) != swapped) Fail("KWin did not keep leftHanded on %s", device.c_str());
    }
  }

 private:
  // One call of org.freedesktop.DBus.Properties on `path`; on an error, tovik fails with
  // `failure` and D-Bus's message.
  GVariant* Call(const char* path, const char* method, GVariant* arguments, const char* reply_type,
                 const char* failure) {
    GError* error = nullptr;
    GVariant* reply = call_sync_(bus_, kService, path, kProperties, method, arguments,
                                 reinterpret_cast<const GVariantType*>(reply_type), G_DBUS_CALL_FLAGS_NONE,
                                 kTimeoutMs, nullptr, &error);
    if (!reply) {
      if (error->domain == dbus_error_quark_() && error->code == G_DBUS_ERROR_SERVICE_UNKNOWN) {
        Fail("KWin is not on the session bus: %s", error->message);
      }
      Fail("%s (%s): %s", failure, path, error->message);
    }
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

  GDBusConnection* bus_ = nullptr;
  std::vector<std::string> devices_;  // object paths of the pointer devices to change
  bool swapped_ = false;
};

}  // namespace

void SwitchKwinInputs(std::u16string_view text) {
  KwinInputs inputs;
  SwitchOnce(inputs, text);
}

}  // namespace tovik
