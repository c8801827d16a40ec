// The switch over Wayfire's option input/left_handed_mode, which applies to every pointer.
// From 0.10 on a section [input:<device>] overrides it for that device, so each such
// section gets the value too.
//
// Where Wayfire has its IPC socket ($WAYFIRE_SOCKET, the ipc plugin), through that:
// messages of a native-order 32-bit length and then JSON, wayfire/get-config-option to
// read and one wayfire/set-config-options for every option to set, which answers
// {"result": "ok"}; where it refuses, the old values are set again. Wayfire keeps that for
// the session, and from then on ignores edits of the option in its file.
//
// Without the socket (0.7, 0.8, or no ipc plugin): its configuration file,
// $WAYFIRE_CONFIG_FILE (which Wayfire hands to every program it starts), else
// $XDG_CONFIG_HOME/wayfire/wayfire.ini where it exists (0.10 on), else
// $XDG_CONFIG_HOME/wayfire.ini. Wayfire reloads it when it changes, and reads a file
// written in place twice, half-written first: tovik replaces it whole, every other byte
// kept, and reads it back. A value Wayfire does not take reads as its default, false.
// Wayfire watches the file's folder and, through a link, the file the link leads to, which
// it loses once that file is replaced: a file that is a link is refused, naming the value
// to set there.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "linux/peers/config_file.h"
#include "linux/deadline.h"
#include "linux/session.h"
#include "linux/peers/unix_socket.h"

namespace tovik {
namespace {

constexpr char kKey[] = "left_handed_mode";
constexpr char kSection[] = "input";
constexpr std::uint32_t kLargestWayfireAnswer = 4 << 20;

// As wf-config's isspace.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

bool ReadsTrue(std::string_view value) {
  std::string lower(Trim(value));
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lower == "true" || lower == "1";
}

bool IsInputSection(std::string_view name) { return name == kSection || name.substr(0, 6) == "input:"; }

// A line as wf-config reads it, each of its characters with its offset in the file: the
// physical lines with their comments (from the first '#' not behind a backslash) and
// trailing white space cut, "\#" read as '#', and a line ending in a backslash (not
// itself escaped) joined to the next.
struct LogicalLine {
  std::string text;
  // Where each character of `text` comes from in the file: from at[i] up to end[i] ("\#"
  // is two bytes there).
  std::vector<std::size_t> at, end;
  std::size_t next = 0;         // where the line after it starts in the file
  std::string newline;          // the line ending of its last physical line
};

std::vector<LogicalLine> LogicalLines(const std::string& file) {
  std::vector<LogicalLine> lines;
  bool joining = false;
  for (std::size_t start = 0; start < file.size();) {
    std::size_t end = file.find('\n', start);
    const std::size_t next = end == std::string::npos ? file.size() : end + 1;
    if (end == std::string::npos) end = file.size();
    std::size_t cut = start;
    while (cut < end && !(file[cut] == '#' && (cut == start || file[cut - 1] != '\\'))) ++cut;
    LogicalLine piece;
    for (std::size_t i = start; i < cut; ++i) {
      std::size_t from = i;
      if (file[i] == '#' && !piece.text.empty() && piece.text.back() == '\\') {
        from = piece.at.back();
        piece.text.pop_back();
        piece.at.pop_back();
        piece.end.pop_back();
      }
      piece.text += file[i];
      piece.at.push_back(from);
      piece.end.push_back(i + 1);
    }
    while (!piece.text.empty() && IsSpace(piece.text.back())) {
      piece.text.pop_back();
      piece.at.pop_back();
      piece.end.pop_back();
    }
    piece.next = next;
    piece.newline = end > start && file[end - 1] == '\r' ? "\r\n" : "\n";
    if (joining && !lines.empty()) {
      LogicalLine& line = lines.back();
      line.text += piece.text;
      line.at.insert(line.at.end(), piece.at.begin(), piece.at.end());
      line.end.insert(line.end.end(), piece.end.begin(), piece.end.end());
      line.next = piece.next;
      line.newline = piece.newline;
    } else {
      lines.push_back(std::move(piece));
    }
    LogicalLine& line = lines.back();
    joining = !line.text.empty() && line.text.back() == '\\';
    if (joining) {
      line.text.pop_back();
      line.at.pop_back();
      line.end.pop_back();
      joining = line.text.empty() || line.text.back() != '\\';
    }
    start = next;
  }
  return lines;
}

// An input section as Wayfire reads the file: sections of one name are one, and of
// several assignments of the option the last counts.
struct Section {
  std::string name;
  std::size_t body;     // where the line after its first header starts
  std::string newline;  // that header's line ending
  struct Value {
    std::size_t begin, end;  // in the file: from the value's first character past its last
    std::string text;
  };
  std::vector<Value> values;  // every assignment of the option, in order
};

// The input sections, or nothing where a line is none of a section header, an option, a
// comment or a blank.
std::optional<std::vector<Section>> InputSections(const std::string& text) {
  std::vector<Section> sections;
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t current = kNone;  // the input section the lines belong to
  for (const LogicalLine& line : LogicalLines(text)) {
    const std::string_view trimmed = Trim(line.text);
    if (trimmed.empty()) continue;
    if (trimmed.front() == '[' && trimmed.back() == ']' && trimmed.size() >= 2) {
      const std::string name(trimmed.substr(1, trimmed.size() - 2));
      current = kNone;
      if (!IsInputSection(name)) continue;
      for (std::size_t i = 0; i < sections.size(); ++i) {
        if (sections[i].name == name) current = i;
      }
      if (current == kNone) {
        current = sections.size();
        sections.push_back({name, line.next, line.newline, {}});
      }
      continue;
    }
    const std::size_t equals = line.text.find('=');
    if (equals == std::string::npos || trimmed.front() == '[') return std::nullopt;
    if (current == kNone || Trim(std::string_view(line.text).substr(0, equals)) != kKey) continue;
    std::size_t begin = equals + 1, end = line.text.size();
    while (begin < end && IsSpace(line.text[begin])) ++begin;
    while (end > begin && IsSpace(line.text[end - 1])) --end;
    const std::size_t file_begin = begin < end ? line.at[begin] : line.end[equals];
    const std::size_t file_end = begin < end ? line.end[end - 1] : file_begin;
    sections[current].values.push_back({file_begin, file_end, line.text.substr(begin, end - begin)});
  }
  return sections;
}

// `text` with the option set to `value` in every input section (every assignment of it),
// [input] added where there is none.
std::string WithOption(const std::string& text, const std::vector<Section>& sections, bool value) {
  const std::string written = value ? "true" : "false";
  struct Edit {
    std::size_t begin, end;
    std::string text;
  };
  std::vector<Edit> edits;
  bool has_input = false;
  for (const Section& section : sections) {
    has_input = has_input || section.name == kSection;
    for (const Section::Value& assigned : section.values) edits.push_back({assigned.begin, assigned.end, written});
    if (section.values.empty()) {
      const bool unended = section.body == text.size() && !text.empty() && text.back() != '\n';
      edits.push_back({section.body, section.body,
                       (unended ? section.newline : "") + kKey + " = " + written + section.newline});
    }
  }
  std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.begin > b.begin; });
  std::string changed = text;
  for (const Edit& edit : edits) changed.replace(edit.begin, edit.end - edit.begin, edit.text);
  if (!has_input) {
    if (!changed.empty() && changed.back() != '\n') changed += '\n';
    changed += std::string(changed.empty() ? "" : "\n") + "[" + kSection + "]\n" + kKey + " = " + written + "\n";
  }
  return changed;
}

