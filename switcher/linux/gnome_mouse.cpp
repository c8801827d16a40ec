// The switch over GNOME's own setting: the key left-handed of
// org.gnome.desktop.peripherals.mouse, kept by dconf behind the D-Bus session bus.
#include "gio_library.h"
#include "linux_session.h"

namespace tovik {
namespace {

constexpr char kPurpose[] = "GNOME's settings";
constexpr char kSchema[] = "org.gnome.desktop.peripherals.mouse";
constexpr char kKey[] = "left-handed";

// The GIO functions used, looked up in the loaded library; their types are GIO's own.
struct Gio {
  decltype(&g_bus_get_sync) bus_get_sync;
  decltype(&g_object_unref) object_unref;
  decltype(&g_settings_schema_source_get_default) schema_source_get_default;
  decltype(&g_settings_schema_source_lookup) schema_source_lookup;
  decltype(&g_settings_schema_has_key) schema_has_key;
  decltype(&g_settings_schema_unref) schema_unref;
  decltype(&g_settings_new) settings_new;
  decltype(&g_settings_get_boolean) get_boolean;
  decltype(&g_settings_set_boolean) set_boolean;
  decltype(&g_settings_sync) sync;
};

Gio LoadGio() {
  Gio gio;
  LookUpGio("g_bus_get_sync", kPurpose, &gio.bus_get_sync);
  LookUpGio("g_object_unref", kPurpose, &gio.object_unref);
  LookUpGio("g_settings_schema_source_get_default", kPurpose, &gio.schema_source_get_default);
  LookUpGio("g_settings_schema_source_lookup", kPurpose, &gio.schema_source_lookup);
  LookUpGio("g_settings_schema_has_key", kPurpose, &gio.schema_has_key);
  LookUpGio("g_settings_schema_unref", kPurpose, &gio.schema_unref);
  LookUpGio("g_settings_new", kPurpose, &gio.settings_new);
  LookUpGio("g_settings_get_boolean", kPurpose, &gio.get_boolean);
  LookUpGio("g_settings_set_boolean", kPurpose, &gio.set_boolean);
  LookUpGio("g_settings_sync", kPurpose, &gio.sync);
  return gio;
}

class GnomeSetting final : public MouseBackend {
 public:
  GnomeSetting() : gio_(LoadGio()) {
    // Without the session bus, dconf drops every write with no more than a warning.
    GError* error = nullptr;
    GDBusConnection* bus = gio_.bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) Fail("no D-Bus session bus to reach GNOME's settings: %s", error->message);
    gio_.object_unref(bus);

    // g_settings_new aborts on a schema it does not know, so look first.
    GSettingsSchemaSource* source = gio_.schema_source_get_default();
    GSettingsSchema* schema = source ? gio_.schema_source_lookup(source, kSchema, TRUE) : nullptr;
    const bool has_key = schema && gio_.schema_has_key(schema, kKey);
    if (schema) gio_.schema_unref(schema);
    if (!has_key) Fail("the GSettings schema %s with the key %s is not installed", kSchema, kKey);
    settings_ = gio_.settings_new(kSchema);
  }

  ~GnomeSetting() { gio_.object_unref(settings_); }

  bool Swapped() override { return gio_.get_boolean(settings_, kKey); }

  // Returns once the settings store has the value: dconf takes writes asynchronously and
  // reports a failed one only as a warning, so the value is read back after the sync.
  void SetSwapped(bool swapped) override {
    if (!gio_.set_boolean(settings_, kKey, swapped)) {
      Fail("cannot change %s %s: the key is not writable", kSchema, kKey);
    }
    gio_.sync();
    if ((gio_.get_boolean(settings_, kKey) != FALSE) != swapped) {
      Fail("the settings store did not keep %s %s", kSchema, kKey);
    }
  }

 private:
  Gio gio_;
  GSettings* settings_ = nullptr;
};

}  // namespace

void SwitchGnomeSetting(std::u16string_view text) {
  GnomeSetting setting;
  SwitchOnce(setting, text);
}

}  // namespace tovik
