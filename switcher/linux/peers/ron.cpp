#include "linux/peers/ron.h"

#include <algorithm>
#include <cstddef>

namespace tovik {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsIdentifier(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// One struct's fields as found in the text: where each name starts, where its value is.
struct Field {
  std::string_view name;
  std::size_t name_begin, value_begin, value_end;
};
struct Struct {
  std::size_t open, close;  // the indexes of its '(' and ')'
  std::vector<Field> fields;
  std::size_t after_last = 0;   // just after the last field's value, or its comma
  bool trailing_comma = false;  // whether a comma follows the last field
};

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  // The structs of the text (one, or each of a map's), or nothing where it is not so.
  std::optional<std::vector<Struct>> Structs() {
    std::vector<Struct> structs;
    if (!SkipTrivia(/*attributes=*/true)) return std::nullopt;
    if (At('{')) {
      ++pos_;
      for (;;) {
        if (!SkipTrivia()) return std::nullopt;
        if (At('}')) {
          ++pos_;
          break;
        }
        if (!SkipTo(":") || !At(':')) return std::nullopt;  // the key
        ++pos_;
        std::optional<Struct> value = ReadStruct();
        if (!value) return std::nullopt;
        structs.push_back(std::move(*value));
        if (!SkipTrivia()) return std::nullopt;
        if (At(',')) ++pos_;
        else if (!At('}')) return std::nullopt;
      }
    } else {
      std::optional<Struct> only = ReadStruct();
      if (!only) return std::nullopt;
      structs.push_back(std::move(*only));
    }
    if (!SkipTrivia() || pos_ != text_.size()) return std::nullopt;
    return structs;
  }

 private:
  bool At(char c) const { return pos_ < text_.size() && text_[pos_] == c; }

  // Skips whitespace, comments (block comments nest) and, where `attributes` (at the
  // start of the text, the only place RON has them), attributes (#![enable(...)]); false
  // where a comment or attribute does not end.
  bool SkipTrivia(bool attributes = false) {
    while (pos_ < text_.size()) {
      if (IsSpace(text_[pos_])) {
        ++pos_;
      } else if (text_.substr(pos_, 2) == "//") {
        const std::size_t end = text_.find('\n', pos_);
        pos_ = end == std::string_view::npos ? text_.size() : end + 1;
      } else if (text_.substr(pos_, 2) == "/*") {
        int depth = 0;
        do {
          if (text_.substr(pos_, 2) == "/*") {
            ++depth;
            pos_ += 2;
          } else if (text_.substr(pos_, 2) == "*/") {
            --depth;
            pos_ += 2;
          } else if (pos_ >= text_.size()) {
            return false;
          } else {
            ++pos_;
          }
        } while (depth > 0);
      } else if (attributes && text_.substr(pos_, 3) == "#![") {
        pos_ += 3;
        if (!SkipTo("") || !At(']')) return false;  // stops at the attribute's own ']'
        ++pos_;
      } else {
        break;
      }
    }
    return true;
  }

  // Skips a string "..." (or raw r#"..."#) or a character '...' starting at pos_.
  bool SkipQuoted() {
    if (At('r') && (text_.substr(pos_ + 1, 1) == "#" || text_.substr(pos_ + 1, 1) == "\"")) {
      std::size_t hashes = 0;
      ++pos_;
      while (At('#')) ++hashes, ++pos_;
      if (!At('"')) return false;
      const std::string closing = "\"" + std::string(hashes, '#');
      const std::size_t end = text_.find(closing, pos_ + 1);
      if (end == std::string_view::npos) return false;
      pos_ = end + closing.size();
      return true;
    }
    const char quote = text_[pos_++];
    while (pos_ < text_.size() && text_[pos_] != quote) pos_ += text_[pos_] == '\\' ? 2 : 1;
    if (pos_ >= text_.size()) return false;
    ++pos_;
    return true;
  }

  // Moves to the first of `stops` (or a closing bracket) outside any bracket, string or
  // comment; false where the text ends first or brackets do not match.
  bool SkipTo(std::string_view stops) {
    std::vector<char> open;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (open.empty() && (stops.find(c) != std::string_view::npos || c == ')' || c == ']' || c == '}')) {
        return true;
      }
      if (c == '"' || c == '\'' || (c == 'r' && (pos_ == 0 || !IsIdentifier(text_[pos_ - 1])) &&
                                    (text_.substr(pos_ + 1, 1) == "#" || text_.substr(pos_ + 1, 1) == "\""))) {
        if (!SkipQuoted()) return false;
        last_end_ = pos_;
        continue;
      }
      if (text_.substr(pos_, 2) == "//" || text_.substr(pos_, 2) == "/*") {
        if (!SkipTrivia()) return false;
        continue;
      }
      if (c == '(' || c == '[' || c == '{') {
        open.push_back(c == '(' ? ')' : c == '[' ? ']' : '}');
      } else if (c == ')' || c == ']' || c == '}') {
        if (open.back() != c) return false;
        open.pop_back();
      }
      if (!IsSpace(c)) last_end_ = pos_ + 1;
      ++pos_;
    }
    return false;
  }

