#include "linux/peers/config_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>

#include "linux/deadline.h"
#include "linux/session.h"

namespace tovik {
namespace {

std::string Home(const char* variable, const char* fallback, const char* purpose) {
  const char* set = std::getenv(variable);
  if (set && *set == '/') return set;
  const char* home = std::getenv("HOME");
  if (!home || *home != '/') Fail("neither %s nor HOME is set: no folder for %s", variable, purpose);
  return std::string(home) + fallback;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The file that `path` names once every symbolic link on the way is followed (the last
// one may lead to a file not there yet), or nothing with `failure` set.
std::optional<std::string> Resolve(std::string path, std::string* failure) {
  for (int links = 0; links < 40; ++links) {
    struct stat status;
    if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
      char folder[PATH_MAX];
      if (!realpath(FolderOf(path).c_str(), folder)) {
        if (errno == ENOENT) return path;  // made on the way; no link there yet
        *failure = "cannot follow " + path + ": " + std::strerror(errno);
        return std::nullopt;
      }
      return std::string(folder) + (std::strcmp(folder, "/") == 0 ? "" : "/") + path.substr(path.rfind('/') + 1);
    }
    std::string target(PATH_MAX, '\0');
    const ssize_t length = readlink(path.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<std::size_t>(length) == target.size()) {
      *failure = "cannot follow the link " + path + ": " + std::strerror(errno);
      return std::nullopt;
    }
    target.resize(static_cast<std::size_t>(length));
    path = target.front() == '/' ? target : FolderOf(path) + "/" + target;
  }
  *failure = "cannot follow " + path + ": too many links";
  return std::nullopt;
}

// One change of several files, kept where the deadline's handler can undo it with
// async-signal-safe calls alone: fixed buffers, and a state per file that only grows.
constexpr int kMostFiles = 8, kMostFolders = 16;
struct Entry {
  char target[PATH_MAX];
  char temporary[PATH_MAX];  // the new text, until renamed over the target
  char backup[PATH_MAX];     // a second link to the old file, "" where there was none
  std::atomic<int> state;    // kNothing, kWritten, kRenamed, kKept
};
enum { kNothing, kWritten, kRenamed, kKept };  // kKept: the change stands, the backup goes
Entry entries[kMostFiles];
char folders_made[kMostFolders][PATH_MAX];
std::atomic<int> entry_count{0}, folder_count{0};

void Copy(char (&into)[PATH_MAX], const std::string& text) {
  const std::size_t size = std::min(text.size(), static_cast<std::size_t>(PATH_MAX - 1));
  std::memcpy(into, text.data(), size);
  into[size] = '\0';
}

// Puts every file of the change back as it was. Async-signal-safe.
bool Undo() {
  bool undone = true;
  for (int i = entry_count.load() - 1; i >= 0; --i) {
    Entry& entry = entries[i];
    const int state = entry.state.load();
    if (state == kWritten) unlink(entry.temporary);
    if (state == kRenamed) {
      undone = (*entry.backup ? rename(entry.backup, entry.target) : unlink(entry.target)) == 0 && undone;
    } else if (state == kKept) {
      if (*entry.backup) unlink(entry.backup);
      continue;
    } else if (*entry.backup) {
      unlink(entry.backup);
    }
    entry.state.store(kNothing);
  }
  for (int i = folder_count.load() - 1; i >= 0; --i) rmdir(folders_made[i]);
  entry_count.store(0);
  folder_count.store(0);
  return undone;
}

// Lets the change stand: only the old files' second links go, also where the deadline
// passes on the way.
void Keep() {
  for (int i = 0; i < entry_count.load(); ++i) entries[i].state.store(kKept);
  for (int i = 0; i < entry_count.load(); ++i) {
    if (*entries[i].backup) unlink(entries[i].backup);
    *entries[i].backup = '\0';
  }
  SetDeadlineUndo(nullptr);
  entry_count.store(0);
  folder_count.store(0);
}

// Keeps the deadline's signal away while a file is made and recorded, so that none is
// made that the handler does not know of.
class HoldDeadline {
 public:
  HoldDeadline() {
    sigset_t alarm_only;
    sigemptyset(&alarm_only);
    sigaddset(&alarm_only, SIGALRM);
    sigprocmask(SIG_BLOCK, &alarm_only, &before_);
  }
  ~HoldDeadline() { sigprocmask(SIG_SETMASK, &before_, nullptr); }

 private:
  sigset_t before_;
};

bool WriteAll(int fd, const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Makes the missing folders above `path`, each recorded for Undo.
bool MakeFolders(const std::string& path, std::string* failure) {
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    const std::string folder = path.substr(0, slash);
    HoldDeadline hold;
    if (mkdir(folder.c_str(), 0700) == 0) {
      if (folder_count.load() < kMostFolders) Copy(folders_made[folder_count.fetch_add(1)], folder);
    } else if (errno != EEXIST) {
      *failure = "cannot make the folder " + folder + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

// Writes the new text of `entry` beside its target, and keeps a second link to the old
// file; nothing the user reads changes yet.
bool Prepare(Entry& entry, const std::string& text, std::string* failure) {
  const std::string target = entry.target;
  struct stat status;
  const bool exists = lstat(target.c_str(), &status) == 0;
  if (!exists && errno != ENOENT) {
    *failure = "cannot read " + target + ": " + std::strerror(errno);
    return false;
  }
  if (exists && !S_ISREG(status.st_mode)) {
    *failure = target + " is not a plain file; tovik leaves it as it is";
    return false;
  }
  if (exists && (status.st_mode & 0222) == 0) {
    *failure = target + " is read-only; tovik leaves it as it is";
    return false;
  }
  if (exists && status.st_nlink > 1) {
    *failure = target + " has another hard link, which a new file would part from; tovik leaves it as it is";
    return false;
  }
  if (!MakeFolders(target, failure)) return false;
  if (exists) {
    for (int attempt = 0;; ++attempt) {
      const std::string backup = target + ".tovik-old-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
      HoldDeadline hold;
      if (link(target.c_str(), backup.c_str()) == 0) {
        Copy(entry.backup, backup);
        break;
      }
      if (errno != EEXIST || attempt == 100) {
        *failure = "cannot write " + target + ": " + std::strerror(errno);
        return false;
      }
    }
  }
  std::string temporary = target + ".tovik-XXXXXX";
  int fd;
  {
    HoldDeadline hold;
    fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd >= 0) {
      Copy(entry.temporary, temporary);
      entry.state.store(kWritten);
    }
  }
  if (fd < 0) {
    *failure = "cannot write next to " + target + ": " + std::strerror(errno);
    return false;
  }
  bool written = fchmod(fd, exists ? status.st_mode & 07777 : 0644) == 0;
  if (written && exists && fchown(fd, status.st_uid, status.st_gid) != 0 && errno != EPERM) written = false;
  written = written && WriteAll(fd, text) && fsync(fd) == 0;
  int error = errno;
  if (close(fd) != 0 && written) {
    written = false;
    error = errno;
  }
  if (!written) *failure = "cannot write " + target + ": " + std::strerror(error);
  return written;
}

// The file's text; false where there is none (`failure` left empty) or it cannot be read.
bool TryRead(const std::string& path, std::string* text, std::string* failure) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) *failure = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  text->clear();
  char chunk[4096];
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *failure = "cannot read " + path + ": " + std::strerror(errno);
      close(fd);
      return false;
    }
    if (n == 0) break;
    text->append(chunk, static_cast<std::size_t>(n));
  }
  close(fd);
  return true;
}

}  // namespace

