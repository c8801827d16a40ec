#include "linux/peers/config_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string_view>

#include "linux/deadline.h"
#include "linux/session.h"

namespace tovik {
namespace {

std::string Home(const char* variable, const char* fallback, const char* purpose) {
  const char* set = std::getenv(variable);
  if (set && *set == '/') return set;
  const char* home = std::getenv("HOME");
  if (home && *home == '/') return std::string(home) + fallback;
  const auto said = [](const char* name, const char* value) {
    return !value || !*value ? Say("%s is not set", name) : Say("%s is not an absolute path (%s)", name, value);
  };
  if ((!set || !*set) && (!home || !*home)) Fail("neither %s nor HOME is set: no folder for %s", variable, _(purpose));
  Fail("%s and %s: no folder for %s", said(variable, set).c_str(), said("HOME", home).c_str(), _(purpose));
}

// The folder of `path`, "." where it names none.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The file that `path` names once every symbolic link on the way is followed (the last
// one may lead to a file not there yet), as an absolute path, or nothing with `failure` set.
std::optional<std::string> Resolve(std::string path, std::string* failure) {
  if (path.empty()) {
    *failure = _("no file named");
    return std::nullopt;
  }
  if (path.front() != '/') {  // as open() reads it: from the working folder
    char folder[PATH_MAX];
    if (!getcwd(folder, sizeof folder)) {
      *failure = Say("cannot follow %s: %s", path.c_str(), std::strerror(errno));
      return std::nullopt;
    }
    path = std::string(folder) + "/" + path;
  }
  for (int links = 0; links < 40; ++links) {
    struct stat status;
    if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
      char folder[PATH_MAX];
      if (!realpath(FolderOf(path).c_str(), folder)) {
        if (errno == ENOENT) return path;  // made on the way; no link there yet
        *failure = Say("cannot follow %s: %s", path.c_str(), std::strerror(errno));
        return std::nullopt;
      }
      return std::string(folder) + (std::strcmp(folder, "/") == 0 ? "" : "/") + NameOf(path);
    }
    std::string target(PATH_MAX, '\0');
    const ssize_t length = readlink(path.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<std::size_t>(length) == target.size()) {
      *failure = Say("cannot follow the link %s: %s", path.c_str(), std::strerror(errno));
      return std::nullopt;
    }
    target.resize(static_cast<std::size_t>(length));
    path = target.front() == '/' ? target : FolderOf(path) + "/" + target;
  }
  *failure = Say("cannot follow %s: too many links", path.c_str());
  return std::nullopt;
}

// One change of several files, kept where the put-back (the deadline's, a termination
// signal's) can undo it with async-signal-safe calls alone: fixed buffers, and a state
// per file.
constexpr int kMostFiles = 8, kMostFolders = 16;
struct Entry {
  char target[PATH_MAX];
  char temporary[PATH_MAX];  // the new text, until put in place
  char backup[PATH_MAX];     // a second link to the old file, "" where there was none
  dev_t device;              // of the temporary file, and so of the target
  ino_t written;             // the temporary file's inode
  ino_t old;                 // the old file's inode, where there was one
  std::atomic<int> state;
};
// kNothing: nothing made yet, or only the backup.
// kWritten: the temporary file is there, or was put in place a moment ago: where its name
//   still holds it, nothing has changed; where it holds another file, the two were
//   exchanged, and that one goes back; where it is gone, the new file stands.
// kRenamed: the new file stands, and the old one's second name is gone.
// kTheirs: the target turned out to be another program's file; it goes back where the
//   exchange moved it, and stays.
enum { kNothing, kWritten, kRenamed, kTheirs };
Entry entries[kMostFiles];
char folders_made[kMostFolders][PATH_MAX];
std::atomic<int> entry_count{0}, folder_count{0};

void Copy(char (&into)[PATH_MAX], const std::string& text) {
  const std::size_t size = std::min(text.size(), static_cast<std::size_t>(PATH_MAX - 1));
  std::memcpy(into, text.data(), size);
  into[size] = '\0';
}

// Puts the old file back in place of the new one: its second name back, or none where
// there was none. Async-signal-safe.
bool PutOldBack(const Entry& entry) {
  return (*entry.backup ? rename(entry.backup, entry.target) : unlink(entry.target)) == 0;
}

// Puts every file of the change back as it was. Async-signal-safe.
bool Undo() {
  bool undone = true;
  for (int i = entry_count.load() - 1; i >= 0; --i) {
    Entry& entry = entries[i];
    const int state = entry.state.load();
    struct stat status;
    if (state == kWritten && lstat(entry.temporary, &status) == 0) {
      if (status.st_dev == entry.device && status.st_ino == entry.written) {
        unlink(entry.temporary);  // not in place yet
      } else {
        undone = rename(entry.temporary, entry.target) == 0 && undone;  // exchanged: the one before goes back
      }
    } else if (state == kWritten || state == kRenamed) {
      undone = PutOldBack(entry) && undone;
    } else if (state == kTheirs && rename(entry.temporary, entry.target) != 0 && errno != ENOENT) {
      undone = false;
    }
    if (*entry.backup) unlink(entry.backup);  // gone already where it was put back
    entry.state.store(kNothing);
  }
  for (int i = folder_count.load() - 1; i >= 0; --i) rmdir(folders_made[i]);
  entry_count.store(0);
  folder_count.store(0);
  return undone;
}

// Removes the old files' second links, once the change stands. Async-signal-safe.
bool RemoveBackups() {
  for (int i = 0; i < entry_count.load(); ++i) {
    if (*entries[i].backup) unlink(entries[i].backup);
  }
  return true;
}

// Lets the change stand: the deadline's line says so from now on, nothing puts it back,
// and only the old files' second links go, those too where a signal ends tovik meanwhile.
void Keep(const std::string& awaited) {
  {
    HoldSignals hold;
    Awaiting(awaited, _("the change was made"));
    SetDeadlineUndo(RemoveBackups);
  }
  RemoveBackups();
  HoldSignals hold;
  SetDeadlineUndo(nullptr);
  for (int i = 0; i < entry_count.load(); ++i) *entries[i].backup = '\0';
  entry_count.store(0);
  folder_count.store(0);
}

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
    HoldSignals hold;
    if (mkdir(folder.c_str(), 0700) == 0) {
      if (folder_count.load() < kMostFolders) Copy(folders_made[folder_count.fetch_add(1)], folder);
    } else if (errno != EEXIST) {
      *failure = Say("cannot make the folder %s: %s", folder.c_str(), std::strerror(errno));
      return false;
    }
  }
  return true;
}

