/*
 * Find scans the text once, line by line, tracking whether the current line is inside a group of
 * the requested name. It records the byte span of each value of the key and where the group's last
 * meaningful line ends. The public functions read or splice the text only at those offsets, so
 * every other byte is kept. ListHolds works on its own, splitting a ';' list.
 */
#include "linux/peers/desktop_file.h"

#include <algorithm>
#include <vector>

namespace tovik {
namespace {

// Byte offsets into the text, half-open: [begin, end).
struct Span {
  std::size_t begin, end;
};

// Where `key` is assigned in the groups named [`group`]: each value's span, in order; and
// where the last such group's last line that is neither blank nor a comment ends (npos
// where there is no such group).
struct Places {
  std::vector<Span> values;
  std::size_t group_end = std::string::npos;
};

// Line ends are stripped, so a span never covers the \r of CRLF. "Name[de]=x" does not match the
// key Name, because '[' is neither blank nor '='. For "Exec = a b\r\n", '=' sits at index 5 and
// the span covers bytes 7..10, "a b". Trailing blanks stay in the value.
Places Find(const std::string& text, std::string_view group, std::string_view key) {
  Places places;
  bool inside = false;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t next = text.find('\n', start);
    next = next == std::string::npos ? text.size() : next + 1;
    std::size_t end = next;
    while (end > start && (text[end - 1] == '\n' || text[end - 1] == '\r')) --end;
    const std::string_view line(text.data() + start, end - start);
    const std::size_t first = line.find_first_not_of(" \t");
    if (!line.empty() && line.front() == '[') {
      inside = line.size() == group.size() + 2 && line.back() == ']' && line.substr(1, group.size()) == group;
    } else if (inside && line.substr(0, key.size()) == key &&
               line.find_first_not_of(" \t", key.size()) == line.find('=') && line.find('=') != std::string::npos) {
      const std::size_t value = line.find_first_not_of(" \t", line.find('=') + 1);
      // "Key=" gives an empty span at the line's end, so a replacement inserts the value there.
      places.values.push_back({start + (value == std::string_view::npos ? line.size() : value), end});
    }
    // The header line counts too, so an empty group gets its new key right after "[group]".
    // Trailing blank and '#' lines stay below the added key.
    if (inside && first != std::string_view::npos && line[first] != '#') places.group_end = next;
    start = next;
  }
  return places;
}

}  // namespace

std::optional<std::string> DesktopFileValue(const std::string& text, std::string_view group, std::string_view key) {
  const Places places = Find(text, group, key);
  if (places.values.empty()) return std::nullopt;
  // The last assignment wins.
  return text.substr(places.values.back().begin, places.values.back().end - places.values.back().begin);
}

std::string WithDesktopFileValue(std::string text, std::string_view group, std::string_view key,
                                 std::string_view value) {
  const Places places = Find(text, group, key);
  if (!places.values.empty()) {
    // Replaces from back to front so that the offsets of earlier spans stay valid as lengths
    // change.
    for (auto span = places.values.rbegin(); span != places.values.rend(); ++span) {
      text.replace(span->begin, span->end - span->begin, value);
    }
    return text;
  }
  const std::string line = std::string(key) + "=" + std::string(value) + "\n";
  if (places.group_end != std::string::npos) {
    // Where the group's last line ends the text without a newline, one is added before the new
    // line.
    const bool unended = places.group_end == text.size() && text.back() != '\n';
    return text.insert(places.group_end, (unended ? "\n" : "") + line);
  }
  if (!text.empty() && text.back() != '\n') text += '\n';
  // Example: "a=b" becomes "a=b\n\n[G]\nk=v\n"; an empty text gets only "[G]\nk=v\n".
  return text + (text.empty() ? "" : "\n") + "[" + std::string(group) + "]\n" + line;
}

std::string WithDesktopFileDefault(const std::string& text, std::string_view group, std::string_view key,
                                   std::string_view value) {
  return DesktopFileValue(text, group, key) ? text : WithDesktopFileValue(text, group, key, value);
}

bool ListHolds(std::string_view list, std::string_view item) {
  for (std::size_t at = 0; at < list.size();) {
    // The last item may lack ';', so the end is clamped. Example: for "a;b" and "b", the items are
    // "a" (0..1) and then "b" (2..3), which is a match.
    const std::size_t semicolon = std::min(list.find(';', at), list.size());
    if (list.substr(at, semicolon - at) == item) return true;
    at = semicolon + 1;
  }
  return false;
}

}  // namespace tovik
