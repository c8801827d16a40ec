// labwc's rc.xml editor on made-up texts: reading never crashes or reads past the text, and
// where a text reads, the change to either value is one that libxml2 reads back with every
// pointer category at that value, made only of new values (yes, no) in place of old ones (the
// comments and processing instructions among them kept), of the rest of old ones removed, and
// of inserted elements that tovik writes (<libinput>, <device category="default">,
// <leftHanded>), and a second change to the same value changes nothing. The key bindings'
// edits read back with the binds added, and removing them gives the binds of before (and,
// where the text had binds, so no <default/> was added, the text itself but for the line
// breaks and indentation that opened the lines of the binds, and an empty last <keyboard/>
// that they opened).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <strings.h>

#include "linux/peers/rc_xml.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

std::string WithoutSpace(const std::string& text) {
  std::string kept;
  for (const char c : text) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') kept += c;
  }
  return kept;
}

// Whether `text` (white space taken out) is only elements that tovik inserts.
bool OnlyTovikElements(std::string text) {
  for (const char* token : {"<libinput>", "</libinput>", "<devicecategory=\"default\">", "</device>",
                            "<leftHanded>yes</leftHanded>", "<leftHanded>no</leftHanded>"}) {
    for (std::size_t at = text.find(token); at != std::string::npos; at = text.find(token)) {
      text.erase(at, std::string(token).size());
    }
  }
  return text.empty();
}

// Whether the element name `written` (as an end tag writes it, its prefix with it) is
// `name`, without regard to case.
bool NamedAs(std::string written, const char* name) {
  written.erase(0, written.find(':') + 1);
  return strcasecmp(written.c_str(), name) == 0;
}

// Whether `after` is `before`, or `before` with one empty <keyboard/> opened: its "/>"
// become "></keyboard>" (the name as written, with its prefix).
bool SameOrKeyboardOpened(const std::string& before, const std::string& after) {
  if (before == after) return true;
  std::size_t at = 0;
  while (at < before.size() && at < after.size() && before[at] == after[at]) ++at;
  if (before.compare(at, 2, "/>") != 0 || after.compare(at, 3, "></") != 0) return false;
  const std::size_t close = after.find('>', at + 3);
  if (close == std::string::npos) return false;
  return NamedAs(after.substr(at + 3, close - at - 3), "keyboard") &&
         after.compare(close + 1, std::string::npos, before, at + 2) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string why;
  const auto read = tovik::ReadRcXml(text, &why);
  for (const bool value : {true, false}) {
    const auto edits = tovik::LeftHandedEdits(text, value, &why);
    if (!read) Check(!edits);
    if (!edits) continue;
    for (const tovik::RcXmlEdit& edit : *edits) {
      Check(edit.at + edit.length <= text.size());
      if (edit.text.empty() || edit.text == "yes" || edit.text == "no") {
        // A value in place of a value, or a part of the old one gone: never a comment or a
        // processing instruction of the user's (a CDATA section may hold their marks).
        const std::string replaced = text.substr(edit.at, edit.length);
        if (replaced.find("<![CDATA[") == std::string::npos) {
          Check(replaced.find("<!--") == std::string::npos && replaced.find("<?") == std::string::npos);
        }
        Check(!edit.text.empty() || edit.length > 0);
        continue;
      }
      std::string inserted = WithoutSpace(edit.text);
      if (edit.length == 2) {
        // An empty element opened: "/>" becomes ">", the new children, and its end tag.
        Check(text.compare(edit.at, 2, "/>") == 0 && inserted.front() == '>');
        const std::size_t end = inserted.rfind("</");
        Check(end != std::string::npos && inserted.back() == '>');
        const std::string closed = inserted.substr(end + 2, inserted.size() - end - 3);
        inserted = inserted.substr(1, end - 1);
        // An empty <leftHanded/> given its value.
        if ((inserted == "yes" || inserted == "no") && NamedAs(closed, "leftHanded")) continue;
      } else {
        Check(edit.length == 0);
      }
      Check(OnlyTovikElements(inserted));
    }
    const std::string changed = tovik::ApplyRcXmlEdits(text, *edits);
    const auto again = tovik::ReadRcXml(changed, &why);
    Check(again.has_value());
    bool has_default = false;
    for (const tovik::RcXmlCategory& category : again->categories) {
      if (category.pointer()) Check(category.left_handed == value);
      has_default = has_default || category.category == "default";
    }
    Check(has_default);
    Check(tovik::WithLeftHanded(changed, value, &why) == changed);
  }
  if (read) {
    const std::vector<tovik::RcXmlBinding> binds = {{"C-A-S-F10", "/usr/bin/tovik"}, {"C-A-S-F11", "/usr/bin/tovik /L"}};
    const auto bound = tovik::WithKeybinds(text, binds, read->keybinds.empty(), &why);
    if (bound) {
      const auto again = tovik::ReadRcXml(*bound, &why);
      Check(again && again->keybinds.size() == read->keybinds.size() + binds.size());
      bool own_before = false;
      for (const tovik::RcXmlKeybind& bind : read->keybinds) {
        own_before = own_before || bind.command == "/usr/bin/tovik" || bind.command == "/usr/bin/tovik /L";
      }
      if (!own_before) {
        // Removed, the binds are those of before (an empty <keyboard/> stays opened, with
        // the <default/> added before tovik's).
        const auto removed = tovik::WithoutKeybinds(*bound, {"/usr/bin/tovik", "/usr/bin/tovik /L"}, &why);
        Check(removed.has_value());
        const auto after = tovik::ReadRcXml(*removed, &why);
        Check(after && after->keybinds.size() == read->keybinds.size());
        for (std::size_t i = 0; i < after->keybinds.size(); ++i) {
          Check(after->keybinds[i].key == read->keybinds[i].key && after->keybinds[i].command == read->keybinds[i].command);
        }
        if (!read->keybinds.empty()) Check(SameOrKeyboardOpened(WithoutSpace(text), WithoutSpace(*removed)));
      }
    }
  }
  return 0;
}