constexpr char kTemporaryInfix[] = ".tovik-new-", kBackupInfix[] = ".tovik-old-";

// Gives the file `to` the extended attributes of the file `from` (its access control list
// among them); false with `name` set where one cannot be given.
bool CopyAttributes(const char* from, int to, std::string* name) {
  std::string names(256, '\0');
  ssize_t size;
  while ((size = llistxattr(from, names.data(), names.size())) < 0 && errno == ERANGE) names.resize(names.size() * 4);
  if (size < 0) return errno == ENOTSUP;  // a file system without them
  for (std::size_t at = 0; at < static_cast<std::size_t>(size); at += std::strlen(names.c_str() + at) + 1) {
    *name = Say("the extended attribute %s", names.c_str() + at);
    std::string value(256, '\0');
    ssize_t length;
    while ((length = lgetxattr(from, names.c_str() + at, value.data(), value.size())) < 0 && errno == ERANGE) {
      value.resize(value.size() * 4);
    }
    if (length < 0 || fsetxattr(to, names.c_str() + at, value.data(), static_cast<std::size_t>(length), 0) != 0) {
      return false;
    }
  }
  return true;
}

std::string ChangedByAnother(const std::string& target) {
  return Say("%s was changed by another program while tovik was changing it; tovik leaves it as that program wrote it",
             target.c_str());
}

