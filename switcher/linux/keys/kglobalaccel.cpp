// KDE Plasma's shortcut store: kglobalaccel, on the session bus, which grabs the keys
// and keeps them in kglobalshortcutsrc. A launcher's keys are its desktop file's
// X-KDE-Shortcuts, on the entry (the action KDE calls _launch) and on each of its
// actions: tovik writes its desktop file, running this program, into the user's
// kglobalaccel folder ($XDG_DATA_HOME/kglobalaccel/<id>.desktop, which comes before the
// package's own), and registers it as a component; registering and unregistering the
// component's nameless action loads every action's keys at once and leaves no action
// behind; an action whose keys were emptied gets its key again. A launcher already in the
// user's folder (the user's own, an older install's) keeps every line of its own: only the
// missing keys, their actions and Exec lines are set in it, and what it held before is kept
// in tovik's state folder ($XDG_STATE_HOME/tovik/kde-launcher.desktop), written with it, all
// or nothing. Where registering fails, the launcher is put back as it was. Removal puts a
// launcher that was there before back as it was, and deletes one that tovik made (that
// holds what tovik writes for a new one, byte for byte); any other stays.
// The launcher's keys are what makes them last: Plasma 6's kglobalacceld saves only keys
// that differ from a launcher's, and at its start loads no launcher marked NoDisplay.
// Where another launcher of the component stays (the package's, in /usr/share), kglobalaccel
// would load its keys again at its next start: removal then empties the three actions'
// keys, as KDE's settings do when a user clears a shortcut, which kglobalaccel saves as
// "none" and keeps over the launcher's keys. Where none stays, it clears the component
// (Component.cleanUp), which nothing brings back. An action without keys is not bound.
//
// kglobalaccel runs a launcher's actions from the file it finds for the component when it
// loads it: the first kglobalaccel/<id>.desktop of $XDG_DATA_HOME and $XDG_DATA_DIRS, else
// applications/<id>.desktop. Where that is another launcher than tovik's own (the
// package's, an older install's), the component's keys run what that file says, not this
// program. kglobalaccel splits Exec as KDE's shell rules do, which keep a backslash before
// '$' and '`' and do not undo "%%": a path holding any of '%', '$', '`', '\', '"' or a
// byte that is not UTF-8 is refused before anything is registered.
//
// Any call makes the bus start kglobalaccel, which then grabs keys of its own: tovik
// calls it only on KDE, and never so that the bus starts it.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "linux/peers/config_file.h"
#include "linux/deadline.h"
#include "linux/peers/dbus.h"
#include "linux/peers/desktop_file.h"
#include "linux/session.h"
#include "linux/keys/shortcuts.h"

namespace tovik {
namespace {

constexpr char kKglobalaccelService[] = "org.kde.kglobalaccel";
constexpr char kKglobalaccelPath[] = "/kglobalaccel";
constexpr char kKglobalaccelInterface[] = "org.kde.KGlobalAccel";
constexpr char kComponentInterface[] = "org.kde.kglobalaccel.Component";
constexpr char kComponent[] = TOVIK_APP_ID ".desktop";

// Qt's key codes, as kglobalaccel takes keys: the key with the modifiers' bits.
constexpr int kQtShift = 0x02000000, kQtControl = 0x04000000, kQtAlt = 0x08000000;
constexpr int kQtF1 = 0x01000030;

int QtKey(const Hotkey& hotkey) { return kQtShift | kQtControl | kQtAlt | (kQtF1 + std::atoi(hotkey.key + 1) - 1); }

class KglobalaccelShortcuts final : public ShortcutStore {
 public:
  explicit KglobalaccelShortcuts(const std::string& program)
      : program_(program),
        file_(DataHome(N_("KDE's launcher of tovik")) + "/kglobalaccel/" + kComponent),
        record_(StateHome(N_("KDE's launcher of tovik")) + "/tovik/kde-launcher.desktop"),
        kde_("kglobalaccel", kKglobalaccelService, false) {
    Awaiting("kglobalaccel");
    // The launcher kglobalaccel runs the component's actions from, where it is not tovik's.
    std::vector<std::string> candidates = {file_};
    for (const std::string& folder : SearchFolders("XDG_DATA_DIRS", "/usr/local/share:/usr/share")) {
      candidates.push_back(folder + "/kglobalaccel/" + kComponent);
    }
    for (const std::string& folder : SearchFolders("XDG_DATA_DIRS", "/usr/local/share:/usr/share")) {
      candidates.push_back(folder + "/applications/" + kComponent);
    }
    bool first = true;
    for (const std::string& candidate : candidates) {
      if (const std::optional<std::string> text = ReadConfigFile(candidate)) {
        if (candidate == file_) own_launcher_ = text;
        else launcher_stays_ = true;
        if (first) {
          const std::string exec = DesktopFileValue(*text, "Desktop Entry", "Exec").value_or("");
          if (!RunsThisProgram(exec)) other_launcher_ = candidate + " (Exec=" + exec + ")";
          first = false;
        }
      }
    }
  }

