/*
 * Does the store-independent work of --bind-keys and --unbind-keys: it builds the three commands,
 * reads the store, plans which hotkeys are already present or blocked, then has the store add or
 * remove shortcuts and writes the report lines. Accelerators from any store are compared by
 * reducing GTK modifier words to bit flags, so neither spelling nor order matters. BindKeys and
 * UnbindKeys each call Read before Add or Remove, so a store may keep what Read found for use in
 * those calls. The quoting helpers shape the program path for shell-split command lines and for
 * desktop Exec lines.
 */
#include "linux/keys/shortcuts.h"

namespace tovik {
namespace {

// GTK's modifier words, each as the one modifier it names.
enum Modifier : unsigned {
  // Each modifier is one bit so Parse can OR them together; kUnknown sits apart in the top bit, so
  // one unknown word marks the whole set.
  kShift = 1 << 0,
  kControl = 1 << 1,
  kAlt = 1 << 2,
  kSuper = 1 << 3,
  kHyper = 1 << 4,
  kMeta = 1 << 5,
  kRelease = 1 << 6,
  kUnknown = 1u << 31,
};

// Lowers ASCII only; other bytes, UTF-8 among them, compare exactly.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// Synonyms share one bit, so "Primary", "ctrl" and "CONTROL" all give kControl.
unsigned ModifierOf(std::string_view word) {
  static constexpr struct {
    const char* word;
    Modifier modifier;
  } kWords[] = {{"shift", kShift},     {"shft", kShift},   {"control", kControl}, {"ctrl", kControl},
                {"ctl", kControl},     {"primary", kControl}, {"alt", kAlt},      {"mod1", kAlt},
                {"super", kSuper},     {"mod4", kSuper},   {"hyper", kHyper},     {"meta", kMeta},
                {"release", kRelease}};
  for (const auto& known : kWords) {
    if (EqualsIgnoringCase(word, known.word)) return known.modifier;
  }
  return kUnknown;
}

// The modifiers and the key name of a GTK accelerator.
struct Parsed {
  unsigned modifiers = 0;
  std::string_view key;
};

Parsed Parse(std::string_view accelerator) {
  Parsed parsed;
  // Tracing "<Primary><Shift><Alt>F10" gives modifiers 2|1|4 = 7 and key "F10". An unclosed '<'
  // yields kUnknown, so that accelerator matches nothing.
  while (!accelerator.empty() && accelerator.front() == '<') {
    const std::size_t end = accelerator.find('>');
    if (end == std::string_view::npos) return {kUnknown, accelerator};
    parsed.modifiers |= ModifierOf(accelerator.substr(1, end - 1));
    accelerator.remove_prefix(end + 1);
  }
  parsed.key = accelerator;
  return parsed;
}

}  // namespace

std::vector<std::string> HotkeyCommands(const std::string& program) {
  std::vector<std::string> commands;
  for (const Hotkey& hotkey : kHotkeys) commands.push_back(HotkeyCommand(program, hotkey));
  return commands;
}

std::string ReadableKey(const Hotkey& hotkey) { return std::string("Ctrl+Alt+Shift+") + hotkey.key; }

std::string GtkAccelerator(const Hotkey& hotkey, std::string_view control) {
  return std::string(control) + "<Alt><Shift>" + hotkey.key;
}

bool SameAccelerator(std::string_view a, std::string_view b) {
  const Parsed first = Parse(a), second = Parse(b);
  // Both sides carrying the same unknown word still do not match.
  if ((first.modifiers | second.modifiers) & kUnknown) return false;
  // An empty key name never matches, so "<Control>" alone equals no accelerator.
  return first.modifiers == second.modifiers && !first.key.empty() && EqualsIgnoringCase(first.key, second.key);
}

std::string ShellWord(std::string_view word) {
  // Any character outside this set forces quoting; an empty word is quoted too and becomes ''.
  const bool plain = !word.empty() && word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                             "0123456789/._+-,:@%") == std::string_view::npos;
  if (plain) return std::string(word);
  std::string quoted = "'";
  for (const char c : word) {
    // Inside single quotes only the quote is special, so it closes, adds an escaped quote and
    // reopens: it's becomes 'it'\''s'.
    if (c == '\'') quoted += "'\\''";
    else quoted += c;
  }
  return quoted + "'";
}

std::string DesktopExecWord(std::string_view word) {
  // The Exec key's reserved characters, which only a quoted argument may hold.
  const bool plain = !word.empty() && word.find_first_of(" \t\n\"'\\><~|&;$*?#()`=%") == std::string_view::npos;
  std::string quoted = plain ? "" : "\"";
  for (const char c : word) {
    if (!plain && (c == '"' || c == '`' || c == '$' || c == '\\')) quoted += '\\';
    // '%' is doubled whether or not the word is quoted.
    if (c == '%') quoted += '%';
    quoted += c;
  }
  if (!plain) quoted += '"';
  // The key file's string escapes come on top.
  std::string escaped;
  // The backslashes added in the first pass are doubled here, so a '$' inside a quoted word is
  // written to the file as \\$.
  for (const char c : quoted) {
    if (c == '\\') escaped += "\\\\";
    else if (c == '\n') escaped += "\\n";
    else if (c == '\t') escaped += "\\t";
    else escaped += c;
  }
  return escaped;
}

std::string HotkeyCommand(const std::string& program, const Hotkey& hotkey) {
  std::string command = ShellWord(program);
  // The flip's empty argument adds nothing, leaving the bare program word.
  if (*hotkey.argument) command += std::string(" ") + hotkey.argument;
  return command;
}