// The file's text; false where there is none (`failure` left empty) or it cannot be read.
bool TryRead(const std::string& path, std::string* text, std::string* failure) {
  // Not blocking on a FIFO's open; it is refused below.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno != ENOENT) *failure = Say("cannot read %s: %s", path.c_str(), std::strerror(errno));
    return false;
  }
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    *failure = Say("%s is not a plain file; tovik leaves it as it is", path.c_str());
    close(fd);
    return false;
  }
  text->clear();
  char chunk[4096];
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *failure = Say("cannot read %s: %s", path.c_str(), std::strerror(errno));
      close(fd);
      return false;
    }
    if (n == 0) break;
    text->append(chunk, static_cast<std::size_t>(n));
    if (text->size() > kLargestConfigFile) {
      *failure = Say("%s is larger than %d MiB, which no setting's file is; tovik leaves it as it is", path.c_str(),
                     static_cast<int>(kLargestConfigFile >> 20));
      close(fd);
      return false;
    }
  }
  close(fd);
  return true;
}

// Whether `pid` is a tovik that is still running, which may still need what it made.
bool TovikRuns(long pid) {
  if (pid <= 0 || pid == getpid() || (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)) return false;
  std::string name, failure;
  // Where it cannot be told, it may be one.
  return !TryRead("/proc/" + std::to_string(pid) + "/comm", &name, &failure) || name.rfind("tovik", 0) == 0;
}

// Removes what a tovik that was killed while it changed `target` (SIGKILL, a power cut)
// left beside it: its temporary file and the old file's second link, which would
// otherwise make every later start refuse the file.
void RemoveLeftovers(const std::string& target) {
  DIR* folder = opendir(FolderOf(target).c_str());
  if (!folder) return;
  const std::string name = NameOf(target);
  std::vector<std::string> leftovers;
  while (const dirent* each = readdir(folder)) {
    const std::string_view found = each->d_name;
    if (found.substr(0, name.size()) != name) continue;
    const std::string_view rest = found.substr(name.size());
    for (const std::string_view infix : {kTemporaryInfix, kBackupInfix}) {
      if (rest.substr(0, infix.size()) != infix) continue;
      const std::string pid(rest.substr(infix.size(), rest.find('-', infix.size()) - infix.size()));
      if (pid.empty() || pid.size() > 9 || pid.find_first_not_of("0123456789") != std::string::npos) continue;
      if (!TovikRuns(std::stol(pid))) leftovers.emplace_back(found);
    }
  }
  for (const std::string& leftover : leftovers) unlinkat(dirfd(folder), leftover.c_str(), 0);
  closedir(folder);
}

// Writes the new text of `entry` beside its target, and keeps a second link to the old
// file, which must still hold `before`; nothing the user reads changes yet.
bool Prepare(Entry& entry, const std::optional<std::string>& before, const std::string& text, std::string* failure) {
  const std::string target = entry.target;
  RemoveLeftovers(target);
  struct stat status;
  const bool exists = lstat(target.c_str(), &status) == 0;
  if (!exists && errno != ENOENT) {
    *failure = Say("cannot read %s: %s", target.c_str(), std::strerror(errno));
    return false;
  }
  if (exists && !S_ISREG(status.st_mode)) {
    *failure = Say("%s is not a plain file; tovik leaves it as it is", target.c_str());
    return false;
  }
  // Root may write any file: the mode bits say whether the user meant it so. A file the
  // user may not write (root's, in the user's folder) is not the user's to replace.
  if (exists && ((status.st_mode & 0222) == 0 || faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)) {
    *failure = Say("%s is read-only; tovik leaves it as it is", target.c_str());
    return false;
  }
  if (exists && status.st_nlink > 1) {
    *failure = Say("%s has another hard link, which a new file would part from; tovik leaves it as it is",
                   target.c_str());
    return false;
  }
  if (exists != before.has_value()) {
    *failure = ChangedByAnother(target);
    return false;
  }
  if (!MakeFolders(target, failure)) return false;
  if (exists) {
    for (int attempt = 0;; ++attempt) {
      const std::string backup =
          target + kBackupInfix + std::to_string(getpid()) + "-" + std::to_string(attempt);
      HoldSignals hold;
      if (link(target.c_str(), backup.c_str()) == 0) {
        Copy(entry.backup, backup);
        break;
      }
      if (errno != EEXIST || attempt == 100) {
        *failure = Say("cannot write %s: %s", target.c_str(), std::strerror(errno));
        return false;
      }
    }
    // What the link holds is what the change starts from, or another program's since.
    struct stat linked;
    std::string now;
    if (lstat(entry.backup, &linked) != 0 || !TryRead(entry.backup, &now, failure)) {
      if (failure->empty()) *failure = ChangedByAnother(target);
      return false;
    }
    entry.old = linked.st_ino;
    if (now != *before) {
      *failure = ChangedByAnother(target);
      return false;
    }
  }
  std::string temporary = target + kTemporaryInfix + std::to_string(getpid()) + "-XXXXXX";
  int fd;
  {
    HoldSignals hold;
    fd = mkostemp(temporary.data(), O_CLOEXEC);
    struct stat made;
    if (fd >= 0 && fstat(fd, &made) == 0) {
      Copy(entry.temporary, temporary);
      entry.device = made.st_dev;
      entry.written = made.st_ino;
      entry.state.store(kWritten);
    } else if (fd >= 0) {
      unlink(temporary.c_str());
      close(fd);
      fd = -1;
    }
  }
  if (fd < 0) {
    *failure = Say("cannot write next to %s: %s", target.c_str(), std::strerror(errno));
    return false;
  }
  bool written = fchmod(fd, exists ? status.st_mode & 07777 : 0644) == 0;
  if (written && exists && fchown(fd, status.st_uid, status.st_gid) != 0 && errno != EPERM) written = false;
  std::string attribute;
  if (written && exists && !CopyAttributes(entry.backup, fd, &attribute)) {
    *failure = Say("cannot keep %s of %s: %s", attribute.c_str(), target.c_str(), std::strerror(errno));
    close(fd);
    return false;
  }
  written = written && WriteAll(fd, text) && fsync(fd) == 0;
  int error = errno;
  if (close(fd) != 0 && written) {
    written = false;
    error = errno;
  }
  if (!written) *failure = Say("cannot write %s: %s", target.c_str(), std::strerror(error));
  return written;
}