  // Refuses a path that kglobalaccel would not run as it is.
  void CheckPath() const {
    decltype(&g_utf8_validate) utf8_validate;
    LookUpGio("g_utf8_validate", "kglobalaccel", &utf8_validate);
    const bool utf8 = utf8_validate(program_.data(), static_cast<gssize>(program_.size()), nullptr);
    if (!utf8 || program_.find_first_of("%$`\\\"") != std::string::npos ||
        std::any_of(program_.begin(), program_.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
      Fail("KDE's global shortcuts cannot run a program at %s (a '%%', '$', '`' or '\"', a backslash, a control "
           "character or text that is not UTF-8 in its path); nothing was changed",
           program_.c_str());
    }
  }

  const char* Name() override { return N_("KDE's global shortcuts"); }

  std::vector<StoredShortcut> Read() override {
    std::vector<StoredShortcut> shortcuts;
    for (const Hotkey& hotkey : kHotkeys) {
      GVariant* reply = kde_.Call(kKglobalaccelPath, kKglobalaccelInterface, "getGlobalShortcutsByKey",
                                  kde_.variant_new("(i)", QtKey(hotkey)), "(a(ssssssaiai))",
                                  N_("kglobalaccel does not say what a key is bound to"));
      GVariant* infos = kde_.child_value(reply, 0);
      for (gsize i = 0, count = kde_.n_children(infos); i < count; ++i) {
        const gchar *action, *action_name, *component, *component_name, *context, *context_name;
        GVariant *keys, *defaults;
        kde_.variant_get(kde_.child_value(infos, i), "(&s&s&s&s&s&s@ai@ai)", &action, &action_name, &component,
                         &component_name, &context, &context_name, &keys, &defaults);
        StoredShortcut shortcut{std::string(component) + "/" + action, std::string(component_name) + ": " + action_name,
                                std::string(component) + " " + action, {GtkAccelerator(hotkey)}};
        if (std::strcmp(component, kComponent) == 0) shortcut.command = CommandOf(action);
        shortcuts.push_back(std::move(shortcut));
      }
    }
    // tovik's own, on whatever keys the user gave them: where the component is not known,
    // kglobalaccel answers with an error.
    std::string absent;
    if (GVariant* reply = kde_.TryCall(kKglobalaccelPath, kKglobalaccelInterface, "getComponent",
                                       kde_.variant_new("(s)", kComponent), "(o)", "", &absent)) {
      const gchar* path = nullptr;
      kde_.variant_get(reply, "(&o)", &path);
      component_path_ = path;
      GVariant* names = kde_.Call(path, kComponentInterface, "shortcutNames", kde_.variant_new("(s)", "default"),
                                  "(as)", N_("kglobalaccel does not list tovik's shortcuts"));
      const gchar** each = kde_.variant_get_strv(kde_.child_value(names, 0), nullptr);
      for (const gchar** action = each; action && *action; ++action) {
        if (!HasKeys(*action)) continue;
        const std::string id = std::string(kComponent) + "/" + *action;
        bool known = false;  // already found on its key
        for (const StoredShortcut& shortcut : shortcuts) known = known || shortcut.id == id;
        if (!known && !CommandOf(*action).empty()) shortcuts.push_back({id, "Tovik", CommandOf(*action), {}});
      }
      kde_.free(each);
    }
    return shortcuts;
  }

  void Add(const std::vector<const Hotkey*>& missing, const std::vector<std::string>&) override {
    CheckPath();
    if (!component_path_.empty() && !other_launcher_.empty()) {
      Fail("kglobalaccel runs tovik's keys from %s, not this program: remove that launcher's keys in KDE's settings "
           "first; nothing was changed",
           other_launcher_.c_str());
    }
    const bool known = !component_path_.empty();
    // The launcher carries all three keys: kglobalaccel keeps those it already has as the
    // user set them, and adds the others. A launcher already in the user's folder (the
    // user's own, or an older one) keeps every other byte.
    const std::optional<std::string>& before = own_launcher_;
    const std::string launcher = before ? WithKeys(*before, missing) : NewLauncher();
    // What a launcher that tovik did not make held, kept for --unbind-keys (the first such,
    // where one is kept already).
    const std::optional<std::string> record = ReadConfigFile(record_);
    const bool keep = before && launcher != before && *before != NewLauncher() && !record;
    std::vector<ConfigFileChange> changes;
    if (launcher != before) changes.push_back({file_, before, launcher});
    if (keep) changes.push_back({record_, std::nullopt, *before});
    std::string failure;
    if (!changes.empty() && !ReplaceConfigFiles(changes, "tovik's launcher for KDE", &failure)) Fail(failure);
    other_launcher_.clear();  // the user's folder comes first
    Awaiting("kglobalaccel", Say("tovik's launcher %s is written, and its keys may be registered", file_.c_str()));
    GVariant* action = kde_.variant_new("(^as)", ActionId("", "").data());
    // Their replies differ between versions (KDE 6's unRegister answers with a boolean): any
    // reply will do.
    GVariant* reply = kde_.TryCall(kKglobalaccelPath, kKglobalaccelInterface, "doRegister", action, nullptr,
                                   N_("kglobalaccel refused tovik's launcher"), &failure);
    if (reply) {
      kde_.variant_unref(reply);
      reply = kde_.TryCall(kKglobalaccelPath, kKglobalaccelInterface, "unRegister",
                           kde_.variant_new("(^as)", ActionId("", "").data()), nullptr,
                           N_("kglobalaccel refused tovik's launcher"), &failure);
    }
    std::vector<const Hotkey*> given;  // the keys set, to be emptied again on a failure
    if (reply) {
      kde_.variant_unref(reply);
      // Keys emptied by an earlier --unbind-keys stay empty through a registration.
      for (const Hotkey* hotkey : missing) {
        if (!SetKeys(*hotkey, true, &failure)) break;
        given.push_back(hotkey);
      }
      if (failure.empty() && HasAll()) return;
      if (failure.empty()) failure = Say("kglobalaccel did not take the keys of tovik's launcher %s", file_.c_str());
    }
    // Everything as it was: the launcher, and the keys (a component kglobalaccel did not
    // know before is removed whole).
    std::string not_back;
    if (launcher != before && !(before ? ReplaceConfigFile(file_, launcher, *before, "tovik's launcher for KDE", &not_back)
                                       : RemoveConfigFile(file_, launcher, &not_back))) {
      Fail("%s; tovik's launcher %s could not be put back: %s", failure.c_str(), file_.c_str(), not_back.c_str());
    }
    if (keep && !RemoveConfigFile(record_, *before, &not_back)) {
      Fail("%s; %s could not be removed: %s", failure.c_str(), record_.c_str(), not_back.c_str());
    }
    if (!known) {
      CleanUp(false);
    } else {
      std::string ignored;
      for (const Hotkey* hotkey : given) SetKeys(*hotkey, false, &ignored);
    }
    Fail("%s; nothing was kept", failure.c_str());
  }

  void Remove(const std::vector<StoredShortcut>& own) override {
    if (!launcher_stays_) {
      CleanUp(true);
    } else {
      std::string failure;
      for (const StoredShortcut& shortcut : own) {
        for (const Hotkey& hotkey : kHotkeys) {
          if (shortcut.id == std::string(kComponent) + "/" + hotkey.kde_action && !SetKeys(hotkey, false, &failure)) {
            Fail(failure);
          }
        }
      }
    }
    RemoveLauncher();
  }

 private:
  // The launcher as it was before --bind-keys: put back where it was there, removed where
  // tovik made it, else left.
  void RemoveLauncher() {
    const std::optional<std::string> record = ReadConfigFile(record_);
    std::string failure;
    bool done = true;
    if (record) {
      if (own_launcher_ && *own_launcher_ != *record) {
        done = ReplaceConfigFile(file_, own_launcher_, *record, "tovik's launcher for KDE", &failure);
      }
      done = done && RemoveConfigFile(record_, *record, &failure);
    } else if (own_launcher_ && *own_launcher_ == NewLauncher()) {
      done = RemoveConfigFile(file_, *own_launcher_, &failure);
    }
    if (!done) Fail("removed tovik's shortcuts, but not from its launcher %s: %s", file_.c_str(), failure.c_str());
  }

  // Whether kglobalaccel now knows each of tovik's three actions.
  bool HasAll() {
    const std::vector<StoredShortcut> stored = Read();
    const BindingPlan plan = PlanBinding(stored, HotkeyCommands(program_));
    return std::find(plan.present.begin(), plan.present.end(), nullptr) == plan.present.end();
  }

  // The id kglobalaccel knows tovik's action `action` by: component, action, and their
  // names; the nameless action ("") stands for the whole component when registering.
  static std::vector<const gchar*> ActionId(const char* action, const char* name) {
    return {kComponent, action, "Tovik", name, nullptr};
  }

  // Whether tovik's action `action` has any key.
  bool HasKeys(const char* action) {
    const std::vector<const gchar*> id = ActionId(action, "");
    GVariant* reply = kde_.Call(kKglobalaccelPath, kKglobalaccelInterface, "shortcutKeys",
                                kde_.variant_new("(^as)", id.data()), "(a(ai))",
                                N_("kglobalaccel does not say which keys tovik's shortcuts have"));
    GVariant* keys = kde_.child_value(reply, 0);
    const bool any = kde_.n_children(keys) > 0;
    kde_.variant_unref(keys);
    kde_.variant_unref(reply);
    return any;
  }

  // Gives `hotkey`'s action its key, or empties its keys, as KDE's settings set another
  // program's shortcut (each key a sequence of up to four Qt key codes).
  bool SetKeys(const Hotkey& hotkey, bool bound, std::string* failure) {
    decltype(&g_variant_new_parsed) new_parsed;
    LookUpGio("g_variant_new_parsed", "kglobalaccel", &new_parsed);
    GVariant* keys = bound ? new_parsed("@a(ai) [([%i, 0, 0, 0],)]", QtKey(hotkey)) : new_parsed("@a(ai) []");
    const std::vector<const gchar*> id = ActionId(hotkey.kde_action, hotkey.name);
    GVariant* reply = kde_.TryCall(kKglobalaccelPath, kKglobalaccelInterface, "setForeignShortcutKeys",
                                   kde_.variant_new("(^as@a(ai))", id.data(), keys), nullptr,
                                   bound ? N_("kglobalaccel did not give tovik's shortcut its key")
                                         : N_("kglobalaccel did not empty the keys of tovik's shortcut"),
                                   failure);
    if (!reply) return false;
    kde_.variant_unref(reply);
    return true;
  }

  // The command of tovik's action `action`, or "" where it is none of the three: this
  // program's, or where another launcher is the component's, that one's.
  std::string CommandOf(const std::string& action) const {
    for (const Hotkey& hotkey : kHotkeys) {
      if (action != hotkey.kde_action) continue;
      if (!other_launcher_.empty()) {
        return *hotkey.argument ? Say("%s of %s", hotkey.argument, other_launcher_.c_str())
                                : Say("the flip of %s", other_launcher_.c_str());
      }
      return HotkeyCommand(program_, hotkey);
    }
    return "";
  }

  // Whether the program an Exec line starts (its first word, found on PATH where it names
  // no folder) is this program's file.
  bool RunsThisProgram(const std::string& exec) const {
    std::string word;
    if (!exec.empty() && exec.front() == '"') {
      for (std::size_t i = 1; i < exec.size() && exec[i] != '"'; ++i) {
        if (exec[i] == '\\' && i + 1 < exec.size()) ++i;
        word += exec[i];
      }
    } else {
      word = exec.substr(0, exec.find_first_of(" \t"));
    }
    return SameFile(FindProgram(word), program_);
  }

  // The launcher `text` (the user's own, or "" for a new one) running this program with the
  // keys of `missing`, every other byte as it was.
  std::string WithKeys(std::string text, const std::vector<const Hotkey*>& missing) const {
    const std::string exec = DesktopExecWord(program_);
    text = WithDesktopFileDefault(text, "Desktop Entry", "Type", "Application");
    text = WithDesktopFileDefault(text, "Desktop Entry", "Name", "Tovik");
    for (const Hotkey* hotkey : missing) {
      const bool entry = std::strcmp(hotkey->kde_action, "_launch") == 0;
      const std::string group = entry ? "Desktop Entry" : std::string("Desktop Action ") + hotkey->kde_action;
      if (!entry) {
        std::string list = DesktopFileValue(text, "Desktop Entry", "Actions").value_or("");
        if (!ListHolds(list, hotkey->kde_action)) {
          if (!list.empty() && list.back() != ';') list += ';';
          text = WithDesktopFileValue(text, "Desktop Entry", "Actions", list + hotkey->kde_action + ";");
        }
        text = WithDesktopFileDefault(text, group, "Name", hotkey->name);
      }
      text = WithDesktopFileValue(text, group, "Exec", exec + (*hotkey->argument ? std::string(" ") + hotkey->argument : ""));
      text = WithDesktopFileValue(text, group, "X-KDE-Shortcuts", ReadableKey(*hotkey));
    }
    return text;
  }

  // The launcher tovik writes where there is none: all three keys.
  std::string NewLauncher() const {
    std::vector<const Hotkey*> all;
    for (const Hotkey& hotkey : kHotkeys) all.push_back(&hotkey);
    return WithKeys("", all);
  }

  // Removes tovik's component from kglobalaccel; where not `surely`, as far as kglobalaccel
  // still answers (after a failure, which the line names).
  void CleanUp(bool surely) {
    std::string failure;
    if (component_path_.empty()) {
      GVariant* reply = kde_.TryCall(kKglobalaccelPath, kKglobalaccelInterface, "getComponent",
                                     kde_.variant_new("(s)", kComponent), "(o)", "", &failure);
      if (!reply) return;  // not known: nothing to remove
      const gchar* path = nullptr;
      kde_.variant_get(reply, "(&o)", &path);
      component_path_ = path;
      kde_.variant_unref(reply);
    }
    const char* what = N_("kglobalaccel did not remove tovik's shortcuts");
    if (surely) {
      kde_.variant_unref(kde_.Call(component_path_.c_str(), kComponentInterface, "cleanUp", nullptr, "(b)", what));
    } else if (GVariant* reply =
                   kde_.TryCall(component_path_.c_str(), kComponentInterface, "cleanUp", nullptr, "(b)", what, &failure)) {
      kde_.variant_unref(reply);
    }
  }

  std::string program_;
  std::string file_;
  std::string record_;  // what a launcher of the user's held before --bind-keys
  std::string other_launcher_;  // the component's launcher where not tovik's own, for messages
  bool launcher_stays_ = false;  // whether a launcher of the component is there besides file_
  std::optional<std::string> own_launcher_;  // file_ as read, where it is there
  BusPeer kde_;
  std::string component_path_;
};

}  // namespace

KeysReport BindKdeKeys(bool bind, const std::string& program) {
  KglobalaccelShortcuts store(program);
  return bind ? BindKeys(store, program) : UnbindKeys(store, program);
}

}  // namespace tovik