BindingPlan PlanBinding(const std::vector<StoredShortcut>& stored, const std::vector<std::string>& commands) {
  BindingPlan plan;
  plan.present.assign(kHotkeyCount, nullptr);
  // The first shortcut in store order with a matching command wins. present points into `stored`,
  // so the plan is valid only while `stored` lives.
  for (std::size_t i = 0; i < kHotkeyCount; ++i) {
    for (const StoredShortcut& shortcut : stored) {
      if (shortcut.command == commands[i]) {
        plan.present[i] = &shortcut;
        break;
      }
    }
  }
  // Only hotkeys whose command is missing are checked, and the search stops at the first conflict.
  // A shortcut running any of the three commands never counts as a conflict, even when it sits on
  // another hotkey's key.
  for (std::size_t i = 0; i < kHotkeyCount && !plan.conflict; ++i) {
    if (plan.present[i]) continue;  // its key is the user's choice now, or still tovik's
    const std::string wanted = GtkAccelerator(kHotkeys[i]);
    for (const StoredShortcut& shortcut : stored) {
      bool on_key = false;
      for (const std::string& accelerator : shortcut.accelerators) on_key = on_key || SameAccelerator(accelerator, wanted);
      bool own = false;
      for (const std::string& command : commands) own = own || shortcut.command == command;
      if (on_key && !own) {
        plan.conflict = &shortcut;
        plan.conflict_key = &kHotkeys[i];
        break;
      }
    }
  }
  return plan;
}

std::vector<StoredShortcut> OwnShortcuts(const std::vector<StoredShortcut>& stored,
                                         const std::vector<std::string>& commands) {
  std::vector<StoredShortcut> own;
  for (const StoredShortcut& shortcut : stored) {
    for (const std::string& command : commands) {
      if (shortcut.command == command) {
        own.push_back(shortcut);
        break;
      }
    }
  }
  return own;
}

KeysReport BindKeys(ShortcutStore& store, const std::string& program) {
  const std::vector<std::string> commands = HotkeyCommands(program);
  const std::vector<StoredShortcut> stored = store.Read();
  const BindingPlan plan = PlanBinding(stored, commands);
  // Add is reached only after this conflict check.
  if (plan.conflict) {
    Fail("%s is already bound to \"%s\" (%s) in %s; nothing was changed", ReadableKey(*plan.conflict_key).c_str(),
         plan.conflict->name.c_str(), plan.conflict->command.c_str(), _(store.Name()));
  }
  std::vector<const Hotkey*> missing;
  std::vector<std::string> missing_commands;
  for (std::size_t i = 0; i < kHotkeyCount; ++i) {
    if (plan.present[i]) continue;
    missing.push_back(&kHotkeys[i]);
    missing_commands.push_back(commands[i]);
  }
  // Only the missing keys go to Add, in kHotkeys order with their matching commands. When all
  // three are present the store is not written and changed stays false.
  if (!missing.empty()) store.Add(missing, missing_commands);

  KeysReport report;
  report.changed = !missing.empty();
  std::string& lines = report.lines;
  for (std::size_t i = 0; i < kHotkeyCount; ++i) {
    if (plan.present[i]) {
      std::string keys;
      for (const std::string& accelerator : plan.present[i]->accelerators) {
        keys += (keys.empty() ? "" : ", ") + accelerator;
      }
      // A present shortcut that has no accelerators is reported as bound to no key.
      lines += (keys.empty() ? Say("%s: already bound (to no key)", commands[i].c_str())
                             : Say("%s: already bound to %s", commands[i].c_str(), keys.c_str())) +
               "\n";
    } else {
      lines += ReadableKey(kHotkeys[i]) + ": " + commands[i] + "\n";
    }
  }
  return report;
}

KeysReport UnbindKeys(ShortcutStore& store, const std::string& program) {
  const std::vector<std::string> commands = HotkeyCommands(program);
  const std::vector<StoredShortcut> own = OwnShortcuts(store.Read(), commands);
  // With none of tovik's shortcuts found, the report is empty and unchanged, and the store is
  // untouched; this still counts as success.
  if (own.empty()) return {};
  store.Remove(own);
  KeysReport report;
  report.changed = true;
  std::string& lines = report.lines;
  // Lines follow command order, and a command stored twice gets one line per copy.
  for (const std::string& command : commands) {
    for (const StoredShortcut& shortcut : own) {
      if (shortcut.command == command) lines += Say("removed: %s", command.c_str()) + "\n";
    }
  }
  return report;
}

ConfigFileBindings BindingsToAdd(Desktop desktop, const std::string& program) {
  // Only sway and Hyprland name a file; every other desktop keeps this generic wording and gets
  // plain key-and-command lines.
  ConfigFileBindings bindings{N_("your desktop's shortcut settings"), ""};
  if (desktop == Desktop::kSway) bindings.file = N_("sway's configuration (~/.config/sway/config)");
  if (desktop == Desktop::kHyprland) bindings.file = N_("Hyprland's configuration (~/.config/hypr/hyprland.conf)");
  for (const Hotkey& hotkey : kHotkeys) {
    const std::string command = HotkeyCommand(program, hotkey);
    if (desktop == Desktop::kSway) {
      bindings.lines += "bindsym " + ReadableKey(hotkey) + " exec " + command + "\n";
    } else if (desktop == Desktop::kHyprland) {
      bindings.lines += std::string("bind = CTRL ALT SHIFT, ") + hotkey.key + ", exec, " + command + "\n";
    } else {
      bindings.lines += ReadableKey(hotkey) + ": " + command + "\n";
    }
  }
  return bindings;
}

}  // namespace tovik
