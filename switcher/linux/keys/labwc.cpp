// The three keys as labwc's own key bindings, in the user's rc.xml:
//   <keyboard><keybind key="C-A-S-F10"><action name="Execute" command="..."/></keybind>
// key first among the keybind's attributes and name among the action's, as labwc up to
// 0.9.1 needs. labwc loads its default bindings where <default/> stands, and by itself only
// where no binding exists at all: where no file labwc reads (the user's alone, or every
// file it merges) binds a key or holds <default/>, <default/> goes before tovik's, so that
// adding them takes none of labwc's away. Elsewhere it would put the defaults over the
// user's or the system's bindings, and the file gets none. The bindings of
// every file labwc reads count for a key that runs something else; tovik removes only its
// own, and only from the user's file.
#include <optional>
#include <string>
#include <vector>

#include "linux/keys/shortcuts.h"
#include "linux/peers/labwc.h"
#include "linux/peers/rc_xml.h"
#include "linux/peers/xkbcommon.h"

namespace tovik {
namespace {

constexpr char kKeysPurpose[] = N_("labwc's key bindings");

// A key as people and GTK read it, "C-A-S-F10" as "<Control><Alt><Shift>F10", for
// messages only: whether two keys are one is labwc's to say (SameLabwcKey). A modifier
// labwc knows by another letter than these matches no GTK one.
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

// The one character that `word` is in UTF-8, or nothing (more than one, or not UTF-8).
std::optional<char32_t> OneCharacter(const std::string& word) {
  if (word.empty()) return std::nullopt;
  const unsigned char lead = static_cast<unsigned char>(word[0]);
  const std::size_t length = lead < 0x80 ? 1 : lead >= 0xc2 && lead < 0xe0 ? 2 : lead >= 0xe0 && lead < 0xf0 ? 3
                             : lead >= 0xf0 && lead < 0xf5                ? 4
                                                                          : 0;
  if (length == 0 || word.size() != length) return std::nullopt;
  char32_t character = length == 1 ? lead : lead & (0x7f >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = static_cast<unsigned char>(word[i]);
    if ((next & 0xc0) != 0x80) return std::nullopt;
    character = character << 6 | (next & 0x3f);
  }
  const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (character < least[length] || character > 0x10ffff || (character >= 0xd800 && character < 0xe000)) {
    return std::nullopt;
  }
  return character;
}

// A key as labwc reads a keybind's key: its words split at '-' (an empty word is the key
// '-', two in a row one '-'); S, C, A or Mod1, W or Mod4, M or Mod5, H or Mod3 its
// modifiers, in any order; every other word a keysym, by libxkbcommon's name for it
// without regard to case (so aliases such as L1 and numbers such as 0xffc7 count), else
// the keysym of the one character it is, in lower case. Nothing where a word names no
// keysym: labwc drops such a bind, which then takes no key.
struct LabwcKey {
  unsigned modifiers = 0;
  std::vector<xkb_keysym_t> keysyms;
  bool operator==(const LabwcKey& other) const { return modifiers == other.modifiers && keysyms == other.keysyms; }
};

std::optional<LabwcKey> ReadLabwcKey(const std::string& key) {
  const XkbKeysyms& keysyms = Keysyms(kKeysPurpose);
  static constexpr struct {
    const char* word;
    unsigned modifier;
  } kModifiers[] = {{"S", 1}, {"C", 2}, {"A", 4}, {"Mod1", 4}, {"W", 8}, {"Mod4", 8}, {"M", 16}, {"Mod5", 16},
                    {"H", 32}, {"Mod3", 32}};
  std::vector<std::string> words;
  for (std::size_t at = 0;;) {
    const std::size_t end = key.find('-', at);
    words.push_back(key.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  LabwcKey read;
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string word = words[i];
    if (word.empty()) {
      if (i + 1 < words.size() && words[i + 1].empty()) continue;
      word = "-";
    }
    unsigned modifier = 0;
    for (const auto& known : kModifiers) {
      if (word == known.word) modifier = known.modifier;
    }
    if (modifier) {
      read.modifiers |= modifier;
      continue;
    }
    xkb_keysym_t keysym = keysyms.from_name(word.c_str(), XKB_KEYSYM_CASE_INSENSITIVE);
    if (keysym == XKB_KEY_NoSymbol) {
      if (const std::optional<char32_t> character = OneCharacter(word)) keysym = keysyms.from_utf32(*character);
    }
    keysym = keysyms.to_lower(keysym);
    if (keysym == XKB_KEY_NoSymbol) return std::nullopt;
    read.keysyms.push_back(keysym);
  }
  return read;
}

// The hotkey that labwc takes `key` for, or null.
const Hotkey* HotkeyOf(const std::string& key) {
  static const std::vector<std::optional<LabwcKey>> hotkeys = [] {
    std::vector<std::optional<LabwcKey>> read;
    for (const Hotkey& hotkey : kHotkeys) read.push_back(ReadLabwcKey(std::string("C-A-S-") + hotkey.key));
    return read;
  }();
  const std::optional<LabwcKey> read = ReadLabwcKey(key);
  for (std::size_t i = 0; read && i < kHotkeyCount; ++i) {
    if (hotkeys[i] == read) return &kHotkeys[i];
  }
  return nullptr;
}

class LabwcKeys final : public ShortcutStore {
 public:
  LabwcKeys() : labwc_(kKeysPurpose), name_(Say("labwc's key bindings (%s)", labwc_.user_file().c_str())) {}

  const char* Name() override { return name_.c_str(); }

  std::vector<StoredShortcut> Read() override {
    std::vector<StoredShortcut> shortcuts;
    const std::vector<Labwc::Read> files = labwc_.ReadWith(labwc_.start());
    read_.clear();
    for (const Labwc::Read& read : files) {
      read_.push_back(read.file);
      for (const RcXmlKeybind& bind : read.file.keybinds) {
        const std::string command = bind.command.empty() ? "actions: " + bind.actions : bind.command;
        // On one of the three keys as labwc reads them, it is on that key whatever the spelling.
        const Hotkey* hotkey = HotkeyOf(bind.key);
        shortcuts.push_back({read.path, bind.key, command, {hotkey ? GtkAccelerator(*hotkey) : Accelerator(bind.key)}});
      }
    }
    return shortcuts;
  }

  void Add(const std::vector<const Hotkey*>& hotkeys, const std::vector<std::string>& commands) override {
    std::vector<RcXmlBinding> bindings;
    for (std::size_t i = 0; i < hotkeys.size(); ++i) {
      bindings.push_back({std::string("C-A-S-") + hotkeys[i]->key, commands[i]});
    }
    // Read() has read the files: BindKeys reads them before it adds. labwc loads its own
    // bindings by itself only where no file it reads binds a key: then they go first.
    bool defaults_first = true;
    for (const RcXmlFile& file : read_) defaults_first = defaults_first && file.keybinds.empty() && !file.keyboard_default;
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
  std::vector<RcXmlFile> read_;  // the files labwc reads, as Read() found them
};

}  // namespace

KeysReport BindLabwcKeys(bool bind, const std::string& program) {
  LabwcKeys store;
  return bind ? BindKeys(store, program) : UnbindKeys(store, program);
}

}  // namespace tovik
