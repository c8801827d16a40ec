// The switch over a desktop's own left-handed setting, a boolean GSettings key kept by
// dconf behind the D-Bus session bus: GNOME's (also Pantheon's, Unity's and Budgie's),
// MATE's and Cinnamon's. The desktop's own daemon applies it to the devices (GNOME's and
// Cinnamon's window managers, mate-settings-daemon); without it, the value is saved and
// waits for it.
//
// It reads the key through GSettings' dconf backend (from dconf's database file, as
// every program of the desktop does) and writes it with one call to dconf's writer, dconf-service,
// on tovik's one connection to the bus. dconf's own client writes asynchronously, drops
// a failed write with a warning, and can report a value that never reached the store; the
// call returns once dconf-service has the value in its database, and the key is then
// read back from there.
#include <string>

// The backend's own header, for the settings backend and its class.
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gsettingsbackend.h>

#include "deadline.h"
#include "gio_library.h"
#include "linux_session.h"

namespace tovik {
namespace {

constexpr char kKey[] = "left-handed";
// The settings backend that is GNOME's store. GSettings falls back to others where
// dconf's module is missing or GSETTINGS_BACKEND names another, which save nowhere GNOME
// reads.
constexpr char kDconfBackend[] = "DConfSettingsBackend";
constexpr char kWriterService[] = "ca.desrt.dconf";
constexpr char kWriterPath[] = "/ca/desrt/dconf/Writer/user";
constexpr char kWriterInterface[] = "ca.desrt.dconf.Writer";

// Where one desktop keeps it.
struct DesktopKey {
  const char* purpose;  // for messages: "GNOME's settings"
  const char* schema;   // a schema with the boolean key left-handed
};

// The GIO functions used, looked up in the loaded library; their types are GIO's own.
struct Gio {
  decltype(&g_object_unref) object_unref;
  decltype(&g_settings_backend_get_default) backend_get_default;
  decltype(&g_type_name_from_instance) type_name_from_instance;
  decltype(&g_settings_schema_source_get_default) schema_source_get_default;
  decltype(&g_settings_schema_source_lookup) schema_source_lookup;
  decltype(&g_settings_schema_get_path) schema_get_path;
  decltype(&g_settings_schema_has_key) schema_has_key;
  decltype(&g_settings_schema_get_key) schema_get_key;
  decltype(&g_settings_schema_key_get_default_value) key_get_default_value;
  decltype(&g_settings_schema_key_unref) key_unref;
  decltype(&g_settings_schema_unref) schema_unref;
  decltype(&g_variant_is_of_type) is_of_type;
  decltype(&g_variant_get_boolean) get_boolean;
  decltype(&g_variant_unref) variant_unref;
  decltype(&g_variant_new_parsed) new_parsed;
  decltype(&g_variant_new_from_data) new_from_data;
  decltype(&g_variant_get_data) get_data;
  decltype(&g_variant_get_size) get_size;
  decltype(&g_variant_new) variant_new;
  decltype(&g_variant_ref_sink) ref_sink;
  decltype(&g_dbus_connection_call_sync) call_sync;
};

Gio LoadGio(const char* purpose) {
  Gio gio;
  LookUpGio("g_object_unref", purpose, &gio.object_unref);
  LookUpGio("g_settings_backend_get_default", purpose, &gio.backend_get_default);
  LookUpGio("g_type_name_from_instance", purpose, &gio.type_name_from_instance);
  LookUpGio("g_settings_schema_source_get_default", purpose, &gio.schema_source_get_default);
  LookUpGio("g_settings_schema_source_lookup", purpose, &gio.schema_source_lookup);
  LookUpGio("g_settings_schema_get_path", purpose, &gio.schema_get_path);
  LookUpGio("g_settings_schema_has_key", purpose, &gio.schema_has_key);
  LookUpGio("g_settings_schema_get_key", purpose, &gio.schema_get_key);
  LookUpGio("g_settings_schema_key_get_default_value", purpose, &gio.key_get_default_value);
  LookUpGio("g_settings_schema_key_unref", purpose, &gio.key_unref);
  LookUpGio("g_settings_schema_unref", purpose, &gio.schema_unref);
  LookUpGio("g_variant_is_of_type", purpose, &gio.is_of_type);
  LookUpGio("g_variant_get_boolean", purpose, &gio.get_boolean);
  LookUpGio("g_variant_unref", purpose, &gio.variant_unref);
  LookUpGio("g_variant_new_parsed", purpose, &gio.new_parsed);
  LookUpGio("g_variant_new_from_data", purpose, &gio.new_from_data);
  LookUpGio("g_variant_get_data", purpose, &gio.get_data);
  LookUpGio("g_variant_get_size", purpose, &gio.get_size);
  LookUpGio("g_variant_new", purpose, &gio.variant_new);
  LookUpGio("g_variant_ref_sink", purpose, &gio.ref_sink);
  LookUpGio("g_dbus_connection_call_sync", purpose, &gio.call_sync);
  return gio;
}

class DesktopSetting final : public MouseBackend {
 public:
  explicit DesktopSetting(const DesktopKey& desktop)
      : purpose_(desktop.purpose), schema_(desktop.schema), gio_(LoadGio(desktop.purpose)) {
    backend_ = gio_.backend_get_default();
    const char* kind = backend_ ? gio_.type_name_from_instance(reinterpret_cast<GTypeInstance*>(backend_)) : nullptr;
    const std::string backend_name = kind ? kind : "no backend";
    if (backend_name != kDconfBackend) {
      Fail("GSettings would keep %s %s in %s, not in dconf: the change would not be saved", schema_, kKey,
           backend_name.c_str());
    }
    backend_class_ = reinterpret_cast<GSettingsBackendClass*>(reinterpret_cast<GTypeInstance*>(backend_)->g_class);

    GSettingsSchemaSource* source = gio_.schema_source_get_default();
    GSettingsSchema* schema = source ? gio_.schema_source_lookup(source, schema_, TRUE) : nullptr;
    if (!schema || !gio_.schema_has_key(schema, kKey) || !gio_.schema_get_path(schema)) {
      if (schema) gio_.schema_unref(schema);
      Fail("the GSettings schema %s with the key %s is not installed", schema_, kKey);
    }
    path_ = std::string(gio_.schema_get_path(schema)) + kKey;
    GSettingsSchemaKey* key = gio_.schema_get_key(schema, kKey);
    GVariant* fallback = gio_.key_get_default_value(key);
    default_ = gio_.is_of_type(fallback, G_VARIANT_TYPE_BOOLEAN) && gio_.get_boolean(fallback);
    gio_.variant_unref(fallback);
    gio_.key_unref(key);
    gio_.schema_unref(schema);
  }

