// COSMIC's input settings as RON: left_handed read from a struct or a map of structs, and
// set with every other byte kept.
#include "linux/peers/ron.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tovik {
namespace {

using Values = std::vector<OptionalBool>;
// Short aliases keep each table row on one line.
constexpr OptionalBool kNone = OptionalBool::kNone, kTrue = OptionalBool::kTrue, kFalse = OptionalBool::kFalse;

// input_default as COSMIC writes it.
constexpr char kDefault[] =
    "(\n"
    "    state: Enabled,\n"
    "    acceleration: Some((\n"
    "        profile: Some(Flat),\n"
    "        speed: 0.0,\n"
    "    )),\n"
    "    calibration: None,\n"
    "    click_method: None,\n"
    "    disable_while_typing: None,\n"
    "    left_handed: None,\n"
    "    middle_button_emulation: None,\n"
    "    rotation_angle: None,\n"
    "    scroll_config: Some((\n"
    "        method: None,\n"
    "        natural_scroll: Some(true),\n"
    "        scroll_button: None,\n"
    "        scroll_factor: None,\n"
    "    )),\n"
    "    tap_config: None,\n"
    "    map_to_output: None,\n"
    ")";

// Each case pairs a text with one value per struct: one for a single struct, one per entry of a
// map in order, or nullopt where the reader must refuse the text.
TEST(RonFieldsTest, ReadsTheFieldWhereverTheTextPutsIt) {
  struct Case {
    const char* name;
    std::string text;
    // nullopt means a refusal, while an empty vector, as for "{}", is a successful read of no
    // structs.
    std::optional<Values> values;
  };
  // Only fields of the top-level struct count. Strings, char literals, raw strings, line comments
  // and nested block comments are skipped when matching brackets and names, and a non-boolean such
  // as Some(1) is refused.
  const Case cases[] = {
      {"COSMIC's own file", kDefault, Values{kNone}},
      {"Some(true)", "(state: Enabled, left_handed: Some(true))", Values{kTrue}},
      {"Some(false), spaced", "( left_handed : Some ( false ) , )", Values{kFalse}},
      {"implicit Some", "#![enable(implicit_some)]\n(left_handed: true)", Values{kTrue}},
      {"no such field", "(state: Enabled)", Values{kNone}},
      {"empty struct", "()", Values{kNone}},
      {"named struct", "InputConfig(left_handed: Some(false))", Values{kFalse}},
      {"only at the top: nested ones are other fields",
       "(acceleration: Some((left_handed: Some(true))), left_handed: None)", Values{kNone}},
      {"strings and comments hide brackets and names",
       "(\n  // left_handed: Some(true), (\n  name: \"left_handed: Some(true) )\",\n  /* ( /* nested */ ) */\n"
       "  left_handed: Some(false),\n  c: ')',\n  raw: r#\"a \" ) b\"#,\n)",
       Values{kFalse}},
      {"a map of devices", "{\n    \"Logitech USB Receiver\": (\n        state: Enabled,\n        left_handed: Some(true),\n"
                           "    ),\n    \"ELAN (touch)\": (state: Enabled),\n}",
       Values{kTrue, kNone}},
      {"an empty map", "{}", Values{}},
      // Not of this form: left alone.
      {"not an Option<bool>", "(left_handed: Some(1))", std::nullopt},
      {"unclosed", "(left_handed: None", std::nullopt},
      {"brackets that do not match", "(a: [1, 2), left_handed: None)", std::nullopt},
      {"text after the value", "(left_handed: None) (x: 1)", std::nullopt},
      {"an unclosed string", "(name: \"abc, left_handed: None)", std::nullopt},
      {"an unclosed comment", "/* (left_handed: None)", std::nullopt},
      {"not RON at all", "[input]\nleft_handed_mode = true\n", std::nullopt},
      {"a field without a value", "(left_handed: , state: Enabled)", std::nullopt},
      {"empty", "", std::nullopt},
  };
  // Every text the reader refuses must also be refused by the writer, so a refused file is never
  // rewritten.
  for (const Case& c : cases) {
    EXPECT_EQ(ReadOptionalBools(c.text, "left_handed"), c.values) << c.name;
    if (!c.values) {
      EXPECT_EQ(WriteOptionalBools(c.text, "left_handed", true), std::nullopt) << c.name;
    }
  }
}

// Each row gives the input, the value to write and the exact output. The output is then read
// again, and every struct must hold the value written.
TEST(RonFieldsTest, WritesTheFieldAndKeepsEveryOtherByte) {
  struct Case {
    const char* name;
    std::string text;
    bool value;
    std::string written;
  };
  // The expected output for COSMIC's own file: kDefault with only the left_handed field replaced.
  std::string cosmic_left = kDefault;
  // 17 is the length of "left_handed: None" (11 + 2 + 4), so exactly that field and nothing around
  // it is replaced.
  cosmic_left.replace(cosmic_left.find("left_handed: None"), 17, "left_handed: Some(true)");
  // False is written as Some(false), never None, and an implicit bool becomes explicit. A missing
  // field goes after the last one with the first field's indent, a comma is added where the last
  // field lacks one, and the file's line ending is reused. The new field lands before a comment
  // that ends the struct.
  const Case cases[] = {
      {"COSMIC's own file", kDefault, true, cosmic_left},
      {"right hand is Some(false), never None", "(left_handed: Some(true))", false, "(left_handed: Some(false))"},
      {"implicit Some becomes explicit", "(left_handed: true )", false, "(left_handed: Some(false) )"},
      {"added after the last field, as indented as the first",
       "(\n\tstate: Enabled,\n\tspeed: 0.5,\n)\n", true, "(\n\tstate: Enabled,\n\tspeed: 0.5,\n\tleft_handed: Some(true),\n)\n"},
      {"added where the last field has no comma", "(\n  state: Enabled\n)", true,
       "(\n  state: Enabled,\n  left_handed: Some(true)\n)"},
      {"added on one line", "(state: Enabled)", false, "(state: Enabled, left_handed: Some(false))"},
      {"added into an empty struct", "( )", true, "(left_handed: Some(true) )"},
      {"every device of a map", "{\n  \"A\": (left_handed: None),\n  \"B\": (\n    state: Disabled,\n  ),\n}\n", true,
       "{\n  \"A\": (left_handed: Some(true)),\n  \"B\": (\n    state: Disabled,\n    left_handed: Some(true),\n  ),\n}\n"},
      // Found by the fuzz target: a comment between the last field and the ')'.
      {"added before a comment that ends the struct", "(\n    c: ')',\n    /* a ) */\n)", true,
       "(\n    c: ')',\n    left_handed: Some(true),\n    /* a ) */\n)"},
      {"a comment after the last value stays after it", "(\n  a: 1 // one\n)", false,
       "(\n  a: 1,\n  left_handed: Some(false) // one\n)"},
      // Found by the fuzz target: "#![" inside a struct is no attribute, but part of a value.
      {"an attribute only at the start", "(\n  a: 1 // c\n#![x, y]\n)", true,
       "(\n  a: 1 // c\n#![x, y],\n  left_handed: Some(true)\n)"},
      {"added with the file's own line ending", "(\r\n  a: 1,\r\n)", true, "(\r\n  a: 1,\r\n  left_handed: Some(true),\r\n)"},
      {"comments and CRLF kept", "// mine\r\n(\r\n    left_handed: None, // here\r\n)\r\n", true,
       "// mine\r\n(\r\n    left_handed: Some(true), // here\r\n)\r\n"},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> written = WriteOptionalBools(c.text, "left_handed", c.value);
    // Every row here must be writable, so the first refusal stops the test rather than cascading
    // into a dereference of nullopt.
    ASSERT_TRUE(written) << c.name;
    EXPECT_EQ(*written, c.written) << c.name;
    const std::optional<Values> read = ReadOptionalBools(*written, "left_handed");
    ASSERT_TRUE(read) << c.name;
    // In the map row this holds for each device, including the one that had no left_handed field
    // before.
    for (const OptionalBool value : *read) EXPECT_EQ(value, c.value ? kTrue : kFalse) << c.name;
  }
}

}  // namespace
}  // namespace tovik
