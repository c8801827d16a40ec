/*
 * Reads and replaces whole settings files, and finds the XDG folders they live under.
 * ReadConfigFile reads to end of file, returns nothing for a missing file and passes any other
 * failure to Fail. ReplaceConfigFile writes a temporary file beside the target, syncs it and
 * renames it over the target, reporting trouble through `failure` instead of ending. Home and
 * SearchFolders take folders from environment variables and keep only absolute paths.
 */
#include "config_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "linux_session.h"

namespace tovik {
namespace {

// A variable holding an absolute path wins; an unset or relative one falls back to HOME plus
// `fallback`, so with XDG_CONFIG_HOME unset and HOME=/home/a this gives /home/a/.config.
std::string Home(const char* variable, const char* fallback, const char* purpose) {
  const char* set = std::getenv(variable);
  if (set && *set == '/') return set;
  const char* home = std::getenv("HOME");
  if (!home || *home != '/') Fail("neither %s nor HOME is set: no folder for %s", variable, purpose);
  return std::string(home) + fallback;
}

}  // namespace

std::optional<std::string> ReadConfigFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) return std::nullopt;
  if (fd < 0) Fail("cannot read %s: %s", path.c_str(), std::strerror(errno));
  std::string text;
  char chunk[4096];
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // errno is saved first because close may change it before the message is built.
      const int error = errno;
      close(fd);
      Fail("cannot read %s: %s", path.c_str(), std::strerror(error));
    }
    if (n == 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
  }
  close(fd);
  return text;
}

bool ReplaceConfigFile(const std::string& path, const std::string& text, std::string* failure) {
  // The search starts at 1 to skip the leading slash, so each parent is made in turn: for /a/b/c
  // it makes /a, then /a/b, never c itself. EEXIST counts as success.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    const std::string folder = path.substr(0, slash);
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
      *failure = "cannot make the folder " + folder + ": " + std::strerror(errno);
      return false;
    }
  }
  struct stat status;
  // Only the permission bits of the replaced file are kept; a new file gets 0644.
  const mode_t mode = stat(path.c_str(), &status) == 0 ? (status.st_mode & 07777) : 0644;
  std::string temporary = path + ".tovik-XXXXXX";
  // mkostemp fills in the six Xs in place. The temporary file sits in the target's folder, so the
  // rename stays on one filesystem.
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    *failure = "cannot write next to " + path + ": " + std::strerror(errno);
    return false;
  }
  // mkostemp creates the file 0600, so the mode is set before any text is written.
  bool written = fchmod(fd, mode) == 0;
  for (std::size_t done = 0; written && done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as a failure, so the loop cannot spin.
    written = n > 0;
    if (written) done += static_cast<std::size_t>(n);
  }
  written = written && fsync(fd) == 0;
  // errno is taken here so the message names the first step that failed; close's errno replaces it
  // only where every step before it succeeded.
  int error = errno;
  if (close(fd) != 0 && written) {
    written = false;
    error = errno;
  }
  if (written && rename(temporary.c_str(), path.c_str()) != 0) {
    written = false;
    error = errno;
  }
  if (!written) {
    unlink(temporary.c_str());
    *failure = "cannot write " + path + ": " + std::strerror(error);
  }
  return written;
}

// The loop runs while start <= size, so the entry after the last colon is read too. Empty and
// relative entries are skipped: "/usr/share::share:/opt" gives /usr/share and /opt.
std::vector<std::string> SearchFolders(const char* variable, const char* fallback) {
  const char* set = std::getenv(variable);
  const std::string list = set && *set ? set : fallback;
  std::vector<std::string> folders;
  for (std::size_t start = 0; start <= list.size();) {
    const std::size_t colon = std::min(list.find(':', start), list.size());
    if (colon > start && list[start] == '/') folders.push_back(list.substr(start, colon - start));
    start = colon + 1;
  }
  return folders;
}

std::string ConfigHome(const char* purpose) { return Home("XDG_CONFIG_HOME", "/.config", purpose); }
std::string DataHome(const char* purpose) { return Home("XDG_DATA_HOME", "/.local/share", purpose); }

}  // namespace tovik