  bool Swapped() override { return Read(); }

  void SetSwapped(bool swapped) override {
    if (!backend_class_->get_writable(backend_, path_.c_str())) {
      Fail("cannot change %s %s: the key is not writable", schema_, kKey);
    }
    GDBusConnection* bus = ConnectToSessionBus(purpose_);

    // dconf's writer takes a change set, a{smv}, as its serialised bytes.
    GVariant* change = gio_.ref_sink(gio_.new_parsed("@a{smv} {%s: <%b>}", path_.c_str(), swapped ? TRUE : FALSE));
    GVariant* bytes = gio_.new_from_data(G_VARIANT_TYPE_BYTESTRING, gio_.get_data(change), gio_.get_size(change),
                                         TRUE, nullptr, nullptr);
    Awaiting(std::string(purpose_) + " store (dconf, on the session bus at " + SessionBusAddress() + ")",
             "the change may yet be saved when it does");
    GError* error = nullptr;
    GVariant* reply = gio_.call_sync(bus, kWriterService, kWriterPath, kWriterInterface, "Change",
                                     gio_.variant_new("(@ay)", bytes), reinterpret_cast<const GVariantType*>("(s)"),
                                     G_DBUS_CALL_FLAGS_NONE, kDeadlineSeconds * 1000, nullptr, &error);
    gio_.variant_unref(change);
    if (!reply) Fail("the settings store did not take %s %s: %s", schema_, kKey, MessageOf(error));
    gio_.variant_unref(reply);
    if (Read() != swapped) Fail("the settings store did not keep %s %s", schema_, kKey);
  }

 private:
  // The key as the store has it, or the schema's default where it has none.
  bool Read() {
    GVariant* value = backend_class_->read(backend_, path_.c_str(), G_VARIANT_TYPE_BOOLEAN, FALSE);
    if (!value) return default_;
    const bool on = gio_.is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && gio_.get_boolean(value);
    gio_.variant_unref(value);
    return on;
  }

  const char* purpose_;
  const char* schema_;
  Gio gio_;
  GSettingsBackend* backend_ = nullptr;
  GSettingsBackendClass* backend_class_ = nullptr;
  std::string path_;  // the key's path in dconf
  bool default_ = false;
};

void SwitchDesktopSetting(std::u16string_view text, const DesktopKey& desktop) {
  DesktopSetting setting(desktop);
  SwitchOnce(setting, text);
}

}  // namespace

void SwitchGnomeSetting(std::u16string_view text) {
  SwitchDesktopSetting(text, {"GNOME's settings", "org.gnome.desktop.peripherals.mouse"});
}

void SwitchMateSetting(std::u16string_view text) {
  SwitchDesktopSetting(text, {"MATE's settings", "org.mate.peripherals-mouse"});
}

void SwitchCinnamonSetting(std::u16string_view text) {
  SwitchDesktopSetting(text, {"Cinnamon's settings", "org.cinnamon.desktop.peripherals.mouse"});
}

}  // namespace tovik
