// A desktop's GSettings keys in dconf, the store behind the D-Bus session bus that GNOME,
// MATE and Cinnamon keep their settings in: read as every program of the desktop reads
// them, through GSettings' dconf backend from dconf's database file, and written with one
// call to dconf's writer, dconf-service, on tovik's own connection to the bus. dconf's
// own client writes asynchronously, drops a failed write with a warning, and can report a
// value that never reached the store; the call returns once dconf-service has every value
// of the change in its database, all of them or none.
#ifndef TOVIK_SWITCHER_LINUX_PEERS_DCONF_H_
#define TOVIK_SWITCHER_LINUX_PEERS_DCONF_H_

#include <gio/gio.h>

#include <string>
#include <utility>
#include <vector>

namespace tovik {

class DconfStore {
 public:
  // Loads GIO; where GSettings would keep its keys elsewhere than in dconf (a backend that
  // saves nothing the desktop reads), fails in one line. `purpose` names the desktop's
  // settings in messages, untranslated (N_): "GNOME's settings"; it is translated where said.
  explicit DconfStore(const char* purpose);

  // Whether the schema `schema` is installed, with `key` where that is not null.
  bool HasSchema(const char* schema, const char* key = nullptr);
  // The dconf folder of the installed, fixed schema `schema` ("/org/gnome/.../"); fails in
  // one line where there is no such schema with `key`.
  std::string SchemaPath(const char* schema, const char* key);
  // The schema's default value of `key`, of the key's type.
  GVariant* SchemaDefault(const char* schema, const char* key);

  // The value at `path`, of `type`, or null where the store has none of that type: a value
  // of another type reads as unset, as GSettings reads it.
  GVariant* Read(const std::string& path, const char* type);
  // The names directly under the folder `folder` ("/org/mate/desktop/keybindings/"), each
  // folder's with a trailing slash.
  std::vector<std::string> List(const std::string& folder);
  bool Writable(const std::string& path);

  // One change of several keys, made at once: each path gets its value (floating values
  // are taken), or is reset where the value is null. Returns once dconf-service has it;
  // where it does not take it, fails in one line saying what was being changed (`what`).
  void Change(const std::vector<std::pair<std::string, GVariant*>>& changes, const std::string& what);

  // New floating string values for Change; where one is not UTF-8 text, which a GVariant
  // string cannot hold, fails in one line before anything is changed.
  GVariant* NewString(const std::string& text);
  GVariant* NewStrv(const std::vector<std::string>& texts);
  // Whether `value` (an "as") holds just `texts`.
  bool HoldsStrv(GVariant* value, const std::vector<std::string>& texts);

  // The GVariant functions that callers need.
  decltype(&g_variant_is_of_type) is_of_type;
  decltype(&g_variant_get_boolean) get_boolean;
  decltype(&g_variant_get_string) get_string;
  decltype(&g_variant_get_strv) get_strv;
  decltype(&g_variant_new_boolean) new_boolean;
  decltype(&g_variant_unref) variant_unref;
  decltype(&g_free) free;

 private:
  GSettingsSchema* LookUpSchema(const char* schema);

  const char* purpose_;
  GSettingsBackend* backend_ = nullptr;
  void* backend_class_ = nullptr;  // GSettingsBackendClass, from GIO's backend header
  decltype(&g_settings_schema_source_get_default) schema_source_get_default_;
  decltype(&g_settings_schema_source_lookup) schema_source_lookup_;
  decltype(&g_settings_schema_get_path) schema_get_path_;
  decltype(&g_settings_schema_has_key) schema_has_key_;
  decltype(&g_settings_schema_get_key) schema_get_key_;
  decltype(&g_settings_schema_key_get_default_value) key_get_default_value_;
  decltype(&g_settings_schema_key_unref) key_unref_;
  decltype(&g_settings_schema_unref) schema_unref_;
  decltype(&g_variant_builder_init) builder_init_;
  decltype(&g_variant_builder_add) builder_add_;
  decltype(&g_variant_builder_end) builder_end_;
  decltype(&g_variant_new_from_data) new_from_data_;
  decltype(&g_variant_get_data) get_data_;
  decltype(&g_variant_get_size) get_size_;
  decltype(&g_variant_new) variant_new_;
  decltype(&g_variant_ref_sink) ref_sink_;
  decltype(&g_dbus_connection_call_sync) call_sync_;
  decltype(&g_variant_new_string) new_string_;
  decltype(&g_variant_new_strv) new_strv_;
  decltype(&g_utf8_validate) utf8_validate_;
};

}  // namespace tovik

#endif  // TOVIK_SWITCHER_LINUX_PEERS_DCONF_H_