// renameat2(2), through the system call: its glibc wrapper is newer than the oldest
// release tovik runs on. Where the kernel or the file system lacks it, EINVAL or ENOSYS.
int RenameWith(const char* from, const char* to, unsigned int flags) {
  return static_cast<int>(syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, flags));
}
constexpr unsigned int kNoReplace = 1, kExchange = 2;  // RENAME_NOREPLACE, RENAME_EXCHANGE
bool Unsupported(int error) { return error == EINVAL || error == ENOSYS || error == ENOTSUP; }

// Puts the new text of `entry` in place of its target, where the target is still the file
// that was read.
bool PutInPlace(Entry& entry, std::string* failure) {
  const auto cannot = [&](int error) {
    *failure = Say("cannot write %s: %s", entry.target, std::strerror(error));
    return false;
  };
  struct stat status;
  if (!*entry.backup) {
    // There was no file: one that another program made since stays.
    if (RenameWith(entry.temporary, entry.target, kNoReplace) == 0) {
      entry.state.store(kRenamed);
      return true;
    }
    if (errno == EEXIST) {
      *failure = ChangedByAnother(entry.target);
      return false;
    }
    if (!Unsupported(errno)) return cannot(errno);
    if (lstat(entry.target, &status) == 0 || errno != ENOENT) {
      *failure = ChangedByAnother(entry.target);
      return false;
    }
  } else if (RenameWith(entry.temporary, entry.target, kExchange) == 0) {
    // The temporary name now holds what was in place: the file read, or another program's.
    if (lstat(entry.temporary, &status) != 0) return cannot(errno);
    if (status.st_ino != entry.old || status.st_dev != entry.device) {
      {
        HoldSignals hold;
        entry.state.store(kTheirs);
      }
      if (rename(entry.temporary, entry.target) != 0) return cannot(errno);
      *failure = ChangedByAnother(entry.target);
      return false;
    }
    unlink(entry.temporary);  // the old file's other name; the backup keeps it
    entry.state.store(kRenamed);
    return true;
  } else if (!Unsupported(errno)) {
    return cannot(errno);
  } else if (lstat(entry.target, &status) != 0 || status.st_ino != entry.old) {
    *failure = ChangedByAnother(entry.target);
    return false;
  }
  if (rename(entry.temporary, entry.target) != 0) return cannot(errno);
  entry.state.store(kRenamed);
  return true;
}

}  // namespace

