// Xfce's shortcut store: xfconf's channel xfce4-keyboard-shortcuts, through the running
// xfconfd on the session bus. A command's shortcut is the string property
// /commands/custom/<accelerator>, its value the command; xfsettingsd grabs it as it
// appears. The window manager's own keys (/xfwm4/custom/...) share the channel, so they
// count as conflicts too. Xfce writes the modifiers in its own order ("<Primary><Shift>
// <Alt>"): keys are compared parsed.
//
// Where /commands/custom/override is not true, xfsettingsd takes the custom commands for
// an untouched copy of the defaults and, at its next start, replaces them with
// /commands/default: Xfce's own dialog copies the defaults to /commands/custom and sets
// override before its first change, and so does tovik. Properties are set one at a time,
// each read back; where one fails, those set before it are put back.
#include <optional>
#include <string>
#include <vector>

#include "linux/deadline.h"
#include "linux/peers/dbus.h"
#include "linux/peers/xfconf.h"
#include "linux/session.h"
#include "linux/keys/shortcuts.h"

namespace tovik {
namespace {

constexpr char kShortcutsChannel[] = "xfce4-keyboard-shortcuts";
constexpr char kCommands[] = "/commands/custom/";
constexpr char kDefaults[] = "/commands/default/";
constexpr char kWindowManager[] = "/xfwm4/custom/";
constexpr char kOverride[] = "/commands/custom/override";

class XfconfShortcuts final : public ShortcutStore {
 public:
  XfconfShortcuts() : xfconf_("xfconf", kXfconfService) { Awaiting("xfconf"); }

  const char* Name() override { return N_("Xfce's keyboard shortcuts"); }

  std::vector<StoredShortcut> Read() override {
    std::vector<StoredShortcut> shortcuts;
    // A key that holds anything counts: a value of another type too, as what it runs
    // cannot be told.
    const auto add = [&](const char* base, const std::string& property, GVariant* value, const std::string& prefix) {
      const std::string key = property.substr(std::char_traits<char>::length(base));
      if (xfconf_.is_of_type(value, G_VARIANT_TYPE_STRING)) {
        const std::string command = xfconf_.get_string(value, nullptr);
        shortcuts.push_back({property, prefix + command, command, {key}});
      } else {
        shortcuts.push_back({property, property, _("a setting of another type"), {key}});
      }
    };
    ForEachProperty(kCommands, [&](const std::string& property, GVariant* value) {
      if (property == kOverride) {
        overridden_ = xfconf_.is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && xfconf_.get_boolean(value);
      } else {
        add(kCommands, property, value, "");
      }
    });
    if (!overridden_) {
      // These become the custom commands before tovik's are added.
      ForEachProperty(kDefaults, [&](const std::string& property, GVariant* value) {
        add(kDefaults, property, value, "");
      });
    }
    ForEachProperty(kWindowManager, [&](const std::string& property, GVariant* value) {
      add(kWindowManager, property, value, "the window manager's ");
    });
    return shortcuts;
  }

  void Add(const std::vector<const Hotkey*>& hotkeys, const std::vector<std::string>& commands) override {
    std::vector<Change> changes;
    if (!overridden_) {
      ForEachProperty(kDefaults, [&](const std::string& property, GVariant* value) {
        const std::string custom = kCommands + property.substr(sizeof(kDefaults) - 1);
        changes.push_back({custom, Owned(value), Current(custom)});
      });
      changes.push_back({kOverride, Owned(xfconf_.variant_new("b", TRUE)), Current(kOverride)});
    }
    for (std::size_t i = 0; i < hotkeys.size(); ++i) {
      const std::string property = kCommands + GtkAccelerator(*hotkeys[i], "<Primary>");
      changes.push_back({property, Owned(xfconf_.variant_new("s", commands[i].c_str())), std::nullopt});
    }
    Apply(changes);
  }

  void Remove(const std::vector<StoredShortcut>& shortcuts) override {
    std::vector<Change> changes;
    for (const StoredShortcut& shortcut : shortcuts) {
      changes.push_back({shortcut.id, std::nullopt, Owned(xfconf_.variant_new("s", shortcut.command.c_str()))});
    }
    Apply(changes);
  }

 private:
  // A value held by tovik; xfconf's call takes its own reference.
  using Value = std::optional<GVariant*>;  // nullopt: no such property
  struct Change {
    std::string property;
    Value wanted;
    Value before;
  };

