// The shortcut stores of the desktops that keep their custom shortcuts as GSettings keys
// in dconf, each shortcut a folder of keys (its name, its command, its key):
//   GNOME: the folders listed, as full paths, in media-keys' custom-keybindings; grabbed
//     by gnome-shell for gsd-media-keys, at once when the list changes.
//   Cinnamon: the folders named in custom-list under custom-keybindings/, whose key is a
//     list of keys. Cinnamon unbinds only folders named custom<N> (and its settings panel
//     breaks on others), and reloads only when the list itself changes: each shortcut and
//     the list that names it are written in one change, so the list never names a folder
//     that is not there yet. "__dummy__" in the list is Cinnamon's own placeholder.
//   MATE: every folder under /org/mate/desktop/keybindings/. mate-settings-daemon stops
//     at start where such a folder exists without MATE's schema for it, so tovik writes
//     none where the schema is not installed.
// New shortcuts take the first free folder custom<N>, as the desktops' own panels do. A
// change (the folders and the list together) is one change of the store: all or nothing.
#include <set>
#include <string>
#include <vector>

#include "linux/peers/dconf.h"
#include "linux/session.h"
#include "linux/keys/shortcuts.h"

namespace tovik {
namespace {

struct Layout {
  const char* purpose;       // the desktop's settings, for messages about the store
  const char* name;          // the shortcuts, for messages
  const char* list_schema;   // the schema whose key lists the shortcuts; null: all folders count
  const char* list_key;
  bool list_holds_paths;     // the list names full paths, not folders under `folder`
  const char* entry_schema;  // the relocatable schema of one shortcut
  const char* folder;        // where new shortcuts go
  const char* command_key;
  bool keys_are_a_list;      // the key "binding" is a list of accelerators
};

constexpr Layout kGnome = {N_("GNOME's settings"),
                           N_("GNOME's custom shortcuts"),
                           "org.gnome.settings-daemon.plugins.media-keys",
                           "custom-keybindings",
                           true,
                           "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding",
                           "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/",
                           "command",
                           false};
constexpr Layout kCinnamon = {N_("Cinnamon's settings"),
                              N_("Cinnamon's custom shortcuts"),
                              "org.cinnamon.desktop.keybindings",
                              "custom-list",
                              false,
                              "org.cinnamon.desktop.keybindings.custom-keybinding",
                              "/org/cinnamon/desktop/keybindings/custom-keybindings/",
                              "command",
                              true};
constexpr Layout kMate = {N_("MATE's settings"),
                          N_("MATE's custom shortcuts"),
                          nullptr,
                          nullptr,
                          false,
                          "org.mate.control-center.keybinding",
                          "/org/mate/desktop/keybindings/",
                          "action",
                          false};

constexpr char kPlaceholder[] = "__dummy__";

class DconfShortcuts final : public ShortcutStore {
 public:
  explicit DconfShortcuts(const Layout& layout) : layout_(layout), store_(layout.purpose) {
    for (const char* key : {"name", layout_.command_key, "binding"}) {
      if (!store_.HasSchema(layout_.entry_schema, key)) {
        Fail("the GSettings schema %s with the key %s is not installed: %s would not read a shortcut",
             layout_.entry_schema, key, _(layout_.name));
      }
    }
    if (layout_.list_schema) list_path_ = store_.SchemaPath(layout_.list_schema, layout_.list_key) + layout_.list_key;
  }

  const char* Name() override { return layout_.name; }

  std::vector<StoredShortcut> Read() override {
    list_ = layout_.list_schema ? ReadList() : store_.List(layout_.folder);
    std::vector<StoredShortcut> shortcuts;
    for (const std::string& id : list_) {
      if (id.empty() || id == kPlaceholder || (!layout_.list_schema && id.back() != '/')) continue;
      const std::string folder = FolderOf(id);
      StoredShortcut shortcut{id, ReadString(folder + "name"), ReadString(folder + layout_.command_key), {}};
      if (layout_.keys_are_a_list) {
        if (GVariant* keys = store_.Read(folder + "binding", "as")) {
          const gchar** each = store_.get_strv(keys, nullptr);
          for (const gchar** key = each; key && *key; ++key) shortcut.accelerators.emplace_back(*key);
          store_.free(each);
          store_.variant_unref(keys);
        }
      } else {
        shortcut.accelerators.push_back(ReadString(folder + "binding"));
      }
      shortcuts.push_back(std::move(shortcut));
    }
    return shortcuts;
  }