std::optional<std::string> ReadConfigFile(const std::string& path) {
  std::string text, failure;
  if (!TryRead(path, &text, &failure)) {
    if (failure.empty()) return std::nullopt;
    Fail(failure);
  }
  return text;
}

bool ReplaceConfigFiles(const std::vector<ConfigFileChange>& changes, const std::string& purpose,
                        std::string* failure) {
  // Paths that lead to one file (a link to another of them) are that file, once.
  std::vector<std::string> targets;
  std::vector<const ConfigFileChange*> files;
  for (const ConfigFileChange& change : changes) {
    const std::optional<std::string> target = Resolve(change.path, failure);
    if (!target) return false;
    const auto same = std::find(targets.begin(), targets.end(), *target);
    if (same == targets.end()) {
      targets.push_back(*target);
      files.push_back(&change);
      continue;
    }
    const ConfigFileChange& first = *files[static_cast<std::size_t>(same - targets.begin())];
    if (first.text != change.text || first.before != change.before) {
      *failure = Say("%s and %s are one file, %s, which cannot hold what each needs; tovik leaves it as it is",
                     first.path.c_str(), change.path.c_str(), target->c_str());
      return false;
    }
  }
  if (files.size() > kMostFiles) {
    *failure = Say("tovik changes at most %d files at once", static_cast<int>(kMostFiles));
    return false;
  }
  const std::string awaited = Say("the file system holding %s (%s)", targets.front().c_str(), _(purpose.c_str()));
  entry_count.store(0);
  folder_count.store(0);
  SetDeadlineUndo(Undo);
  bool renamed = false;
  const auto give_up = [&] {
    const bool undone = Undo();
    SetDeadlineUndo(nullptr);
    if (!undone) *failure = Say("%s; the files changed before it could not all be put back", failure->c_str());
    else if (renamed) *failure = Say("%s; the files changed before it were put back", failure->c_str());
    return false;
  };
  for (std::size_t i = 0; i < files.size(); ++i) {
    Entry& entry = entries[i];
    Copy(entry.target, targets[i]);
    *entry.temporary = *entry.backup = '\0';
    entry.state.store(kNothing);
    entry_count.store(static_cast<int>(i) + 1);
    Awaiting(Say("the file system holding %s (%s)", targets[i].c_str(), _(purpose.c_str())), _("nothing was changed"));
    if (!Prepare(entry, files[i]->before, files[i]->text, failure)) return give_up();
  }
  Awaiting(awaited, _("what was changed was put back"));
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!PutInPlace(entries[i], failure)) return give_up();
    renamed = true;
  }
  std::set<std::string> synced;
  for (const std::string& target : targets) {
    const std::string folder = FolderOf(target);
    if (!synced.insert(folder).second) continue;
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || fsync(fd) != 0) {
      *failure = Say("cannot write the folder %s: %s", folder.c_str(), std::strerror(errno));
      if (fd >= 0) close(fd);
      return give_up();
    }
    close(fd);
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::string now;
    if (!TryRead(targets[i], &now, failure) || now != files[i]->text) {
      if (failure->empty()) *failure = Say("%s did not keep what tovik wrote", targets[i].c_str());
      return give_up();
    }
  }
  Keep(awaited);
  return true;
}

bool ReplaceConfigFile(const std::string& path, const std::optional<std::string>& before, const std::string& text,
                       const std::string& purpose, std::string* failure) {
  return ReplaceConfigFiles({{path, before, text}}, purpose, failure);
}

bool RemoveConfigFile(const std::string& path, const std::string& text, std::string* failure) {
  const std::optional<std::string> target = Resolve(path, failure);
  if (!target) return false;
  std::string now;
  if (!TryRead(*target, &now, failure)) return failure->empty();
  if (now != text) {
    *failure = ChangedByAnother(*target);
    return false;
  }
  if (unlink(target->c_str()) != 0 && errno != ENOENT) {
    *failure = Say("cannot remove %s: %s", target->c_str(), std::strerror(errno));
    return false;
  }
  return true;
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
std::string StateHome(const char* purpose) { return Home("XDG_STATE_HOME", "/.local/state", purpose); }

}  // namespace tovik