  GVariant* Owned(GVariant* value) { return value_ref_sink_(value); }

  // The property as xfconf has it now, or none.
  Value Current(const std::string& property) {
    std::string ignored;
    GVariant* reply = xfconf_.TryCall(kXfconfPath, kXfconfInterface, "GetProperty",
                                      xfconf_.variant_new("(ss)", kShortcutsChannel, property.c_str()), "(v)", "",
                                      &ignored);
    if (!reply) return std::nullopt;
    GVariant* value = nullptr;
    xfconf_.variant_get(reply, "(v)", &value);
    xfconf_.variant_unref(reply);
    return value;
  }

  // Calls `each` with every property under `base` (ending in '/') and its value.
  template <typename Each>
  void ForEachProperty(const char* base, Each each) {
    const std::string under(base, std::char_traits<char>::length(base) - 1);
    std::string failure;
    GVariant* reply = xfconf_.TryCall(kXfconfPath, kXfconfInterface, "GetAllProperties",
                                      xfconf_.variant_new("(ss)", kShortcutsChannel, under.c_str()), "(a{sv})",
                                      N_("xfconf does not list the keyboard shortcuts"), &failure);
    if (!reply) {
      // A channel or folder that does not exist yet holds no properties.
      if (failure.find("does not exist") != std::string::npos || failure.find("Could not find") != std::string::npos) {
        return;
      }
      Fail(failure);
    }
    GVariant* properties = xfconf_.child_value(reply, 0);
    for (gsize i = 0, count = xfconf_.n_children(properties); i < count; ++i) {
      GVariant* entry = xfconf_.child_value(properties, i);
      const gchar* property = nullptr;
      GVariant* value = nullptr;
      xfconf_.variant_get(entry, "{&sv}", &property, &value);
      if (std::string_view(property).substr(0, under.size() + 1) == base) each(property, value);
      xfconf_.variant_unref(value);
      xfconf_.variant_unref(entry);
    }
    xfconf_.variant_unref(properties);
    xfconf_.variant_unref(reply);
  }

  // Sets the property to `value`, or resets it where there is none, and reads it back.
  bool Set(const std::string& property, const Value& value, std::string* failure) {
    GVariant* reply =
        value ? xfconf_.TryCall(kXfconfPath, kXfconfInterface, "SetProperty",
                                xfconf_.variant_new("(ssv)", kShortcutsChannel, property.c_str(), *value), "()",
                                N_("xfconf refused the shortcut"), failure)
              : xfconf_.TryCall(kXfconfPath, kXfconfInterface, "ResetProperty",
                                xfconf_.variant_new("(ssb)", kShortcutsChannel, property.c_str(), FALSE), "()",
                                N_("xfconf did not remove the shortcut"), failure);
    if (!reply) return false;
    xfconf_.variant_unref(reply);
    const Value now = Current(property);
    const bool kept = value ? now && variant_equal_(*now, *value) : !now;
    if (now) xfconf_.variant_unref(*now);
    if (!kept) *failure = Say("xfconf did not keep %s %s", kShortcutsChannel, property.c_str());
    return kept;
  }

  void Apply(const std::vector<Change>& changes) {
    Awaiting("xfconf", _("the keyboard shortcuts may be changed in part"));
    ChangeEach(
        changes.size(), [&](std::size_t i, std::string* failure) { return Set(changes[i].property, changes[i].wanted, failure); },
        [&](std::size_t i) {
          std::string ignored;
          return Set(changes[i].property, changes[i].before, &ignored);
        },
        /*put_back_failed=*/true, N_("shortcuts"));
  }

  BusPeer xfconf_;
  bool overridden_ = false;
  decltype(&g_variant_ref_sink) value_ref_sink_ = Look<decltype(&g_variant_ref_sink)>("g_variant_ref_sink");
  decltype(&g_variant_equal) variant_equal_ = Look<decltype(&g_variant_equal)>("g_variant_equal");

  template <typename Function>
  static Function Look(const char* name) {
    Function function;
    LookUpGio(name, "xfconf", &function);
    return function;
  }
};

}  // namespace

KeysReport BindXfceKeys(bool bind, const std::string& program) {
  XfconfShortcuts store;
  return bind ? BindKeys(store, program) : UnbindKeys(store, program);
}

}  // namespace tovik