std::string ConfigFilePath() {
  const char* named = std::getenv("WAYFIRE_CONFIG_FILE");
  if (named && *named) return named;
  const std::string config = ConfigHome("Wayfire's configuration");
  struct stat status;
  const std::string newer = config + "/wayfire/wayfire.ini";
  return stat(newer.c_str(), &status) == 0 ? newer : config + "/wayfire.ini";
}

// The option in the file: read, and replaced whole.
class WayfireFile final : public MouseBackend {
 public:
  WayfireFile() : path_(ConfigFilePath()), before_(ReadConfigFile(path_)) {
    text_ = before_.value_or("");
    const std::optional<std::vector<Section>> sections = InputSections(text_);
    if (!sections) Fail("cannot read Wayfire's %s: a line there is no option, section or comment", path_.c_str());
    sections_ = *sections;
    bool all = true, any = false;
    for (const Section& section : sections_) {
      const bool on = !section.values.empty() && ReadsTrue(section.values.back().text);
      // A device section without the option follows [input].
      if (section.values.empty() && section.name != kSection) continue;
      all = all && on;
      any = any || on;
    }
    swapped_ = all && !sections_.empty();
    mixed_ = any && !all;
  }

  bool Swapped() override { return swapped_; }
  bool Mixed() override { return mixed_; }