  void Add(const std::vector<const Hotkey*>& hotkeys, const std::vector<std::string>& commands) override {
    // Names taken: those listed, and (where a list names them) folders left unlisted.
    std::set<std::string> taken(list_.begin(), list_.end());
    if (layout_.list_schema) {
      for (const std::string& name : store_.List(layout_.folder)) taken.insert(name);
    }
    std::vector<std::string> list = list_;
    std::vector<std::pair<std::string, GVariant*>> changes;
    int number = 0;
    for (std::size_t i = 0; i < hotkeys.size(); ++i) {
      std::string name;
      do {
        name = "custom" + std::to_string(number++);
      } while (taken.count(name) || taken.count(name + "/") || taken.count(layout_.folder + name + "/"));
      const std::string folder = std::string(layout_.folder) + name + "/";
      const std::string accelerator = GtkAccelerator(*hotkeys[i]);
      changes.emplace_back(folder + "name", store_.NewString(hotkeys[i]->name));
      changes.emplace_back(folder + layout_.command_key, store_.NewString(commands[i]));
      if (layout_.keys_are_a_list) {
        changes.emplace_back(folder + "binding", store_.NewStrv({accelerator}));
      } else {
        changes.emplace_back(folder + "binding", store_.NewString(accelerator));
      }
      list.push_back(layout_.list_holds_paths ? folder : name);
    }
    if (layout_.list_schema) changes.emplace_back(list_path_, store_.NewStrv(list));
    store_.Change(changes, Say("tovik's shortcuts in %s", _(layout_.name)));
    for (std::size_t i = 0; i < hotkeys.size(); ++i) {
      const std::string& id = list[list_.size() + i];
      if (ReadString(FolderOf(id) + layout_.command_key) != commands[i]) {
        Fail("the settings store did not keep tovik's shortcuts in %s", _(layout_.name));
      }
    }
  }

  void Remove(const std::vector<StoredShortcut>& shortcuts) override {
    std::set<std::string> removed;
    std::vector<std::pair<std::string, GVariant*>> changes;
    for (const StoredShortcut& shortcut : shortcuts) {
      removed.insert(shortcut.id);
      changes.emplace_back(FolderOf(shortcut.id), nullptr);
    }
    if (layout_.list_schema) {
      std::vector<std::string> list;
      for (const std::string& id : list_) {
        if (!removed.count(id)) list.push_back(id);
      }
      // A list that is back to the schema's default is reset, as it was before tovik set it.
      GVariant* fallback = store_.SchemaDefault(layout_.list_schema, layout_.list_key);
      const bool as_default = store_.HoldsStrv(fallback, list);
      store_.variant_unref(fallback);
      changes.emplace_back(list_path_, as_default ? nullptr : store_.NewStrv(list));
    }
    store_.Change(changes, Say("tovik's shortcuts in %s", _(layout_.name)));
  }

 private:
  std::string FolderOf(const std::string& id) const {
    if (layout_.list_holds_paths) return id;
    return std::string(layout_.folder) + id + (id.back() == '/' ? "" : "/");
  }

  std::string ReadString(const std::string& path) {
    GVariant* value = store_.Read(path, "s");
    if (!value) return "";
    std::string text = store_.get_string(value, nullptr);
    store_.variant_unref(value);
    return text;
  }

  // The list as the store has it, or as the schema gives it where the store has none.
  std::vector<std::string> ReadList() {
    GVariant* value = store_.Read(list_path_, "as");
    if (!value) value = store_.SchemaDefault(layout_.list_schema, layout_.list_key);
    std::vector<std::string> list;
    if (store_.is_of_type(value, reinterpret_cast<const GVariantType*>("as"))) {
      const gchar** each = store_.get_strv(value, nullptr);
      for (const gchar** id = each; id && *id; ++id) list.emplace_back(*id);
      store_.free(each);
    }
    store_.variant_unref(value);
    return list;
  }

  const Layout& layout_;
  DconfStore store_;
  std::string list_path_;
  std::vector<std::string> list_;  // as read: the store's own order, kept on every change
};

KeysReport Run(const Layout& layout, bool bind, const std::string& program) {
  DconfShortcuts store(layout);
  return bind ? BindKeys(store, program) : UnbindKeys(store, program);
}

}  // namespace

KeysReport BindGnomeKeys(bool bind, const std::string& program) { return Run(kGnome, bind, program); }
KeysReport BindCinnamonKeys(bool bind, const std::string& program) { return Run(kCinnamon, bind, program); }
KeysReport BindMateKeys(bool bind, const std::string& program) { return Run(kMate, bind, program); }

}  // namespace tovik
