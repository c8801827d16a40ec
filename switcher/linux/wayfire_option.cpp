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
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "config_file.h"
#include "deadline.h"
#include "linux_session.h"
#include "unix_socket.h"

namespace tovik {
namespace {

constexpr char kKey[] = "left_handed_mode";
constexpr char kSection[] = "input";
constexpr std::uint32_t kLargestAnswer = 4 << 20;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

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

// The sections of an INI text that hold the option, as Wayfire reads the file.
struct Section {
  std::string name;
  std::size_t body;                    // where its first line after the header starts
  std::string newline;                 // its header's line ending
  std::optional<std::size_t> value_begin, value_end;  // the option's value, where set
};

// The input sections, or nothing where a line is none of a section header, an option, a
// comment or a blank.
std::optional<std::vector<Section>> InputSections(const std::string& text) {
  std::vector<Section> sections;
  bool current_is_input = false, continued = false;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    const std::size_t next = end == std::string::npos ? text.size() : end + 1;
    if (end == std::string::npos) end = text.size();
    const std::string_view line = std::string_view(text).substr(start, end - start);
    const std::string_view trimmed = Trim(line);
    const bool was_continued = continued;
    continued = !trimmed.empty() && trimmed.back() == '\\';
    if (was_continued || trimmed.empty() || trimmed.front() == '#') {
      // part of the option above, or nothing
    } else if (trimmed.front() == '[') {
      if (trimmed.back() != ']') return std::nullopt;
      const std::string name(Trim(trimmed.substr(1, trimmed.size() - 2)));
      current_is_input = IsInputSection(name);
      if (current_is_input) sections.push_back({name, next, end > start && text[end - 1] == '\r' ? "\r\n" : "\n", {}, {}});
    } else {
      const std::size_t equals = line.find('=');
      if (equals == std::string_view::npos) return std::nullopt;
      if (current_is_input && Trim(line.substr(0, equals)) == kKey) {
        std::size_t begin = start + equals + 1, finish = end;
        while (begin < finish && IsSpace(text[begin])) ++begin;
        while (finish > begin && IsSpace(text[finish - 1])) --finish;
        sections.back().value_begin = begin;
        sections.back().value_end = finish;
      }
    }
    start = next;
  }
  return sections;
}

// `text` with the option set to `value` in every input section, [input] added where
// there is none.
std::string WithOption(const std::string& text, const std::vector<Section>& sections, bool value) {
  const std::string written = value ? "true" : "false";
  std::string changed = text;
  bool has_input = false;
  for (auto section = sections.rbegin(); section != sections.rend(); ++section) {
    has_input = has_input || section->name == kSection;
    if (section->value_begin) {
      changed.replace(*section->value_begin, *section->value_end - *section->value_begin, written);
    } else {
      changed.insert(section->body, std::string(kKey) + " = " + written + section->newline);
    }
  }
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
  WayfireFile() : path_(ConfigFilePath()) {
    text_ = ReadConfigFile(path_).value_or("");
    const std::optional<std::vector<Section>> sections = InputSections(text_);
    if (!sections) Fail("cannot read Wayfire's %s: a line there is no option, section or comment", path_.c_str());
    sections_ = *sections;
    bool all = true, any = false;
    for (const Section& section : sections_) {
      const bool on = section.value_begin &&
                      ReadsTrue(std::string_view(text_).substr(*section.value_begin,
                                                               *section.value_end - *section.value_begin));
      // A device section without the option follows [input].
      if (!section.value_begin && section.name != kSection) continue;
      all = all && on;
      any = any || on;
    }
    swapped_ = all && !sections_.empty();
    mixed_ = any && !all;
  }

  bool Swapped() override { return swapped_; }
  bool Mixed() override { return mixed_; }

  void SetSwapped(bool swapped) override {
    const std::string changed = WithOption(text_, sections_, swapped);
    std::string failure;
    if (!ReplaceConfigFile(path_, changed, &failure)) Fail("%s", failure.c_str());
    if (ReadConfigFile(path_) != changed) Fail("Wayfire's %s did not keep what tovik wrote", path_.c_str());
  }

 private:
  std::string path_;
  std::string text_;
  std::vector<Section> sections_;
  bool swapped_ = false;
  bool mixed_ = false;
};

// The option over Wayfire's IPC socket.
class WayfireSocket final : public MouseBackend {
 public:
  explicit WayfireSocket(const std::string& path) : path_(path), socket_(path, "Wayfire") {
    Awaiting("Wayfire at " + path_);
    options_.push_back({std::string(kSection) + "/" + kKey, false});
    // Device sections live in the file only; Wayfire knows them as options of their own.
    if (const std::optional<std::string> text = ReadConfigFile(ConfigFilePath())) {
      if (const std::optional<std::vector<Section>> sections = InputSections(*text)) {
        for (const Section& section : *sections) {
          if (section.name != kSection) options_.push_back({section.name + "/" + kKey, false});
        }
      }
    }
    bool all = true, any = false;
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
    Awaiting("Wayfire at " + path_, "left-handed use may be changed");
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
    if (answer_size > kLargestAnswer) Fail("%s does not answer as Wayfire does", path_.c_str());
    std::string raw(answer_size, '\0');
    if (!socket_.Read(raw.data(), raw.size())) Fail("Wayfire at %s closed the connection", path_.c_str());
    return ParseAnswer(raw, "Wayfire");
  }

  std::string path_;
  UnixSocket socket_;
  std::vector<Option> options_;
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
