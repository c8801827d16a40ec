// A compositor's IPC socket: a Unix stream socket at a path, spoken to in plain blocking
// calls, which the process deadline bounds (see deadline.h), and JSON answers read with a
// limit on their depth.
#ifndef TOVIK_SWITCHER_LINUX_PEERS_UNIX_SOCKET_H_
#define TOVIK_SWITCHER_LINUX_PEERS_UNIX_SOCKET_H_

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>

namespace tovik {

// Whether `path` names a Unix socket.
bool IsSocket(const std::string& path);

// How much of an answer a message quotes.
inline constexpr int kQuoted = 80;

class UnixSocket {
 public:
  // Connects to `path`; where it cannot, fails in one line naming `peer` ("sway").
  UnixSocket(const std::string& path, const char* peer);
  ~UnixSocket();
  UnixSocket(const UnixSocket&) = delete;
  UnixSocket& operator=(const UnixSocket&) = delete;

  // Sends all of `data`, in as few writes as the kernel takes; false where it cannot.
  bool Send(const std::string& data);
  // Reads exactly `size` bytes; false where the peer closed before.
  bool Read(char* data, std::size_t size);
  // Reads until the peer closes, at most `limit` bytes; false where there was more.
  bool ReadToEnd(std::string* data, std::size_t limit);

 private:
  int socket_ = -1;
};

// `raw` parsed as JSON; where it is not JSON, or nests more than 32 arrays or objects
// inside one another (no compositor's answer does; parsing it would cost stack in
// proportion), tovik fails in one line naming `peer`.
nlohmann::json ParseAnswer(const std::string& raw, const char* peer);

}  // namespace tovik

#endif  // TOVIK_SWITCHER_LINUX_PEERS_UNIX_SOCKET_H_
