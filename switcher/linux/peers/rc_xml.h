// labwc's rc.xml, read with libxml2 as labwc reads it, and changed a value or an element
// at a time: libxml2 finds the elements and where each stands in the text, and only the
// bytes of a change are spliced in, so that comments, entities, the XML declaration, line
// endings and every other byte stay as they were. What tovik writes never puts a line
// break inside a tag (labwc up to 0.9.2 reads the file with its newlines dropped).
//
// What labwc reads, and so what these functions see:
//   - the root element, whatever its name (openbox_config, labwc_config), with or without a
//     namespace, element names compared without their prefix;
//   - input categories: each <device> of a <libinput> under the root. Its category
//     ("category" attribute, values without regard to case; none: "default") is "default",
//     "touch", "touchpad", "non-touch" or a device's name; every one but "touch" can apply
//     to a pointer. Its leftHanded is the last <leftHanded> child, else its leftHanded
//     attribute; yes/true/on/1 and no/false/off/0 in any case, anything else unset;
//   - key bindings: each <keybind> of a <keyboard> under the root, its key attribute and
//     the command of its Execute action (the command attribute, else a <command> or
//     <execute> child); and whether a <default/> there loads labwc's own.
// Platform-free but for libxml2.
#ifndef TOVIK_SWITCHER_LINUX_PEERS_RC_XML_H_
#define TOVIK_SWITCHER_LINUX_PEERS_RC_XML_H_

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tovik {

struct RcXmlCategory {
  std::string category;              // lower case; "default" where none is given
  std::optional<bool> left_handed;   // unset where no value is given, or none labwc takes
  bool pointer() const { return category != "touch"; }
};

struct RcXmlKeybind {
  std::string key;      // as written: "C-A-S-F10"
  std::string command;  // what its one Execute action runs; "" where it does anything else
  std::string actions;  // its actions' names, for messages: "Execute", "Close, Focus"
};

struct RcXmlFile {
  std::vector<RcXmlCategory> categories;  // in the order of the file
  std::vector<RcXmlKeybind> keybinds;     // in the order of the file
  bool keyboard_default = false;          // a <keyboard><default/> stands there
};

// The file as labwc reads it; nothing, with `why` (libxml2's first error and its line),
// where libxml2 cannot read it, it is not UTF-8, or it has no root element; nothing too,
// `readable` then set, where the values tovik reads would take more than 64 kB from its
// entities (a few references to a large entity would otherwise fill the memory). Every
// function below refuses such a text too.
std::optional<RcXmlFile> ReadRcXml(const std::string& text, std::string* why, bool* readable = nullptr);

// One change of a text: `length` bytes at `at` replaced by `text`.
struct RcXmlEdit {
  std::size_t at;
  std::size_t length;
  std::string text;
};
std::string ApplyRcXmlEdits(const std::string& text, std::vector<RcXmlEdit> edits);

// The changes that give every pointer category leftHanded `value`: each <leftHanded> child
// and each leftHanded attribute of it set; a category with neither gets a <leftHanded>
// child; where the file has no "default" category, a <device category="default"> is added
// to its last <libinput> under the root, or a new <libinput> at the end of the root. New
// elements are indented as the file indents, on lines of their own. Nothing, with `why`,
// where ReadRcXml would refuse the text, or an element to change comes from an entity.
std::optional<std::vector<RcXmlEdit>> LeftHandedEdits(const std::string& text, bool value, std::string* why);
std::optional<std::string> WithLeftHanded(const std::string& text, bool value, std::string* why);

// A key binding to add: <keybind key="KEY"><action name="Execute" command="COMMAND"/>.
struct RcXmlBinding {
  std::string key;
  std::string command;
};

// `text` with `bindings` added at the end of its last <keyboard> under the root (a new one
// at the end of the root where it has none), after a <default/> where `defaults_first`.
std::optional<std::string> WithKeybinds(const std::string& text, const std::vector<RcXmlBinding>& bindings,
                                        bool defaults_first, std::string* why);

// `text` without the key bindings whose command is one of `commands` (each on lines of its
// own goes with its lines).
std::optional<std::string> WithoutKeybinds(const std::string& text, const std::vector<std::string>& commands,
                                           std::string* why);

// `value` as the text of an XML attribute in double quotes.
std::string XmlAttributeText(const std::string& value);

}  // namespace tovik

#endif  // TOVIK_SWITCHER_LINUX_PEERS_RC_XML_H_