std::optional<std::string> ReadConfigFile(const std::string& path) {
  std::string text, failure;
  if (!TryRead(path, &text, &failure)) {
    if (failure.empty()) return std::nullopt;
    Fail("%s", failure.c_str());
  }
  return text;
}

bool ReplaceConfigFiles(const std::vector<std::pair<std::string, std::string>>& files, const std::string& purpose,
                        std::string* failure) {
  if (files.size() > kMostFiles) {
    *failure = "tovik changes at most " + std::to_string(kMostFiles) + " files at once";
    return false;
  }
  std::vector<std::string> targets;
  for (const auto& [path, text] : files) {
    const std::optional<std::string> target = Resolve(path, failure);
    if (!target) return false;
    targets.push_back(*target);
  }
  entry_count.store(0);
  folder_count.store(0);
  SetDeadlineUndo(Undo);
  bool renamed = false;
  const auto give_up = [&] {
    const bool undone = Undo();
    SetDeadlineUndo(nullptr);
    if (!undone) *failure += "; the files changed before it could not all be put back";
    else if (renamed) *failure += "; the files changed before it were put back";
    return false;
  };
  for (std::size_t i = 0; i < files.size(); ++i) {
    Entry& entry = entries[i];
    Copy(entry.target, targets[i]);
    *entry.temporary = *entry.backup = '\0';
    entry.state.store(kNothing);
    entry_count.store(static_cast<int>(i) + 1);
    Awaiting("the file system holding " + targets[i] + " (" + purpose + ")", "nothing was changed");
    if (!Prepare(entry, files[i].second, failure)) return give_up();
  }
  Awaiting("the file system holding " + targets.front() + " (" + purpose + ")", "what was changed was put back");
  for (std::size_t i = 0; i < files.size(); ++i) {
    Entry& entry = entries[i];
    if (rename(entry.temporary, entry.target) != 0) {
      *failure = "cannot write " + targets[i] + ": " + std::strerror(errno);
      return give_up();
    }
    entry.state.store(kRenamed);
    renamed = true;
  }
  std::set<std::string> synced;
  for (const std::string& target : targets) {
    const std::string folder = FolderOf(target);
    if (!synced.insert(folder).second) continue;
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || fsync(fd) != 0) {
      *failure = "cannot write the folder " + folder + ": " + std::strerror(errno);
      if (fd >= 0) close(fd);
      return give_up();
    }
    close(fd);
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::string now;
    if (!TryRead(targets[i], &now, failure) || now != files[i].second) {
      if (failure->empty()) *failure = targets[i] + " did not keep what tovik wrote";
      return give_up();
    }
  }
  Awaiting("the file system holding " + targets.front() + " (" + purpose + ")", "the change was made");
  Keep();
  return true;
}

bool ReplaceConfigFile(const std::string& path, const std::string& text, const std::string& purpose,
                       std::string* failure) {
  return ReplaceConfigFiles({{path, text}}, purpose, failure);
}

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

std::string FindProgram(const std::string& word) {
  if (word.empty() || word.find('/') != std::string::npos) return word;
  for (const std::string& folder : SearchFolders("PATH", "/usr/bin:/bin")) {
    const std::string path = folder + "/" + word;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first, second;
  return !a.empty() && !b.empty() && stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::string ConfigHome(const char* purpose) { return Home("XDG_CONFIG_HOME", "/.config", purpose); }
std::string DataHome(const char* purpose) { return Home("XDG_DATA_HOME", "/.local/share", purpose); }

}  // namespace tovik
