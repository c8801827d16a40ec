// labwc's rc.xml read and changed in place: tables of texts, each against the text that
// must come out, byte for byte.
#include "linux/peers/rc_xml.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovik {
namespace {

// One row: the rc.xml text before, the left-handed value asked for, and the exact text
// WithLeftHanded must return. The name becomes the gtest parameter name, so it must be unique in
// the table and use only letters, digits and underscores.
struct LeftHandedCase {
  const char* name;
  const char* before;
  bool value;
  const char* after;
};

// The rows cover a missing libinput, whose new block takes the file's own indent (four spaces in
// the first row, two where nothing shows one). They also cover a child or attribute changed in
// place, CRLF and tabs reused in added lines, every category but touch updated, and a default
// device appended when none is present.
const LeftHandedCase kLeftHandedCases[] = {
    {"NoLibinputGetsOneIndentedAsTheFile",
     "<?xml version=\"1.0\"?>\n<labwc_config>\n    <core><gap>4</gap></core>\n</labwc_config>\n", true,
     "<?xml version=\"1.0\"?>\n<labwc_config>\n    <core><gap>4</gap></core>\n    <libinput>\n"
     "        <device category=\"default\">\n            <leftHanded>yes</leftHanded>\n        </device>\n"
     "    </libinput>\n</labwc_config>\n"},
    {"ChildValueSetInPlaceCommentsKept",
     "<!-- mine -->\n<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n  <libinput>\n"
     "    <device category=\"default\"><!-- hand --><leftHanded>No</leftHanded></device>\n  </libinput>\n"
     "</openbox_config>\n",
     true,
     "<!-- mine -->\n<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n  <libinput>\n"
     "    <device category=\"default\"><!-- hand --><leftHanded>yes</leftHanded></device>\n  </libinput>\n"
     "</openbox_config>\n"},
    {"AttributeFormSetInPlace",
     "<labwc_config><libinput><device category='default' leftHanded='yes'/></libinput></labwc_config>", false,
     "<labwc_config><libinput><device category='default' leftHanded='no'/></libinput></labwc_config>"},
    {"EveryPointerCategoryButTouch",
     "<labwc_config>\r\n\t<libinput>\r\n\t\t<device category=\"non-touch\">\r\n\t\t\t<naturalScroll>yes</naturalScroll>\r\n"
     "\t\t</device>\r\n\t\t<device category=\"touch\"><leftHanded>no</leftHanded></device>\r\n"
     "\t\t<device category=\"Logitech M705\"><leftHanded/></device>\r\n\t</libinput>\r\n</labwc_config>\r\n",
     true,
     "<labwc_config>\r\n\t<libinput>\r\n\t\t<device category=\"non-touch\">\r\n\t\t\t<naturalScroll>yes</naturalScroll>\r\n"
     "\t\t\t<leftHanded>yes</leftHanded>\r\n\t\t</device>\r\n\t\t<device category=\"touch\"><leftHanded>no</leftHanded></device>\r\n"
     "\t\t<device category=\"Logitech M705\"><leftHanded>yes</leftHanded></device>\r\n"
     "\t\t<device category=\"default\">\r\n\t\t\t<leftHanded>yes</leftHanded>\r\n\t\t</device>\r\n"
     "\t</libinput>\r\n</labwc_config>\r\n"},
    {"BothFormsAndEveryChildSet",
     "<labwc_config><libinput><device leftHanded=\"no\"><leftHanded>no</leftHanded><LEFTHANDED>\n no\n"
     "</LEFTHANDED></device></libinput></labwc_config>",
     true,
     "<labwc_config><libinput><device leftHanded=\"yes\"><leftHanded>yes</leftHanded><LEFTHANDED>\n yes\n"
     "</LEFTHANDED></device></libinput></labwc_config>"},
    // Only the value's text is replaced: comments, processing instructions, CDATA's
    // neighbours and the white space around the value stay, byte for byte.
    {"CommentsAndWhiteSpaceInTheValueKept",
     "<labwc_config><libinput><device><leftHanded>yes<!-- set by my-script --></leftHanded></device>"
     "<device category=\"touchpad\"><leftHanded>\n  <?mine x?> y<!-- a -->es\t<!-- b -->\n</leftHanded></device>"
     "<device category=\"m\"><leftHanded><!-- empty --> </leftHanded><leftHanded><![CDATA[yes]]></leftHanded>"
     "</device></libinput></labwc_config>",
     false,
     "<labwc_config><libinput><device><leftHanded>no<!-- set by my-script --></leftHanded></device>"
     "<device category=\"touchpad\"><leftHanded>\n  <?mine x?> no<!-- a -->\t<!-- b -->\n</leftHanded></device>"
     "<device category=\"m\"><leftHanded>no<!-- empty --> </leftHanded><leftHanded>no</leftHanded>"
     "</device></libinput></labwc_config>"},
    {"EntitiesAndDeclarationsKept",
     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE labwc_config [ <!ENTITY me \"tovik &amp; co\"> ]>\n"
     "<labwc_config>\n  <theme><name>&me;</name></theme>\n  <libinput>\n    <device category=\"default\">\n"
     "      <leftHanded>&#121;es</leftHanded>\n    </device>\n  </libinput>\n</labwc_config>\n",
     false,
     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE labwc_config [ <!ENTITY me \"tovik &amp; co\"> ]>\n"
     "<labwc_config>\n  <theme><name>&me;</name></theme>\n  <libinput>\n    <device category=\"default\">\n"
     "      <leftHanded>no</leftHanded>\n    </device>\n  </libinput>\n</labwc_config>\n"},
    {"EmptyRootAndEmptyLibinput", "<labwc_config/>", true,
     "<labwc_config>\n  <libinput>\n    <device category=\"default\">\n      <leftHanded>yes</leftHanded>\n"
     "    </device>\n  </libinput>\n</labwc_config>"},
    {"EmptyLibinputGetsTheDevice", "<labwc_config>\n  <libinput/>\n</labwc_config>\n", false,
     "<labwc_config>\n  <libinput>\n    <device category=\"default\">\n      <leftHanded>no</leftHanded>\n"
     "    </device>\n  </libinput>\n</labwc_config>\n"},
    {"NamespacePrefixesKept",
     "<ob:openbox_config xmlns:ob=\"http://openbox.org/3.4/rc\">\n  <ob:libinput>\n    <ob:device "
     "category=\"default\"/>\n  </ob:libinput>\n</ob:openbox_config>\n",
     true,
     "<ob:openbox_config xmlns:ob=\"http://openbox.org/3.4/rc\">\n  <ob:libinput>\n    <ob:device "
     "category=\"default\">\n      <leftHanded>yes</leftHanded>\n    </ob:device>\n  </ob:libinput>\n"
     "</ob:openbox_config>\n"},
    // As libxml2 reads them, and labwc with it: an empty prefix and an undeclared one stay
    // in the name, "xmlns:" declares a namespace; a declared prefix names the attribute.
    {"AttributesReadUnderOtherNamesKept",
     "<labwc_config xmlns:p=\"urn:p\"><libinput><device :leftHanded=\"no\" a:leftHanded=\"no\" "
     "xmlns:leftHanded=\"urn:no\" p:leftHanded=\"no\"/></libinput></labwc_config>",
     true,
     "<labwc_config xmlns:p=\"urn:p\"><libinput><device :leftHanded=\"no\" a:leftHanded=\"no\" "
     "xmlns:leftHanded=\"urn:no\" p:leftHanded=\"yes\"/></libinput></labwc_config>"},
    {"NoAttributeReadAsLeftHandedGetsAChild",
     "<labwc_config><libinput><device :leftHanded=\"no\"/></libinput></labwc_config>", true,
     "<labwc_config><libinput><device :leftHanded=\"no\">\n  <leftHanded>yes</leftHanded>\n</device>"
     "</libinput></labwc_config>"},
};

// A parameterised fixture: each row of kLeftHandedCases runs the single TEST_P below once.
class LeftHanded : public testing::TestWithParam<LeftHandedCase> {};

// Each row gets three checks: the exact output, the value read back for each pointer category, and
// that writing the same value again changes nothing.
TEST_P(LeftHanded, WritesOnlyTheValuesAndNewElements) {
  std::string why;
  // WithLeftHanded returns nullopt when it refuses a text and leaves the reason in why, which the
  // assertion prints.
  const std::optional<std::string> after = WithLeftHanded(GetParam().before, GetParam().value, &why);
  ASSERT_TRUE(after) << why;
  // The comparison is byte for byte, so any change to indentation, line endings or attribute
  // quoting in the writer breaks these rows.
  EXPECT_EQ(*after, GetParam().after);
  // What was written reads back as written, each pointer category with the value.
  const std::optional<RcXmlFile> file = ReadRcXml(*after, &why);
  ASSERT_TRUE(file) << why;
  // Categories that are not pointers are skipped. In EveryPointerCategoryButTouch the touch device
  // keeps leftHanded no while the value asked for is true.
  for (const RcXmlCategory& category : file->categories) {
    if (category.pointer()) {
      // The category name is streamed so a failure says which device read back wrong.
      EXPECT_EQ(category.left_handed, GetParam().value) << category.category;
    }
  }
  // A second change to the same value changes nothing.
  EXPECT_EQ(WithLeftHanded(*after, GetParam().value, &why), after);
}

// The lambda turns each row's name into the test's suffix, e.g.
// RcXml/LeftHanded.WritesOnlyTheValuesAndNewElements/AttributeFormSetInPlace.
INSTANTIATE_TEST_SUITE_P(RcXml, LeftHanded, testing::ValuesIn(kLeftHandedCases),
                         [](const testing::TestParamInfo<LeftHandedCase>& info) { return info.param.name; });

// The text mixes several cases: a device with no category, a category in mixed case, a touch
// device, a value that is not a boolean, and a libinput nested under another element.
TEST(RcXml, ReadsCategoriesAsLabwcDoes) {
  std::string why;
  const std::optional<RcXmlFile> file = ReadRcXml(
      "<labwc_config><libinput>"
      "<device><leftHanded> TRUE </leftHanded></device>"
      "<device category=\"Touchpad\" leftHanded=\"on\"><leftHanded>off</leftHanded></device>"
      "<device category=\"touch\" leftHanded=\"1\"/>"
      "<device category=\"non-touch\"><leftHanded>maybe</leftHanded></device>"
      "</libinput><other><libinput><device leftHanded=\"yes\"/></libinput></other></labwc_config>",
      &why);
  ASSERT_TRUE(file) << why;
  // Four, not five: the device under other/libinput is not under the root's own libinput and is
  // not read.
  ASSERT_EQ(file->categories.size(), 4u);
  // A device without a category attribute is read as the default category.
  EXPECT_EQ(file->categories[0].category, "default");
  // " TRUE ", with surrounding spaces and in upper case, is still read as true.
  EXPECT_EQ(file->categories[0].left_handed, true);
  // The category is lowercased, so "Touchpad" reads back as "touchpad".
  EXPECT_EQ(file->categories[1].category, "touchpad");
  // The attribute says "on" and the child says "off"; the false result is the child's value.
  EXPECT_EQ(file->categories[1].left_handed, false);  // the child wins over the attribute
  // The touch device's attribute "1" is not asserted, only that touch is not a pointer category.
  EXPECT_FALSE(file->categories[2].pointer());
  EXPECT_EQ(file->categories[3].left_handed, std::nullopt);  // not a value labwc takes
}

// A text WithLeftHanded must refuse, with a fragment expected in the reason. The fragment is
// matched with find, so the rest of the message may change freely.
struct RefusalCase {
  const char* name;
  const char* text;
  const char* why;  // a part of the reason
};

const RefusalCase kRefusals[] = {
    {"NotWellFormed", "<labwc_config>\n<libinput>\n</labwc_config>\n", "line 4: Premature end"},
    {"Empty", "", "empty"},
    {"NotUtf8", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><labwc_config/>", "ISO-8859-1"},
    {"DeviceFromAnEntity",
     "<!DOCTYPE c [ <!ENTITY d \"<device category='default'><leftHanded>no</leftHanded></device>\"> ]>"
     "<labwc_config><libinput>&d;</libinput></labwc_config>",
     "entity"},
};

class Refusal : public testing::TestWithParam<RefusalCase> {};

// A refusal must return nullopt and leave a reason containing the row's fragment; the full reason
// is printed on failure.
TEST_P(Refusal, LeavesTheTextWithAReason) {
  std::string why;
  EXPECT_FALSE(WithLeftHanded(GetParam().text, true, &why));
  EXPECT_NE(why.find(GetParam().why), std::string::npos) << why;
}

// The string is built with an explicit length of 5 so that the trailing NUL is part of the input;
// a plain C string would end before it.
TEST(RcXml, RefusesANulByte) {
  std::string why;
  EXPECT_FALSE(ReadRcXml(std::string("<a/>\0", 5), &why));
  EXPECT_NE(why.find("NUL"), std::string::npos) << why;
}

// The same naming scheme as the left-handed table, under the same RcXml prefix.
INSTANTIATE_TEST_SUITE_P(RcXml, Refusal, testing::ValuesIn(kRefusals),
                         [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// Two binds are added after the user's W-Return bind and read back. They are then removed by
// command, and the original text must come back exactly.
TEST(RcXml, AddsAndRemovesKeybindsKeepingTheRest) {
  const std::string before =
      "<?xml version=\"1.0\"?>\n<labwc_config>\n  <keyboard>\n    <default />\n"
      "    <keybind key=\"W-Return\"><action name=\"Execute\" command=\"foot\"/></keybind>\n  </keyboard>\n"
      "</labwc_config>\n";
  std::string why;
  // Each pair is a key and a command. The second command's ampersand checks that the command
  // attribute is escaped as &amp;.
  const std::optional<std::string> bound =
      WithKeybinds(before, {{"C-A-S-F10", "/usr/bin/tovik"}, {"C-A-S-F11", "'/opt/a & b/tovik' /L"}}, false, &why);
  ASSERT_TRUE(bound) << why;
  // New keybinds go after the last existing child, one level deeper than keyboard, with each
  // action on its own line; the user's <default /> and bind keep their bytes.
  EXPECT_EQ(*bound,
            "<?xml version=\"1.0\"?>\n<labwc_config>\n  <keyboard>\n    <default />\n"
            "    <keybind key=\"W-Return\"><action name=\"Execute\" command=\"foot\"/></keybind>\n"
            "    <keybind key=\"C-A-S-F10\">\n      <action name=\"Execute\" command=\"/usr/bin/tovik\"/>\n"
            "    </keybind>\n    <keybind key=\"C-A-S-F11\">\n"
            "      <action name=\"Execute\" command=\"'/opt/a &amp; b/tovik' /L\"/>\n    </keybind>\n"
            "  </keyboard>\n</labwc_config>\n");
  const std::optional<RcXmlFile> file = ReadRcXml(*bound, &why);
  ASSERT_TRUE(file) << why;
  // Three binds: the user's plus the two added. keyboard_default reflects the <default /> element
  // that was already there.
  ASSERT_EQ(file->keybinds.size(), 3u);
  EXPECT_TRUE(file->keyboard_default);
  EXPECT_EQ(file->keybinds[2].key, "C-A-S-F11");
  // The command reads back unescaped: &amp; in the file becomes & again.
  EXPECT_EQ(file->keybinds[2].command, "'/opt/a & b/tovik' /L");
  // Binds are removed by command, not by key. Removing each whole block with its preceding newline
  // and indent restores the text byte for byte.
  EXPECT_EQ(WithoutKeybinds(*bound, {"/usr/bin/tovik", "'/opt/a & b/tovik' /L"}, &why), before);
}

// With no keyboard element, one is created inside the root with a two-space indent. The true
// argument puts <default/> before the binds.
TEST(RcXml, NewKeyboardWithDefaultsFirst) {
  std::string why;
  EXPECT_EQ(WithKeybinds("<labwc_config>\n</labwc_config>\n", {{"C-A-S-F12", "tovik /R"}}, true, &why),
            "<labwc_config>\n  <keyboard>\n    <default/>\n    <keybind key=\"C-A-S-F12\">\n"
            "      <action name=\"Execute\" command=\"tovik /R\"/>\n    </keybind>\n  </keyboard>\n"
            "</labwc_config>\n");
}

// labwc reads the binds of every <keyboard>, later ones last: tovik's go into the last, even
// an empty one after binds of the user's, which stays opened when they are removed.
TEST(RcXml, KeybindsIntoAnEmptyLastKeyboard) {
  // Two keyboards: the user's bind is in the first, and the last one is empty and self-closed.
  const std::string before =
      "<labwc_config>\n  <keyboard>\n    <keybind key=\"W-Return\"><action name=\"Execute\" command=\"foot\"/>"
      "</keybind>\n  </keyboard>\n  <keyboard/>\n</labwc_config>\n";
  std::string why;
  const std::optional<std::string> bound = WithKeybinds(before, {{"C-A-S-F12", "tovik /R"}}, false, &why);
  ASSERT_TRUE(bound) << why;
  // The bind goes into the last keyboard, which is opened into a start and an end tag to hold it;
  // the first keyboard is untouched.
  EXPECT_EQ(*bound,
            "<labwc_config>\n  <keyboard>\n    <keybind key=\"W-Return\"><action name=\"Execute\" command=\"foot\"/>"
            "</keybind>\n  </keyboard>\n  <keyboard>\n    <keybind key=\"C-A-S-F12\">\n"
            "      <action name=\"Execute\" command=\"tovik /R\"/>\n    </keybind>\n  </keyboard>\n"
            "</labwc_config>\n");
  // After removal the last keyboard stays as an empty pair of tags, with the end tag on its own
  // line; it is not collapsed back to <keyboard/>.
  EXPECT_EQ(WithoutKeybinds(*bound, {"tovik /R"}, &why),
            "<labwc_config>\n  <keyboard>\n    <keybind key=\"W-Return\"><action name=\"Execute\" command=\"foot\"/>"
            "</keybind>\n  </keyboard>\n  <keyboard>\n  </keyboard>\n</labwc_config>\n");
}

// The action name is written in two cases, the command is given in two forms, and one bind runs a
// second action after its command.
TEST(RcXml, ReadsEachFormOfACommand) {
  std::string why;
  const std::optional<RcXmlFile> file = ReadRcXml(
      "<labwc_config><keyboard>"
      "<keybind key=\"A-1\"><action name=\"execute\"><command>one</command></action></keybind>"
      "<keybind key=\"A-2\"><action name=\"Execute\"><execute>two</execute></action></keybind>"
      "<keybind key=\"A-3\"><action name=\"Execute\" command=\"x\"/><action name=\"Close\"/></keybind>"
      "</keyboard></labwc_config>",
      &why);
  ASSERT_TRUE(file) << why;
  ASSERT_EQ(file->keybinds.size(), 3u);
  // An action named "execute" in lower case still yields its <command> child.
  EXPECT_EQ(file->keybinds[0].command, "one");
  // An <execute> child is read as the command as well.
  EXPECT_EQ(file->keybinds[1].command, "two");
  EXPECT_EQ(file->keybinds[2].command, "");  // does more than run one command
  // actions lists each action's name in document order, joined with ", ".
  EXPECT_EQ(file->keybinds[2].actions, "Execute, Close");
}

}  // namespace
}  // namespace tovik
