// The switch over GNOME's own setting: the key left-handed of
// org.gnome.desktop.peripherals.mouse, kept by dconf behind the D-Bus session bus.
// GIO is loaded here at run time and nowhere else: on X11, loading it would cost as
// much as the whole switch.
#include <dlfcn.h>
#include <gio/gio.h>

#include "linux_session.h"

namespace tovik {
namespace {

constexpr char kGioLibrary[] = "libgio-2.0.so.0";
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

template <typename Function>
void Look(void* library, const char* name, Function* function) {
  *function = reinterpret_cast<Function>(dlsym(library, name));
  if (!*function) Fail("%s has no %s", kGioLibrary, name);
}

Gio LoadGio() {
  void* library = dlopen(kGioLibrary, RTLD_NOW | RTLD_LOCAL);
  if (!library) Fail("cannot load GIO for GNOME's settings: %s", dlerror());
  Gio gio;
  Look(library, "g_bus_get_sync", &gio.bus_get_sync);
  Look(library, "g_object_unref", &gio.object_unref);
  Look(library, "g_settings_schema_source_get_default", &gio.schema_source_get_default);
  Look(library, "g_settings_schema_source_lookup", &gio.schema_source_lookup);
  Look(library, "g_settings_schema_has_key", &gio.schema_has_key);
  Look(library, "g_settings_schema_unref", &gio.schema_unref);
  Look(library, "g_settings_new", &gio.settings_new);
  Look(library, "g_settings_get_boolean", &gio.get_boolean);
  Look(library, "g_settings_set_boolean", &gio.set_boolean);
  Look(library, "g_settings_sync", &gio.sync);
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
