// The switch over GNOME's own setting: the key left-handed of
// org.gnome.desktop.peripherals.mouse, kept by dconf behind the D-Bus session bus.
//
// It reads the key through GSettings' dconf backend (from dconf's database file, as
// every GNOME program does) and writes it with one call to dconf's writer, dconf-service,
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

constexpr char kPurpose[] = "GNOME's settings";
constexpr char kSchema[] = "org.gnome.desktop.peripherals.mouse";
constexpr char kKey[] = "left-handed";
// The settings backend that is GNOME's store. GSettings falls back to others where
// dconf's module is missing or GSETTINGS_BACKEND names another, which save nowhere GNOME
// reads.
constexpr char kDconfBackend[] = "DConfSettingsBackend";
constexpr char kWriterService[] = "ca.desrt.dconf";
constexpr char kWriterPath[] = "/ca/desrt/dconf/Writer/user";
constexpr char kWriterInterface[] = "ca.desrt.dconf.Writer";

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
  decltype(&g_bus_get_sync) bus_get_sync;
  decltype(&g_dbus_connection_call_sync) call_sync;
};

Gio LoadGio() {
  Gio gio;
  LookUpGio("g_object_unref", kPurpose, &gio.object_unref);
  LookUpGio("g_settings_backend_get_default", kPurpose, &gio.backend_get_default);
  LookUpGio("g_type_name_from_instance", kPurpose, &gio.type_name_from_instance);
  LookUpGio("g_settings_schema_source_get_default", kPurpose, &gio.schema_source_get_default);
  LookUpGio("g_settings_schema_source_lookup", kPurpose, &gio.schema_source_lookup);
  LookUpGio("g_settings_schema_get_path", kPurpose, &gio.schema_get_path);
  LookUpGio("g_settings_schema_has_key", kPurpose, &gio.schema_has_key);
  LookUpGio("g_settings_schema_get_key", kPurpose, &gio.schema_get_key);
  LookUpGio("g_settings_schema_key_get_default_value", kPurpose, &gio.key_get_default_value);
  LookUpGio("g_settings_schema_key_unref", kPurpose, &gio.key_unref);
  LookUpGio("g_settings_schema_unref", kPurpose, &gio.schema_unref);
  LookUpGio("g_variant_is_of_type", kPurpose, &gio.is_of_type);
  LookUpGio("g_variant_get_boolean", kPurpose, &gio.get_boolean);
  LookUpGio("g_variant_unref", kPurpose, &gio.variant_unref);
  LookUpGio("g_variant_new_parsed", kPurpose, &gio.new_parsed);
  LookUpGio("g_variant_new_from_data", kPurpose, &gio.new_from_data);
  LookUpGio("g_variant_get_data", kPurpose, &gio.get_data);
  LookUpGio("g_variant_get_size", kPurpose, &gio.get_size);
  LookUpGio("g_variant_new", kPurpose, &gio.variant_new);
  LookUpGio("g_variant_ref_sink", kPurpose, &gio.ref_sink);
  LookUpGio("g_bus_get_sync", kPurpose, &gio.bus_get_sync);
  LookUpGio("g_dbus_connection_call_sync", kPurpose, &gio.call_sync);
  return gio;
}

class GnomeSetting final : public MouseBackend {
 public:
  GnomeSetting() : gio_(LoadGio()) {
    backend_ = gio_.backend_get_default();
    const char* kind = backend_ ? gio_.type_name_from_instance(reinterpret_cast<GTypeInstance*>(backend_)) : nullptr;
    const std::string backend_name = kind ? kind : "no backend";
    if (backend_name != kDconfBackend) {
      Fail("GSettings would keep %s %s in %s, not in dconf: the change would not be saved", kSchema, kKey,
           backend_name.c_str());
    }
    backend_class_ = reinterpret_cast<GSettingsBackendClass*>(reinterpret_cast<GTypeInstance*>(backend_)->g_class);

    GSettingsSchemaSource* source = gio_.schema_source_get_default();
    GSettingsSchema* schema = source ? gio_.schema_source_lookup(source, kSchema, TRUE) : nullptr;
    if (!schema || !gio_.schema_has_key(schema, kKey) || !gio_.schema_get_path(schema)) {
      if (schema) gio_.schema_unref(schema);
      Fail("the GSettings schema %s with the key %s is not installed", kSchema, kKey);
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
      Fail("cannot change %s %s: the key is not writable", kSchema, kKey);
    }
    const std::string bus_address = SessionBusAddress();
    Awaiting("the D-Bus session bus at " + bus_address);
    GError* error = nullptr;
    GDBusConnection* bus = gio_.bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) Fail("no D-Bus session bus to reach GNOME's settings: %s", MessageOf(error));

    // dconf's writer takes a change set, a{smv}, as its serialised bytes.
    GVariant* change = gio_.ref_sink(gio_.new_parsed("@a{smv} {%s: <%b>}", path_.c_str(), swapped ? TRUE : FALSE));
    GVariant* bytes = gio_.new_from_data(G_VARIANT_TYPE_BYTESTRING, gio_.get_data(change), gio_.get_size(change),
                                         TRUE, nullptr, nullptr);
    Awaiting("GNOME's settings store (dconf, on the session bus at " + bus_address + ")",
             "the change may yet be saved when it does");
    GVariant* reply = gio_.call_sync(bus, kWriterService, kWriterPath, kWriterInterface, "Change",
                                     gio_.variant_new("(@ay)", bytes), reinterpret_cast<const GVariantType*>("(s)"), G_DBUS_CALL_FLAGS_NONE,
                                     kDeadlineSeconds * 1000, nullptr, &error);
    gio_.variant_unref(change);
    if (!reply) Fail("the settings store did not take %s %s: %s", kSchema, kKey, MessageOf(error));
    gio_.variant_unref(reply);
    if (Read() != swapped) Fail("the settings store did not keep %s %s", kSchema, kKey);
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

  Gio gio_;
  GSettingsBackend* backend_ = nullptr;
  GSettingsBackendClass* backend_class_ = nullptr;
  std::string path_;  // the key's path in dconf
  bool default_ = false;
};

}  // namespace

void SwitchGnomeSetting(std::u16string_view text) {
  GnomeSetting setting;
  SwitchOnce(setting, text);
}

}  // namespace tovik
