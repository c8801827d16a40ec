// tovik --bind-keys and --unbind-keys: the three keys of the Windows installer, bound in
// the current desktop's own shortcut store, so that its shortcut panel shows them and the
// user can change them there:
//   Ctrl+Alt+Shift+F10  tovik     (flip)
//   Ctrl+Alt+Shift+F11  tovik /L
//   Ctrl+Alt+Shift+F12  tovik /R
// With Shift held, F10 to F12 are plain function keys, never the VT switch of Ctrl+Alt+F10.
//
// The contract of both, whatever the store:
//   - A shortcut is tovik's when its command is one of the three commands tovik binds: the
//     absolute path of this program, and the switch. Nothing else in the store is touched.
//   - --bind-keys adds the shortcuts that are missing; one already there, on its key or on
//     another the user gave it, is kept as it is. Where one of the keys runs something
//     else, it changes nothing and fails, naming that shortcut. It prints one line per key.
//   - --unbind-keys removes tovik's shortcuts, and succeeds also where there are none.
//   - The change is made all or nothing, within the deadline, and takes effect at once;
//     a failure is one line on standard error and exit status 1.
// This file is platform-free; each store is a file of its own behind ShortcutStore.
#ifndef TOVIK_SWITCHER_LINUX_KEYS_SHORTCUTS_H_
#define TOVIK_SWITCHER_LINUX_KEYS_SHORTCUTS_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "linux/session.h"

namespace tovik {

// One key, as the Windows installer's shortcut of the same name.
struct Hotkey {
  const char* name;        // the shortcut's name in the desktop's panel
  const char* argument;    // the switch, or "" for the flip
  const char* key;         // the function key, held with Ctrl, Alt and Shift
  const char* kde_action;  // its action in the launcher (KDE names the main entry _launch)
};
inline constexpr Hotkey kHotkeys[] = {
    {"Tovik", "", "F10", "_launch"},
    {"Tovik left hand", "/L", "F11", "left"},
    {"Tovik right hand", "/R", "F12", "right"},
};
inline constexpr std::size_t kHotkeyCount = sizeof(kHotkeys) / sizeof(kHotkeys[0]);

// The key as people read it: "Ctrl+Alt+Shift+F10".
std::string ReadableKey(const Hotkey& hotkey);
// The key as GTK writes accelerators: "<Control><Alt><Shift>F10" (`control` is the word for
// Ctrl: Xfce writes "<Primary>").
std::string GtkAccelerator(const Hotkey& hotkey, std::string_view control = "<Control>");

// Whether two GTK accelerators name the same key with the same modifiers, however they
// are written: "<Primary><Shift><Alt>F10" is "<Control><Alt><Shift>f10". An accelerator
// with a modifier word GTK does not know matches none.
bool SameAccelerator(std::string_view a, std::string_view b);

// `word` as one word of a command line that GLib splits as the shell does: as it is where
// that is safe, else in single quotes.
std::string ShellWord(std::string_view word);
// `word` as one word of a desktop file's Exec line: as it is where that is safe, else in
// double quotes, and with the key file's own escapes.
std::string DesktopExecWord(std::string_view word);
// The command bound to `hotkey` for the program at `program` (an absolute path).
std::string HotkeyCommand(const std::string& program, const Hotkey& hotkey);

// The three commands, in the order of kHotkeys.
std::vector<std::string> HotkeyCommands(const std::string& program);

// A shortcut as a store holds it, as far as tovik compares them.
struct StoredShortcut {
  std::string id;                         // where the store keeps it, for its own use
  std::string name;                       // for messages
  std::string command;                    // what it runs
  std::vector<std::string> accelerators;  // its keys, as GTK accelerators
};

// The seam to one desktop's shortcut store.
class ShortcutStore {
 public:
  // Where the shortcuts are, for messages: "GNOME's custom shortcuts".
  virtual const char* Name() = 0;
  // The shortcuts of the store that matter here: at least those whose command is one of
  // tovik's and those on one of the three keys.
  virtual std::vector<StoredShortcut> Read() = 0;
  // Adds these shortcuts, all or none; returns once the store has them.
  virtual void Add(const std::vector<const Hotkey*>& hotkeys, const std::vector<std::string>& commands) = 0;
  // Removes these shortcuts, all or none.
  virtual void Remove(const std::vector<StoredShortcut>& shortcuts) = 0;

 protected:
  ~ShortcutStore() = default;
};

// What --bind-keys finds in a store: for each hotkey the shortcut already running its
// command (or none), and the first shortcut of another command on one of the keys.
struct BindingPlan {
  std::vector<const StoredShortcut*> present;  // one per hotkey, null where missing
  const StoredShortcut* conflict = nullptr;
  const Hotkey* conflict_key = nullptr;
};
BindingPlan PlanBinding(const std::vector<StoredShortcut>& stored, const std::vector<std::string>& commands);

// The shortcuts whose command is one of `commands`.
std::vector<StoredShortcut> OwnShortcuts(const std::vector<StoredShortcut>& stored,
                                         const std::vector<std::string>& commands);

// What --bind-keys or --unbind-keys did: its lines for standard output, one per key, and
// whether it changed the store. The caller writes the lines once nothing waits on the store
// any more, so that output that cannot be written is never taken for a change not made.
struct KeysReport {
  std::string lines;
  bool changed = false;
};

// --bind-keys and --unbind-keys on `store`, with tovik at `program`; or a failure in one
// line.
KeysReport BindKeys(ShortcutStore& store, const std::string& program);
KeysReport UnbindKeys(ShortcutStore& store, const std::string& program);

// Where a desktop keeps its shortcuts only in its configuration file, which is the user's
// own to write: the file, and the lines to add there, one per key (sway's bindsym lines,
// Hyprland's bind lines; elsewhere each key and its command).
struct ConfigFileBindings {
  const char* file;
  std::string lines;
};
ConfigFileBindings BindingsToAdd(Desktop desktop, const std::string& program);

// The stores, each in a file of its own: each runs BindKeys or UnbindKeys, as `bind` says.
KeysReport BindGnomeKeys(bool bind, const std::string& program);
KeysReport BindCinnamonKeys(bool bind, const std::string& program);
KeysReport BindMateKeys(bool bind, const std::string& program);
KeysReport BindXfceKeys(bool bind, const std::string& program);
KeysReport BindKdeKeys(bool bind, const std::string& program);
KeysReport BindLabwcKeys(bool bind, const std::string& program);

}  // namespace tovik

#endif  // TOVIK_SWITCHER_LINUX_KEYS_SHORTCUTS_H_