  // A struct `(...)`, or `Name(...)`, at pos_ after trivia.
  std::optional<Struct> ReadStruct() {
    if (!SkipTrivia()) return std::nullopt;
    while (pos_ < text_.size() && IsIdentifier(text_[pos_])) ++pos_;  // its name, if any
    if (!At('(')) return std::nullopt;
    Struct found{};
    found.open = pos_++;
    for (;;) {
      if (!SkipTrivia()) return std::nullopt;
      if (At(')')) break;
      Field field{};
      field.name_begin = pos_;
      if (text_.substr(pos_, 2) == "r#") pos_ += 2;
      const std::size_t name_start = pos_;
      while (pos_ < text_.size() && IsIdentifier(text_[pos_])) ++pos_;
      if (pos_ == name_start) return std::nullopt;
      field.name = text_.substr(name_start, pos_ - name_start);
      if (!SkipTrivia() || !At(':')) return std::nullopt;
      ++pos_;
      if (!SkipTrivia()) return std::nullopt;
      field.value_begin = last_end_ = pos_;
      if (!SkipTo(",")) return std::nullopt;
      field.value_end = last_end_;  // a comment after the value is not part of it
      if (field.value_end == field.value_begin) return std::nullopt;
      found.fields.push_back(field);
      found.trailing_comma = At(',');
      if (At(',')) ++pos_;
      else if (!At(')')) return std::nullopt;
      found.after_last = found.trailing_comma ? pos_ : field.value_end;
    }
    found.close = pos_++;
    return found;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t last_end_ = 0;  // just after the last character SkipTo passed that is no space or comment
};

std::optional<OptionalBool> ReadValue(std::string_view value) {
  std::string compact;
  for (const char c : value) {
    if (!IsSpace(c)) compact += c;
  }
  if (compact == "None") return OptionalBool::kNone;
  if (compact == "Some(true)" || compact == "true") return OptionalBool::kTrue;
  if (compact == "Some(false)" || compact == "false") return OptionalBool::kFalse;
  return std::nullopt;
}

const Field* Find(const Struct& found, std::string_view field) {
  for (const Field& each : found.fields) {
    if (each.name == field) return &each;
  }
  return nullptr;
}

}  // namespace

std::optional<std::vector<OptionalBool>> ReadOptionalBools(std::string_view text, std::string_view field) {
  const std::optional<std::vector<Struct>> structs = Scanner(text).Structs();
  if (!structs) return std::nullopt;
  std::vector<OptionalBool> values;
  for (const Struct& each : *structs) {
    const Field* found = Find(each, field);
    if (!found) {
      values.push_back(OptionalBool::kNone);
      continue;
    }
    const std::optional<OptionalBool> value =
        ReadValue(text.substr(found->value_begin, found->value_end - found->value_begin));
    if (!value) return std::nullopt;
    values.push_back(*value);
  }
  return values;
}

std::optional<std::string> WriteOptionalBools(std::string_view text, std::string_view field, bool value) {
  if (!ReadOptionalBools(text, field)) return std::nullopt;
  const std::vector<Struct> structs = *Scanner(text).Structs();
  const std::string written = value ? "Some(true)" : "Some(false)";
  struct Edit {
    std::size_t begin, end;
    std::string with;
  };
  std::vector<Edit> edits;
  for (const Struct& each : structs) {
    if (const Field* found = Find(each, field)) {
      edits.push_back({found->value_begin, found->value_end, written});
      continue;
    }
    const std::string entry = std::string(field) + ": " + written;
    if (each.fields.empty()) {
      edits.push_back({each.open + 1, each.open + 1, entry});
      continue;
    }
    // After the last field (and its comma), not before the ')': a comment may stand there.
    const std::size_t at = each.after_last;
    const std::string comma = each.trailing_comma ? "" : ",", closing = each.trailing_comma ? "," : "";
    if (text.substr(each.open, each.close - each.open).find('\n') == std::string_view::npos) {
      edits.push_back({at, at, comma + " " + entry + closing});
      continue;
    }
    const Field& first = each.fields.front();
    const std::size_t line = text.rfind('\n', first.name_begin);
    std::string indent = "    ", newline = "\n";
    if (line != std::string_view::npos) {
      const std::string_view before = text.substr(line + 1, first.name_begin - line - 1);
      if (std::all_of(before.begin(), before.end(), [](char c) { return c == ' ' || c == '\t'; })) {
        indent = std::string(before);
      }
      if (line > 0 && text[line - 1] == '\r') newline = "\r\n";
    }
    edits.push_back({at, at, comma + newline + indent + entry + closing});
  }
  std::string changed(text);
  for (auto edit = edits.rbegin(); edit != edits.rend(); ++edit) {
    changed.replace(edit->begin, edit->end - edit->begin, edit->with);
  }
  return changed;
}

}  // namespace tovik