  void SetSwapped(bool swapped) override {
    // Wayfire watches the file a link leads to, and loses it once that file is replaced:
    // it would go on with the old layout, and ignore the user's own edits from then on.
    struct stat status;
    if (lstat(path_.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
      char* target = realpath(path_.c_str(), nullptr);
      const std::string file = target ? target : path_;
      std::free(target);
      Fail("Wayfire's configuration %s is a link, and Wayfire stops following a file that is replaced: set %s = %s "
           "in [%s] of %s yourself, or load Wayfire's ipc plugin; nothing was changed",
           path_.c_str(), kKey, swapped ? "true" : "false", kSection, file.c_str());
    }
    std::string failure;
    if (!ReplaceConfigFile(path_, before_, WithOption(text_, sections_, swapped), "Wayfire's configuration",
                           &failure)) {
      Fail(failure);
    }
  }

 private:
  std::string path_;
  std::optional<std::string> before_;  // the file as read, if there was one
  std::string text_;
  std::vector<Section> sections_;
  bool swapped_ = false;
  bool mixed_ = false;
};

// The option over Wayfire's IPC socket.
class WayfireSocket final : public MouseBackend {
 public:
  explicit WayfireSocket(const std::string& path) : path_(path), socket_(path, "Wayfire") {
    Awaiting(Say("Wayfire at %s", path_.c_str()));
    options_.push_back({std::string(kSection) + "/" + kKey, false});
    bool all = true, any = false;
    // Device sections live in the file only; Wayfire knows them as options of their own,
    // named "section/option" and split at the first '/': a device whose name holds one
    // cannot be reached, and keeps what its section in the file says.
    if (const std::optional<std::string> text = ReadConfigFile(file_ = ConfigFilePath())) {
      if (const std::optional<std::vector<Section>> sections = InputSections(*text)) {
        for (const Section& section : *sections) {
          if (section.name == kSection) continue;
          if (section.name.find('/') == std::string::npos) {
            options_.push_back({section.name + "/" + kKey, false});
          } else if (!section.values.empty()) {
            unreachable_.push_back({section.name, ReadsTrue(section.values.back().text)});
            all = all && unreachable_.back().on;
            any = any || unreachable_.back().on;
          }
        }
      }
    }
    for (std::size_t i = 0; i < options_.size(); ++i) {
      const nlohmann::json answer =
          Ask({{"method", "wayfire/get-config-option"}, {"data", {{"option", options_[i].name}}}});
      const auto value = answer.is_object() ? answer.find("value") : answer.end();
      if (value == answer.end() || !(value->is_string() || value->is_boolean())) {
        if (i == 0) Fail("Wayfire does not report %s: %.*s", options_[i].name.c_str(), kQuoted, answer.dump().c_str());
        options_.erase(options_.begin() + static_cast<std::ptrdiff_t>(i--));  // a Wayfire without device sections
        continue;
      }
      options_[i].on = value->is_boolean() ? value->get<bool>() : ReadsTrue(value->get<std::string>());
      all = all && options_[i].on;
      any = any || options_[i].on;
    }
    swapped_ = all;
    mixed_ = any && !all;
  }

  bool Swapped() override { return swapped_; }
  bool Mixed() override { return mixed_; }

  void SetSwapped(bool swapped) override {
    for (const Option& device : unreachable_) {
      if (device.on != swapped) {
        Fail("Wayfire's IPC cannot reach the section [%s] (a '/' in a device's name ends the option's name): set "
             "%s = %s there in %s; nothing was changed",
             device.name.c_str(), kKey, swapped ? "true" : "false", file_.c_str());
      }
    }
    Awaiting(Say("Wayfire at %s", path_.c_str()), _("left-handed use may be changed"));
    nlohmann::json wanted = nlohmann::json::object(), before = nlohmann::json::object();
    for (const Option& option : options_) {
      wanted[option.name] = swapped ? "true" : "false";
      before[option.name] = option.on ? "true" : "false";
    }
    const nlohmann::json answer = Ask({{"method", "wayfire/set-config-options"}, {"data", wanted}});
    if (Succeeded(answer)) return;
    const bool restored = Succeeded(Ask({{"method", "wayfire/set-config-options"}, {"data", before}}));
    Fail("Wayfire refused to set %s: %.*s%s", options_[0].name.c_str(), kQuoted, answer.dump().c_str(),
         restored ? "" : "; what it had changed could not all be put back");
  }

 private:
  struct Option {
    std::string name;  // section/option
    bool on;
  };

  static bool Succeeded(const nlohmann::json& answer) {
    return answer.is_object() && answer.value("result", nlohmann::json()) == "ok" && !answer.contains("error");
  }

  nlohmann::json Ask(const nlohmann::json& request) {
    const std::string body = request.dump();
    const std::uint32_t size = static_cast<std::uint32_t>(body.size());
    if (!socket_.Send(std::string(reinterpret_cast<const char*>(&size), sizeof size) + body)) {
      Fail("cannot write to Wayfire at %s: %s", path_.c_str(), std::strerror(errno));
    }
    std::uint32_t answer_size = 0;
    if (!socket_.Read(reinterpret_cast<char*>(&answer_size), sizeof answer_size)) {
      Fail("Wayfire at %s closed the connection", path_.c_str());
    }
    if (answer_size > kLargestWayfireAnswer) Fail("%s does not answer as Wayfire does", path_.c_str());
    std::string raw(answer_size, '\0');
    if (!socket_.Read(raw.data(), raw.size())) Fail("Wayfire at %s closed the connection", path_.c_str());
    return ParseAnswer(raw, "Wayfire");
  }

  std::string path_;
  UnixSocket socket_;
  std::string file_;
  std::vector<Option> options_;
  std::vector<Option> unreachable_;  // device sections that IPC cannot name, as the file has them
  bool swapped_ = false;
  bool mixed_ = false;
};

}  // namespace

void SwitchWayfireOption(std::u16string_view text) {
  const char* socket = std::getenv("WAYFIRE_SOCKET");
  try {
    if (socket && *socket) {
      WayfireSocket option(socket);
      SwitchOnce(option, text);
    } else {
      WayfireFile option;
      SwitchOnce(option, text);
    }
  } catch (const nlohmann::json::exception& error) {
    Fail("Wayfire answered in a form tovik does not know: %s", error.what());
  }
}

}  // namespace tovik
