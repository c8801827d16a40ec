// The switch over Hyprland's options, through its request socket
// ($XDG_RUNTIME_DIR/hypr/$HYPRLAND_INSTANCE_SIGNATURE/.socket.sock; before 0.40 under
// /tmp/hypr). Hyprland answers one request per connection and closes it; it reads a
// request in chunks for at most 5 seconds, so each goes out whole in one write, with no
// terminator.
//
// The layout is input:left_handed, read with j/getoption ("int" where the configuration
// is hyprlang, "bool" where it is Lua). A mouse's own device block overrides it, and what
// a device block says cannot be read over the socket: tovik trusts the global value, and a
// change sets it and each mouse's own (j/devices lists them), in one [[BATCH]] request.
// Hyprlang takes `keyword`; a Lua configuration refuses it ("keyword can't work with
// non-legacy parsers"), and the newest Hyprland knows no `keyword` at all: both take
// `eval hl.config(...)` and `eval hl.device(...)`. Each command counts only where Hyprland
// answers exactly "ok"; where one is refused, those it took are put back. Hyprland keeps
// the change until its configuration is loaded again (which it does whenever the file is
// saved).
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "linux/deadline.h"
#include "linux/session.h"
#include "linux/peers/unix_socket.h"

namespace tovik {
namespace {

constexpr std::size_t kLargestHyprlandAnswer = 4 << 20;
constexpr char kBatch[] = "[[BATCH]]";
constexpr char kBatchSeparator[] = "\n\n\n";  // between the answers to a batch

std::string SocketPath() {
  const char* signature = std::getenv("HYPRLAND_INSTANCE_SIGNATURE");
  if (!signature || !*signature) Fail("cannot reach Hyprland: HYPRLAND_INSTANCE_SIGNATURE is not set");
  const std::string instance = signature;
  if (instance.find('/') != std::string::npos || instance == "." || instance == "..") {
    Fail("HYPRLAND_INSTANCE_SIGNATURE names no instance: %s", signature);
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string current = std::string(runtime && *runtime ? runtime : "/run/user/" + std::to_string(getuid())) +
                              "/hypr/" + instance + "/.socket.sock";
  const std::string older = "/tmp/hypr/" + instance + "/.socket.sock";
  return IsSocket(current) || !IsSocket(older) ? current : older;
}

// `text` as a Lua string literal.
std::string LuaString(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (byte < 0x20 || byte == 0x7f) {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\%03u", byte);
      quoted += escape;
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

class HyprlandOptions final : public MouseBackend {
 public:
  HyprlandOptions() : path_(SocketPath()) {
    Awaiting(Say("Hyprland at %s", path_.c_str()));
    const std::string raw = Request("j/getoption input:left_handed");
    const nlohmann::json option = ParseAnswer(raw, "Hyprland");
    const auto number = option.is_object() ? option.find("int") : option.end();
    const auto boolean = option.is_object() ? option.find("bool") : option.end();
    if (number != option.end() && number->is_number_integer()) {
      swapped_ = number->get<long long>() != 0;
    } else if (boolean != option.end() && boolean->is_boolean()) {
      swapped_ = boolean->get<bool>();
      lua_ = true;
    } else {
      Fail("Hyprland reports input:left_handed as %.*s", kQuoted, raw.c_str());
    }
  }

  bool Swapped() override { return swapped_; }

  void SetSwapped(bool swapped) override {
    const std::string raw = Request("j/devices");
    const nlohmann::json devices = ParseAnswer(raw, "Hyprland");
    const auto mice = devices.is_object() ? devices.find("mice") : devices.end();
    if (mice == devices.end() || !mice->is_array()) Fail("Hyprland lists its devices as %.*s", kQuoted, raw.c_str());
    for (const nlohmann::json& mouse : *mice) {
      if (mouse.is_object() && mouse.contains("name") && mouse["name"].is_string()) {
        mice_.push_back(mouse["name"].get<std::string>());
      }
    }

    Awaiting(Say("Hyprland at %s", path_.c_str()), _("left-handed use may be changed on some mice"));
    std::vector<std::string> commands = lua_ ? Evals(swapped) : Keywords(swapped);
    std::vector<std::string> answers = Run(commands);
    if (!lua_ && (answers[0] == "keyword can't work with non-legacy parsers. Use eval." ||
                  answers[0].rfind("unknown request", 0) == 0)) {
      lua_ = true;
      commands = Evals(swapped);
      answers = Run(commands);
    }
    std::size_t refused = answers.size();
    for (std::size_t i = 0; i < answers.size() && refused == answers.size(); ++i) {
      if (answers[i] != "ok") refused = i;
    }
    if (refused == answers.size()) return;

    // What Hyprland took, or may have taken where it did not answer: the global value is
    // put back; what a mouse's own block said cannot be read over the socket, so those
    // mice stay changed, and the line says so.
    std::string changed_mice;
    for (std::size_t i = 1; i < answers.size(); ++i) {
      if (answers[i] == "ok" || answers[i].empty()) changed_mice += (changed_mice.empty() ? "" : ", ") + mice_[i - 1];
    }
    std::string consequence;
    if (answers[0] == "ok" || answers[0].empty()) {
      const std::vector<std::string> put_back = Run({(lua_ ? Evals(swapped_) : Keywords(swapped_))[0]});
      consequence = put_back[0] == "ok" ? _("; the global setting was put back")
                                        : _("; the global setting could not be put back");
    }
    if (!changed_mice.empty()) {
      consequence += swapped ? Say("; the own setting of %s (which Hyprland does not report) stays left-handed",
                                   changed_mice.c_str())
                             : Say("; the own setting of %s (which Hyprland does not report) stays right-handed",
                                   changed_mice.c_str());
    }
    if (answers[refused].empty()) {
      Fail("Hyprland did not answer \"%s\": %.*s%s", commands[refused].c_str(), kQuoted, unanswered_.c_str(),
           consequence.c_str());
    }
    Fail("Hyprland refused \"%s\": %.*s%s", commands[refused].c_str(), kQuoted, answers[refused].c_str(),
         consequence.c_str());
  }

 private:
  // The global value first, then each mouse's own.
  std::vector<std::string> Keywords(bool swapped) const {
    const char* value = swapped ? "1" : "0";
    std::vector<std::string> commands = {std::string("keyword input:left_handed ") + value};
    for (const std::string& name : mice_) {
      if (name.find_first_of("[]\n") != std::string::npos) {
        Fail("Hyprland has a mouse whose name a keyword cannot hold: %s; nothing was changed", name.c_str());
      }
      commands.push_back("keyword device[" + name + "]:left_handed " + value);
    }
    return commands;
  }

  std::vector<std::string> Evals(bool swapped) const {
    const char* value = swapped ? "true" : "false";
    std::vector<std::string> commands = {std::string("eval hl.config({input={left_handed=") + value + "}})"};
    for (const std::string& name : mice_) {
      commands.push_back("eval hl.device({name=" + LuaString(name) + ", left_handed=" + value + "})");
    }
    return commands;
  }

  // Sends `commands`, as few requests as can carry them (a command holding ';' goes alone,
  // as a batch would split it there, and so does one holding '\\', which a batch would
  // unescape), and returns Hyprland's answer to each: "" for each where a batch's answers
  // came short, the whole answer then kept in unanswered_.
  std::vector<std::string> Run(const std::vector<std::string>& commands) {
    std::vector<std::string> answers;
    std::vector<std::string> batch;
    const auto flush = [&] {
      if (batch.empty()) return;
      std::string request = batch.size() == 1 ? batch[0] : kBatch;
      for (std::size_t i = 0; batch.size() > 1 && i < batch.size(); ++i) request += (i ? ";" : "") + batch[i];
      const std::string raw = Request(request);
      std::vector<std::string> split;
      for (std::size_t start = 0;;) {
        const std::size_t end = batch.size() == 1 ? std::string::npos : raw.find(kBatchSeparator, start);
        split.push_back(raw.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + sizeof kBatchSeparator - 1;
      }
      if (split.size() != batch.size()) {
        unanswered_ = "answered " + std::to_string(batch.size()) + " commands with " + std::to_string(split.size()) +
                      " answers: " + raw;
        split.assign(batch.size(), "");
      }
      answers.insert(answers.end(), split.begin(), split.end());
      batch.clear();
    };
    for (const std::string& command : commands) {
      if (command.find_first_of(";\\") != std::string::npos) {
        flush();
        batch.push_back(command);
        flush();
      } else {
        batch.push_back(command);
      }
    }
    flush();
    return answers;
  }

  // One request on a connection of its own, and the whole answer.
  std::string Request(const std::string& request) {
    UnixSocket socket(path_, "Hyprland");
    if (!socket.Send(request)) Fail("cannot write to Hyprland at %s: %s", path_.c_str(), std::strerror(errno));
    std::string answer;
    if (!socket.ReadToEnd(&answer, kLargestHyprlandAnswer)) {
      Fail("Hyprland at %s did not answer \"%s\" as it does", path_.c_str(), request.c_str());
    }
    return answer;
  }

  std::string path_;
  bool swapped_ = false;
  bool lua_ = false;
  std::vector<std::string> mice_;
  std::string unanswered_;  // the last answer that came short
};

}  // namespace

void SwitchHyprlandOptions(std::u16string_view text) {
  try {
    HyprlandOptions options;
    SwitchOnce(options, text);
  } catch (const nlohmann::json::exception& error) {
    Fail("Hyprland answered in a form tovik does not know: %s", error.what());
  }
}

}  // namespace tovik
