// The three keys as labwc's own key bindings, in the user's rc.xml:
//   <keyboard><keybind key="C-A-S-F10"><action name="Execute" command="..."/></keybind>
// key first among the keybind's attributes and name among the action's, as labwc up to
// 0.9.1 needs. labwc loads its default bindings where <default/> stands, and by itself only
// where no binding exists at all: a file that labwc reads alone and that binds nothing gets
// <default/> before tovik's, so that adding them takes none of labwc's away. Under merge it
// would put the defaults over the system's bindings, and never gets one. The bindings of
// every file labwc reads count for a key that runs something else; tovik removes only its
// own, and only from the user's file.
#include <string>
#include <vector>

#include "linux/keys/shortcuts.h"
#include "linux/peers/labwc.h"
#include "linux/peers/rc_xml.h"

namespace tovik {
namespace {

constexpr char kKeysPurpose[] = N_("labwc's key bindings");

// A key as labwc writes it, "C-A-S-F10", as a GTK accelerator; a modifier labwc knows by
// another letter than these matches no GTK one.
std::string Accelerator(const std::string& key) {
  const std::size_t last = key.size() > 1 ? key.rfind('-', key.size() - 2) : std::string::npos;
  std::string accelerator;
  for (std::size_t at = 0; last != std::string::npos && at < last;) {
    const std::size_t end = key.find('-', at);
    const std::string modifier = key.substr(at, end - at);
    if (modifier == "S") accelerator += "<Shift>";
    else if (modifier == "C") accelerator += "<Control>";
    else if (modifier == "A") accelerator += "<Alt>";
    else if (modifier == "W") accelerator += "<Super>";
    else if (modifier == "H") accelerator += "<Hyper>";
    else accelerator += "<labwc:" + modifier + ">";
    at = end + 1;
  }
  return accelerator + key.substr(last == std::string::npos ? 0 : last + 1);
}

class LabwcKeys final : public ShortcutStore {
 public:
  LabwcKeys() : labwc_(kKeysPurpose), name_(Say("labwc's key bindings (%s)", labwc_.user_file().c_str())) {}

  const char* Name() override { return name_.c_str(); }

  std::vector<StoredShortcut> Read() override {
    std::vector<StoredShortcut> shortcuts;
    const std::vector<Labwc::Read> files = labwc_.ReadWith(labwc_.start());
    user_file_ = files.back().file;
    for (const Labwc::Read& read : files) {
      for (const RcXmlKeybind& bind : read.file.keybinds) {
        const std::string command = bind.command.empty() ? "actions: " + bind.actions : bind.command;
        shortcuts.push_back({read.path, bind.key, command, {Accelerator(bind.key)}});
      }
    }
    return shortcuts;
  }

  void Add(const std::vector<const Hotkey*>& hotkeys, const std::vector<std::string>& commands) override {
    std::vector<RcXmlBinding> bindings;
    for (std::size_t i = 0; i < hotkeys.size(); ++i) {
      bindings.push_back({std::string("C-A-S-") + hotkeys[i]->key, commands[i]});
    }
    // Read() has read the files: BindKeys reads them before it adds.
    const bool defaults_first = labwc_.alone() && user_file_.keybinds.empty() && !user_file_.keyboard_default;
    std::string why;
    const std::optional<std::string> text = WithKeybinds(labwc_.start(), bindings, defaults_first, &why);
    if (!text) Fail("cannot change %s: %s; tovik leaves it as it is", labwc_.user_file().c_str(), why.c_str());
    labwc_.Write(*text, kKeysPurpose);
  }

  void Remove(const std::vector<StoredShortcut>& shortcuts) override {
    std::vector<std::string> commands;
    for (const StoredShortcut& shortcut : shortcuts) {
      if (shortcut.id != labwc_.user_file()) {
        Fail("%s binds %s to %s, and tovik changes only %s; nothing was changed", shortcut.id.c_str(),
             shortcut.name.c_str(), shortcut.command.c_str(), labwc_.user_file().c_str());
      }
      commands.push_back(shortcut.command);
    }
    std::string why;
    const std::optional<std::string> text = WithoutKeybinds(labwc_.start(), commands, &why);
    if (!text) Fail("cannot change %s: %s; tovik leaves it as it is", labwc_.user_file().c_str(), why.c_str());
    labwc_.Write(*text, kKeysPurpose);
  }

 private:
  Labwc labwc_;
  std::string name_;
  RcXmlFile user_file_;  // the user's file as Read() found it (or the text it starts from)
};

}  // namespace

KeysReport BindLabwcKeys(bool bind, const std::string& program) {
  LabwcKeys store;
  return bind ? BindKeys(store, program) : UnbindKeys(store, program);
}

}  // namespace tovik
