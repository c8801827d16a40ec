// The switch over sway's input devices, through sway's IPC socket ($SWAYSOCK). sway
// keeps left-handed use per device, for mice ("pointer") and touchpads alike. The layout
// reads as swapped when every such device is left-handed, so that from a mixed state a
// flip makes them all left-handed. A change goes to each type of device there is, in one
// RUN_COMMAND, and counts only when sway reports success for each command. sway keeps it
// for the session; its config file is not touched.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "linux_session.h"

namespace tovik {
namespace {

constexpr char kMagic[] = "i3-ipc";
constexpr std::size_t kMagicSize = sizeof kMagic - 1;
constexpr std::uint32_t kRunCommand = 0;
constexpr std::uint32_t kGetInputs = 100;
constexpr std::uint32_t kLargestReply = 16 << 20;

class SwayInputs final : public MouseBackend {
 public:
  SwayInputs() {
    const char* path = std::getenv("SWAYSOCK");
    if (!path || !*path) Fail("cannot reach sway: SWAYSOCK is not set");
    path_ = path;
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (std::strlen(path) >= sizeof address.sun_path) Fail("the sway socket path %s is too long", path);
    std::strcpy(address.sun_path, path);
    socket_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket_ < 0 || connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      Fail("cannot reach sway at %s: %s", path, std::strerror(errno));
    }

    const nlohmann::json inputs = Ask(kGetInputs, "");
    if (!inputs.is_array()) Fail("sway listed its inputs as %.80s", inputs.dump().c_str());
    bool all_left_handed = true;
    for (const nlohmann::json& input : inputs) {
      if (!input.is_object()) continue;
      const std::string type = input.value("type", "");
      if (type != "pointer" && type != "touchpad") continue;
      const auto libinput = input.find("libinput");
      if (libinput == input.end() || !libinput->is_object() || !libinput->contains("left_handed")) continue;
      types_.insert(type);
      all_left_handed = all_left_handed && libinput->at("left_handed") == "enabled";
    }
    if (types_.empty()) Fail("sway has no mouse or touchpad that can be made left-handed");
    swapped_ = all_left_handed;
  }

  ~SwayInputs() { close(socket_); }

  bool Swapped() override { return swapped_; }

  void SetSwapped(bool swapped) override {
    std::string commands;
    for (const std::string& type : types_) {
      if (!commands.empty()) commands += "; ";
      commands += "input type:" + type + " left_handed " + (swapped ? "enabled" : "disabled");
    }
    const nlohmann::json results = Ask(kRunCommand, commands);
    if (!results.is_array() || results.size() != types_.size()) {
      Fail("sway answered \"%s\" with %s", commands.c_str(), results.dump().c_str());
    }
    for (const nlohmann::json& result : results) {
      if (!result.is_object() || result.value("success", false) != true) {
        const std::string reason = result.is_object() ? result.value("error", "no reason given") : result.dump();
        Fail("sway refused \"%s\": %s", commands.c_str(), reason.c_str());
      }
    }
  }

 private:
  // Sends one message and returns sway's reply to it, parsed.
  nlohmann::json Ask(std::uint32_t type, const std::string& payload) {
    std::string message(kMagic, kMagicSize);
    const std::uint32_t header[2] = {static_cast<std::uint32_t>(payload.size()), type};
    message.append(reinterpret_cast<const char*>(header), sizeof header);
    message += payload;
    if (!WriteAll(message)) Fail("cannot write to sway at %s: %s", path_, std::strerror(errno));

    char reply_header[kMagicSize + sizeof header];
    if (!ReadAll(reply_header, sizeof reply_header)) Fail("sway at %s closed the connection", path_);
    std::uint32_t reply_size, reply_type;
    std::memcpy(&reply_size, reply_header + kMagicSize, sizeof reply_size);
    std::memcpy(&reply_type, reply_header + kMagicSize + sizeof reply_size, sizeof reply_type);
    if (std::memcmp(reply_header, kMagic, kMagicSize) != 0 || reply_type != type ||
        reply_size > kLargestReply) {
      Fail("%s does not answer as sway does", path_);
    }
    std::string reply(reply_size, '\0');
    if (!ReadAll(reply.data(), reply.size())) Fail("sway at %s closed the connection", path_);
    nlohmann::json parsed = nlohmann::json::parse(reply, nullptr, false);
    if (parsed.is_discarded()) Fail("sway's answer is not JSON: %.80s", reply.c_str());
    return parsed;
  }

  bool WriteAll(const std::string& data) const {
    for (std::size_t done = 0; done < data.size();) {
      const ssize_t n = write(socket_, data.data() + done, data.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  bool ReadAll(char* data, std::size_t size) const {
    for (std::size_t done = 0; done < size;) {
      const ssize_t n = read(socket_, data + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  const char* path_ = nullptr;
  int socket_ = -1;
  std::set<std::string> types_;  // "pointer", "touchpad": the types with such devices
  bool swapped_ = false;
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
