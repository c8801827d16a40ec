// The switch over sway's input devices, through sway's IPC socket ($SWAYSOCK). sway
// keeps left-handed use per device, for mice ("pointer") and touchpads alike. The layout
// reads as swapped when every such device is left-handed, so that from a mixed state a
// flip makes them all left-handed. A change goes to each type of device there is, in one
// RUN_COMMAND, and counts only when sway reports success for each command; where it
// refuses one, the types already changed are put back. sway keeps it for the session;
// its config file is not touched.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "linux/deadline.h"
#include "linux/session.h"
#include "linux/peers/unix_socket.h"

namespace tovik {
namespace {

constexpr char kMagic[] = "i3-ipc";
constexpr std::size_t kMagicSize = sizeof kMagic - 1;
constexpr std::uint32_t kRunCommand = 0;
constexpr std::uint32_t kGetInputs = 100;
constexpr std::uint32_t kLargestReply = 16 << 20;
const char* OnOff(bool left_handed) { return left_handed ? "enabled" : "disabled"; }

class SwayInputs final : public MouseBackend {
 public:
  SwayInputs() {
    const char* path = std::getenv("SWAYSOCK");
    if (!path || !*path) Fail("cannot reach sway: SWAYSOCK is not set");
    path_ = path;
    Awaiting(Say("sway at %s", path_));
    socket_ = std::make_unique<UnixSocket>(path_, "sway");

    std::string raw;
    const nlohmann::json inputs = Ask(kGetInputs, "", &raw);
    if (!inputs.is_array()) Fail("sway listed its inputs as %.*s", kQuoted, raw.c_str());
    bool all_left_handed = true, any_left_handed = false;
    for (const nlohmann::json& input : inputs) {
      if (!input.is_object()) continue;
      const std::string type = input.value("type", "");
      if (type != "pointer" && type != "touchpad") continue;
      const auto libinput = input.find("libinput");
      if (libinput == input.end() || !libinput->is_object() || !libinput->contains("left_handed")) continue;
      const bool left_handed = libinput->at("left_handed") == "enabled";
      devices_[type].push_back({input.value("identifier", ""), left_handed});
      all_left_handed = all_left_handed && left_handed;
      any_left_handed = any_left_handed || left_handed;
    }
    if (devices_.empty()) Fail("sway has no mouse or touchpad that can be made left-handed");
    swapped_ = all_left_handed;
    mixed_ = any_left_handed && !all_left_handed;
  }

  bool Swapped() override { return swapped_; }
  bool Mixed() override { return mixed_; }

  void SetSwapped(bool swapped) override {
    std::vector<std::string> commands;
    for (const auto& [type, devices] : devices_) {
      commands.push_back("input type:" + type + " left_handed " + OnOff(swapped));
    }
    Awaiting(Say("sway at %s", path_), _("left-handed use may be changed on some devices"));
    std::vector<bool> done;
    std::string reason;
    const std::string sent = Run(commands, &done, &reason);
    if (reason.empty()) return;

    std::vector<std::string> put_back;
    std::size_t index = 0;
    bool restorable = true;
    for (const auto& [type, devices] : devices_) {
      if (done[index++]) restorable = PutBack(type, devices, &put_back) && restorable;
    }
    if (!put_back.empty()) {
      std::vector<bool> restored;
      std::string restore_reason;
      Run(put_back, &restored, &restore_reason);
      restorable = restorable && restore_reason.empty();
    }
    Fail("sway refused \"%s\": %s%s", sent.c_str(), reason.c_str(),
         restorable ? "" : "; the devices it had changed could not all be put back");
  }

 private:
  struct Device {
    std::string identifier;
    bool left_handed;
  };

  // The commands that give each device of `type` the value it had before: one for the
  // type where they all had the same, else one per device.
  static bool PutBack(const std::string& type, const std::vector<Device>& devices,
                      std::vector<std::string>* commands) {
    bool uniform = true;
    for (const Device& device : devices) uniform = uniform && device.left_handed == devices[0].left_handed;
    if (uniform) {
      commands->push_back("input type:" + type + " left_handed " + OnOff(devices[0].left_handed));
      return true;
    }
    bool all = true;
    for (const Device& device : devices) {
      if (device.identifier.empty() || device.identifier.find_first_of("\"\\") != std::string::npos) {
        all = false;  // cannot be named in a command
        continue;
      }
      commands->push_back("input \"" + device.identifier + "\" left_handed " + OnOff(device.left_handed));
    }
    return all;
  }

  // Runs `commands` in one RUN_COMMAND and returns them as sent. `done` receives, for each,
  // whether sway reports success; `reason` the first refusal, or stays empty when there
  // is none. An answer of another form ends tovik.
  std::string Run(const std::vector<std::string>& commands, std::vector<bool>* done, std::string* reason) {
    std::string sent;
    for (const std::string& command : commands) sent += (sent.empty() ? "" : "; ") + command;
    std::string raw;
    const nlohmann::json results = Ask(kRunCommand, sent, &raw);
    if (!results.is_array() || results.size() != commands.size()) {
      Fail("sway answered \"%s\" with %.*s", sent.c_str(), kQuoted, raw.c_str());
    }
    for (const nlohmann::json& result : results) {
      const bool success = result.is_object() && result.value("success", false) == true;
      done->push_back(success);
      if (!success && reason->empty()) {
        *reason = result.is_object() ? result.value("error", _("no reason given")) : _("no reason given");
      }
    }
    return sent;
  }

  // Sends one message and returns sway's reply to it, parsed; `raw` receives its text.
  nlohmann::json Ask(std::uint32_t type, const std::string& payload, std::string* raw) {
    std::string message(kMagic, kMagicSize);
    const std::uint32_t header[2] = {static_cast<std::uint32_t>(payload.size()), type};
    message.append(reinterpret_cast<const char*>(header), sizeof header);
    message += payload;
    if (!socket_->Send(message)) Fail("cannot write to sway at %s: %s", path_, std::strerror(errno));

    char reply_header[kMagicSize + sizeof header];
    if (!socket_->Read(reply_header, sizeof reply_header)) Fail("sway at %s closed the connection", path_);
    std::uint32_t reply_size, reply_type;
    std::memcpy(&reply_size, reply_header + kMagicSize, sizeof reply_size);
    std::memcpy(&reply_type, reply_header + kMagicSize + sizeof reply_size, sizeof reply_type);
    if (std::memcmp(reply_header, kMagic, kMagicSize) != 0 || reply_type != type ||
        reply_size > kLargestReply) {
      Fail("%s does not answer as sway does", path_);
    }
    raw->assign(reply_size, '\0');
    if (!socket_->Read(raw->data(), raw->size())) Fail("sway at %s closed the connection", path_);
    return ParseAnswer(*raw, "sway");
  }

  const char* path_ = nullptr;
  std::unique_ptr<UnixSocket> socket_;
  std::map<std::string, std::vector<Device>> devices_;  // by type: "pointer", "touchpad"
  bool swapped_ = false;
  bool mixed_ = false;
};

}  // namespace

void SwitchSwayInputs(std::u16string_view text) {
  try {
    SwayInputs inputs;
    SwitchOnce(inputs, text);
  } catch (const nlohmann::json::exception& error) {  // a field of another type than sway's
    Fail("sway answered in a form tovik does not know: %s", error.what());
  }
}

}  // namespace tovik
