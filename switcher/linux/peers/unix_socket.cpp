/*
 * Connects to a Unix stream socket at a path and speaks to it in blocking calls, each of which
 * retries a read or send that a signal interrupted. Answers are read whole with a size limit, then
 * checked for nesting depth before nlohmann::json parses them.
 */
#include "linux/peers/unix_socket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "linux/session.h"

namespace tovik {
namespace {

// The nesting limit ParseAnswer checks before it parses.
constexpr int kDeepestAnswer = 32;

// Whether the JSON text opens more than `limit` arrays or objects inside one another;
// brackets inside strings do not count.
bool NestedDeeperThan(const std::string& text, int limit) {
  // Counts open brackets outside strings. For "[[1]]" with limit 1, the second '[' takes depth to
  // 2 and the answer is true. `escaped` keeps a \" inside a string from ending it.
  int depth = 0;
  bool in_string = false, escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

}  // namespace

bool IsSocket(const std::string& path) {
  struct stat status;
  return !path.empty() && stat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

UnixSocket::UnixSocket(const std::string& path, const char* peer) {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  // The path and its terminating NUL must fit in sun_path, which the memcpy below copies.
  if (path.size() >= sizeof address.sun_path) Fail("the %s socket path %s is too long", _(peer), path.c_str());
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  socket_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // connect is tried only where socket succeeded.
  if (socket_ < 0 || connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    Fail("cannot reach %s at %s: %s", _(peer), path.c_str(), std::strerror(errno));
  }
}

UnixSocket::~UnixSocket() { close(socket_); }

bool UnixSocket::Send(const std::string& data) {
  for (std::size_t done = 0; done < data.size();) {
    // MSG_NOSIGNAL makes a closed peer give an error rather than raise SIGPIPE. A send of zero
    // bytes counts as failure, so the loop cannot spin.
    const ssize_t n = send(socket_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool UnixSocket::Read(char* data, std::size_t size) {
  for (std::size_t done = 0; done < size;) {
    // read gives 0 once the peer closes, so an early close returns false.
    const ssize_t n = read(socket_, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool UnixSocket::ReadToEnd(std::string* data, std::size_t limit) {
  char chunk[4096];
  for (;;) {
    const ssize_t n = read(socket_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) return true;
    if (n < 0) return false;
    // The limit covers what `data` already held. With limit 10, 8 bytes held and a chunk of 4,
    // this returns false before appending, so `data` never exceeds `limit`.
    if (data->size() + static_cast<std::size_t>(n) > limit) return false;
    data->append(chunk, static_cast<std::size_t>(n));
  }
}

nlohmann::json ParseAnswer(const std::string& raw, const char* peer) {
  if (NestedDeeperThan(raw, kDeepestAnswer)) {
    Fail("%s's answer nests deeper than %d levels: %.*s", _(peer), kDeepestAnswer, kQuoted, raw.c_str());
  }
  // With exceptions off, text that is not JSON gives a discarded value instead of a throw. The
  // messages quote at most kQuoted bytes of it.
  nlohmann::json parsed = nlohmann::json::parse(raw, nullptr, false);
  if (parsed.is_discarded()) Fail("%s's answer is not JSON: %.*s", _(peer), kQuoted, raw.c_str());
  return parsed;
}

}  // namespace tovik
