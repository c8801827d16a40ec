// The narrowest reading and writing of RON (Rust's object notation) that COSMIC's input
// settings need: one optional boolean field, left_handed, in a struct `( ... )` or in each
// struct of a map `{ "name": ( ... ), ... }`, changed in place so that every other byte of
// the text stays as it was. Strings, characters and comments are skipped as RON reads
// them, so a bracket or a field name inside them counts for nothing. Platform-free.
#ifndef TOVIK_SWITCHER_LINUX_PEERS_RON_H_
#define TOVIK_SWITCHER_LINUX_PEERS_RON_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovik {

// An Option<bool> as RON writes it: None, Some(true), Some(false), or, with implicit
// Some, true and false.
enum class OptionalBool { kNone, kTrue, kFalse };

// The field `field` of each struct in `text`: of the struct itself where `text` is one,
// of each struct in the map where `text` is a map. Each entry is the field's value, or
// kNone where the struct has no such field. Returns nothing where `text` is not of that
// form, or a value is not an Option<bool>.
std::optional<std::vector<OptionalBool>> ReadOptionalBools(std::string_view text, std::string_view field);

// `text` with `field` set to Some(`value`) in each of those structs, the field added
// (after the struct's last field, indented as its first) where a struct has none. Returns
// nothing where ReadOptionalBools would.
std::optional<std::string> WriteOptionalBools(std::string_view text, std::string_view field, bool value);

}  // namespace tovik

#endif  // TOVIK_SWITCHER_LINUX_PEERS_RON_H_
