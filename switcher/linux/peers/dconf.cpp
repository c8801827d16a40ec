/*
 * Binds the GIO functions DconfStore needs when it is built, then makes sure GSettings' default
 * backend is dconf's, and fails otherwise. Reads and writability checks call that backend's class
 * directly, so values come from the same store the desktop reads. Schema lookups go through the
 * default schema source, and each function unrefs the schema it looked up. Writes bypass the
 * backend: Change serialises one a{smv} change set and calls dconf's writer synchronously on
 * tovik's own bus connection. List loads dconf's client library on its first call.
 */
#include "linux/peers/dconf.h"

#include <dlfcn.h>

// The backend's own header, for the settings backend and its class.
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gsettingsbackend.h>
// dconf's client library, for the one thing GSettings cannot do: list a folder.
#include <dconf.h>

#include "linux/deadline.h"
#include "linux/peers/dbus.h"
#include "linux/session.h"

namespace tovik {
namespace {

// The settings backend that is the desktops' store. GSettings falls back to others where
// dconf's module is missing or GSETTINGS_BACKEND names another, which save nowhere the
// desktop reads.
constexpr char kDconfBackend[] = "DConfSettingsBackend";
// The bus name, object path and interface of dconf-service's writer for the user database, which
// Change calls with its serialised change set.
constexpr char kWriterService[] = "ca.desrt.dconf";
constexpr char kWriterPath[] = "/ca/desrt/dconf/Writer/user";
constexpr char kWriterInterface[] = "ca.desrt.dconf.Writer";
// Opened by name, and only when List is first called.
constexpr char kDconfLibrary[] = "libdconf.so.1";

// backend_class_ is stored as void* because the header does not include GIO's backend header; this
// casts it back so that read and get_writable can be reached.
GSettingsBackendClass* ClassOf(void* backend_class) { return static_cast<GSettingsBackendClass*>(backend_class); }

}  // namespace

// LookUpGio fails in one line where a symbol is missing, so once these lookups are done every
// function pointer member is set.
DconfStore::DconfStore(const char* purpose) : purpose_(purpose) {
  decltype(&g_settings_backend_get_default) backend_get_default;
  decltype(&g_type_name_from_instance) type_name_from_instance;
  LookUpGio("g_settings_backend_get_default", purpose, &backend_get_default);
  LookUpGio("g_type_name_from_instance", purpose, &type_name_from_instance);
  LookUpGio("g_settings_schema_source_get_default", purpose, &schema_source_get_default_);
  LookUpGio("g_settings_schema_source_lookup", purpose, &schema_source_lookup_);
  LookUpGio("g_settings_schema_get_path", purpose, &schema_get_path_);
  LookUpGio("g_settings_schema_has_key", purpose, &schema_has_key_);
  LookUpGio("g_settings_schema_get_key", purpose, &schema_get_key_);
  LookUpGio("g_settings_schema_key_get_default_value", purpose, &key_get_default_value_);
  LookUpGio("g_settings_schema_key_unref", purpose, &key_unref_);
  LookUpGio("g_settings_schema_unref", purpose, &schema_unref_);
  LookUpGio("g_variant_builder_init", purpose, &builder_init_);
  LookUpGio("g_variant_builder_add", purpose, &builder_add_);
  LookUpGio("g_variant_builder_end", purpose, &builder_end_);
  LookUpGio("g_variant_new_from_data", purpose, &new_from_data_);
  LookUpGio("g_variant_get_data", purpose, &get_data_);
  LookUpGio("g_variant_get_size", purpose, &get_size_);
  LookUpGio("g_variant_new", purpose, &variant_new_);
  LookUpGio("g_variant_ref_sink", purpose, &ref_sink_);
  LookUpGio("g_dbus_connection_call_sync", purpose, &call_sync_);
  LookUpGio("g_variant_is_of_type", purpose, &is_of_type);
  LookUpGio("g_variant_get_boolean", purpose, &get_boolean);
  LookUpGio("g_variant_get_string", purpose, &get_string);
  LookUpGio("g_variant_get_strv", purpose, &get_strv);
  LookUpGio("g_variant_new_boolean", purpose, &new_boolean);
  LookUpGio("g_variant_new_string", purpose, &new_string_);
  LookUpGio("g_variant_new_strv", purpose, &new_strv_);
  LookUpGio("g_utf8_validate", purpose, &utf8_validate_);
  LookUpGio("g_variant_unref", purpose, &variant_unref);
  LookUpGio("g_free", purpose, &free);

  // Loading GSettings' modules may connect to the session bus (they do in Debian sid).
  Awaiting(Say("the D-Bus session bus at %s", SessionBusAddress()));
  // A null backend gets the name "no backend", which fails the check below, so g_class is read
  // only from a backend whose type name matched.
  backend_ = backend_get_default();
  const char* kind = backend_ ? type_name_from_instance(reinterpret_cast<GTypeInstance*>(backend_)) : nullptr;
  const std::string backend_name = kind ? kind : _("no backend");
  // This compares the runtime GType name as a string, so any backend other than dconf's is
  // refused.
  if (backend_name != kDconfBackend) {
    Fail("GSettings would keep %s in %s, not in dconf: a change would not be saved", _(purpose), backend_name.c_str());
  }
  // read and get_writable are virtual members of this class; Read and Writable call them directly
  // rather than going through GSettings objects.
  backend_class_ = reinterpret_cast<GTypeInstance*>(backend_)->g_class;
}

// Passing TRUE searches parent sources too. The result is a new reference or null, and a null
// default source also gives null. Callers unref what they get.
GSettingsSchema* DconfStore::LookUpSchema(const char* schema) {
  GSettingsSchemaSource* source = schema_source_get_default_();
  return source ? schema_source_lookup_(source, schema, TRUE) : nullptr;
}

bool DconfStore::HasSchema(const char* schema, const char* key) {
  GSettingsSchema* found = LookUpSchema(schema);
  const bool has = found && (!key || schema_has_key_(found, key));
  if (found) schema_unref_(found);
  return has;
}

// A relocatable schema has no path, so it fails here too. The path is copied before the unref
// because the returned string belongs to the schema.
std::string DconfStore::SchemaPath(const char* schema, const char* key) {
  GSettingsSchema* found = LookUpSchema(schema);
  if (!found || !schema_has_key_(found, key) || !schema_get_path_(found)) {
    if (found) schema_unref_(found);
    Fail("the GSettings schema %s with the key %s is not installed", schema, key);
  }
  std::string path = schema_get_path_(found);
  schema_unref_(found);
  return path;
}

// The caller owns the returned default value and must unref it.
GVariant* DconfStore::SchemaDefault(const char* schema, const char* key) {
  GSettingsSchema* found = LookUpSchema(schema);
  if (!found || !schema_has_key_(found, key)) {
    if (found) schema_unref_(found);
    Fail("the GSettings schema %s with the key %s is not installed", schema, key);
  }
  GSettingsSchemaKey* schema_key = schema_get_key_(found, key);
  GVariant* value = key_get_default_value_(schema_key);
  key_unref_(schema_key);
  schema_unref_(found);
  return value;
}

// A GVariantType is its type string in memory, so a plain string such as "as" can be cast to one.
// FALSE asks for the user's value, not the default. A value of another type is dropped, so unset
// and mistyped keys both read as null.
GVariant* DconfStore::Read(const std::string& path, const char* type) {
  const GVariantType* wanted = reinterpret_cast<const GVariantType*>(type);
  GVariant* value = ClassOf(backend_class_)->read(backend_, path.c_str(), wanted, FALSE);
  if (value && !is_of_type(value, wanted)) {
    variant_unref(value);
    return nullptr;
  }
  return value;
}

GVariant* DconfStore::NewString(const std::string& text) {
  // Also rejects embedded NULs: "a\0b" has size 3, but c_str would pass only "a", so the string is
  // refused rather than truncated.
  if (!utf8_validate_(text.data(), static_cast<gssize>(text.size()), nullptr) || text.find('\0') != std::string::npos) {
    Fail("%s cannot hold \"%s\": it is not UTF-8 text; nothing was changed", _(purpose_), text.c_str());
  }
  return new_string_(text.c_str());
}

GVariant* DconfStore::NewStrv(const std::vector<std::string>& texts) {
  std::vector<const gchar*> each;
  for (const std::string& text : texts) {
    // Builds each string only to check it, then sinks and unrefs it at once. The pointers in each
    // point into texts, which outlives the call.
    variant_unref(ref_sink_(NewString(text)));  // checks it
    each.push_back(text.c_str());
  }
  return new_strv_(each.data(), static_cast<gssize>(each.size()));
}

bool DconfStore::HoldsStrv(GVariant* value, const std::vector<std::string>& texts) {
  // A null or non-"as" value holds nothing. get_strv returns an array that borrows its strings, so
  // only the array is freed. The comparison depends on order: {"a","b"} does not equal {"b","a"}.
  if (!value || !is_of_type(value, reinterpret_cast<const GVariantType*>("as"))) return false;
  const gchar** each = get_strv(value, nullptr);
  std::vector<std::string> held;
  for (const gchar** text = each; text && *text; ++text) held.emplace_back(*text);
  free(each);
  return held == texts;
}

bool DconfStore::Writable(const std::string& path) {
  return ClassOf(backend_class_)->get_writable(backend_, path.c_str());
}

std::vector<std::string> DconfStore::List(const std::string& folder) {
  // Static, so dlopen runs once per process; a failed load stays null and every call then fails.
  // RTLD_LOCAL keeps dconf's symbols out of the global namespace.
  static void* const library = dlopen(kDconfLibrary, RTLD_NOW | RTLD_LOCAL);
  if (!library) Fail("cannot load dconf's library to list %s: %s", folder.c_str(), dlerror());
  auto client_new = reinterpret_cast<decltype(&dconf_client_new)>(dlsym(library, "dconf_client_new"));
  auto client_list = reinterpret_cast<decltype(&dconf_client_list)>(dlsym(library, "dconf_client_list"));
  decltype(&g_object_unref) object_unref;
  decltype(&g_strfreev) strfreev;
  LookUpGio("g_object_unref", purpose_, &object_unref);
  LookUpGio("g_strfreev", purpose_, &strfreev);
  if (!client_new || !client_list) Fail("%s lacks the functions that list a folder", kDconfLibrary);

  // A client is created for each call and released before returning. A null list yields an empty
  // vector.
  DConfClient* client = client_new();
  gint length = 0;
  gchar** names = client_list(client, folder.c_str(), &length);
  std::vector<std::string> listed;
  for (gint i = 0; names && i < length; ++i) listed.emplace_back(names[i]);
  strfreev(names);
  object_unref(client);
  return listed;
}

void DconfStore::Change(const std::vector<std::pair<std::string, GVariant*>>& changes, const std::string& what) {
  // Checks every path before writing anything, so a refused path leaves all keys unchanged.
  for (const auto& [path, value] : changes) {
    if (!Writable(path)) Fail("cannot change %s: %s is not writable", what.c_str(), path.c_str());
  }
  GDBusConnection* bus = ConnectToSessionBus(purpose_);

  // dconf's writer takes a change set, a{smv}, as its serialised bytes.
  GVariantBuilder builder;
  builder_init_(&builder, reinterpret_cast<const GVariantType*>("a{smv}"));
  // With mv, a null value becomes Nothing, which resets the key; floating values are consumed
  // here.
  for (const auto& [path, value] : changes) builder_add_(&builder, "{smv}", path.c_str(), value);
  // bytes is built without copying (trusted, no notify) and borrows change's memory, so change is
  // unreffed only after the call returns.
  GVariant* change = ref_sink_(builder_end_(&builder));
  GVariant* bytes =
      new_from_data_(G_VARIANT_TYPE_BYTESTRING, get_data_(change), get_size_(change), TRUE, nullptr, nullptr);
  Awaiting(Say("%s store (dconf, on the session bus at %s)", _(purpose_), SessionBusAddress()),
           _("the change may yet be saved when it does"));
  GError* error = nullptr;
  // The timeout is in milliseconds. The floating bytes are consumed by the "(@ay)" tuple.
  GVariant* reply = call_sync_(bus, kWriterService, kWriterPath, kWriterInterface, "Change",
                               variant_new_("(@ay)", bytes), reinterpret_cast<const GVariantType*>("(s)"),
                               G_DBUS_CALL_FLAGS_NONE, kDeadlineSeconds * 1000, nullptr, &error);
  variant_unref(change);
  // MessageOf supplies a word where error stayed null.
  if (!reply) Fail("the settings store did not take %s: %s", what.c_str(), MessageOf(error));
  variant_unref(reply);
}

}  // namespace tovik
