#include "linux/peers/labwc.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "linux/deadline.h"
#include "linux/peers/config_file.h"
#include "linux/session.h"

namespace tovik {
namespace {

constexpr char kNewFile[] = "<?xml version=\"1.0\"?>\n<labwc_config>\n</labwc_config>\n";

bool Blank(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

std::string Proc(pid_t pid, const char* entry) { return "/proc/" + std::to_string(pid) + "/" + entry; }

// Whether `pid` is a labwc that runs as this user.
bool IsOwnLabwc(pid_t pid) {
  struct stat status;
  if (stat(("/proc/" + std::to_string(pid)).c_str(), &status) != 0 || status.st_uid != getuid()) return false;
  const std::optional<std::string> name = ReadConfigFile(Proc(pid, "comm"));
  return name && *name == "labwc\n";
}

// Sends `signal` to `pid` where it is a labwc of this user. Through a pidfd where the
// kernel has them (5.3 on), which holds the process that was checked, so that a number
// gone to another process between the check and the signal signals nothing.
bool SignalOwnLabwc(pid_t pid, int signal) {
#ifdef SYS_pidfd_open
  const int handle = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (handle >= 0) {
    const bool sent = IsOwnLabwc(pid) && syscall(SYS_pidfd_send_signal, handle, signal, nullptr, 0) == 0;
    close(handle);
    return sent;
  }
  if (errno != ENOSYS) return false;
#endif
  return IsOwnLabwc(pid) && kill(pid, signal) == 0;
}

// LABWC_PID, where it names a labwc of this user; else tovik fails, signalling nothing.
pid_t CheckedPid() {
  const char* named = std::getenv("LABWC_PID");
  if (!named || !*named) Fail("LABWC_PID is not set: tovik cannot tell which labwc to reload; nothing was changed");
  char* end = nullptr;
  errno = 0;
  const long pid = std::strtol(named, &end, 10);
  if (*named < '0' || *named > '9' || *end || errno || pid <= 1 || pid > INT_MAX) {
    Fail("LABWC_PID (%s) is not a process number; nothing was changed", named);
  }
  if (!IsOwnLabwc(static_cast<pid_t>(pid))) {
    Fail("LABWC_PID (%ld) is not a labwc of this user; tovik signals no other process; nothing was changed", pid);
  }
  return static_cast<pid_t>(pid);
}

// `path` as labwc, in the folder it runs in, opens it.
std::string FromFolderOf(pid_t pid, const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  std::string folder(PATH_MAX, '\0');
  const ssize_t length = readlink(Proc(pid, "cwd").c_str(), folder.data(), folder.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= folder.size()) {
    Fail("cannot tell which folder labwc runs in, which its configuration %s is relative to: %s", path.c_str(),
         std::strerror(errno));
  }
  folder.resize(static_cast<std::size_t>(length));
  return folder + "/" + path;
}

// What labwc's command line says of its configuration: -c FILE, -C DIR, -m, in the long
// forms too, as getopt_long reads them (a long option may be shortened where that is
// unambiguous; -c, -C, -s and -S take a value, the rest of the word or the next word).
struct CommandLine {
  std::string file, folder;
  bool merge = false;
};

CommandLine ReadCommandLine(pid_t pid) {
  const std::string raw = ReadConfigFile(Proc(pid, "cmdline")).value_or("");
  std::vector<std::string> words;
  for (std::size_t at = 0; at < raw.size();) {
    const std::size_t end = std::min(raw.find('\0', at), raw.size());
    words.push_back(raw.substr(at, end - at));
    at = end + 1;
  }
  CommandLine line;
  static const char* const kLong[] = {"config",  "config-dir",  "debug",   "exit",    "help",   "merge-config",
                                      "reconfigure", "startup", "session", "version", "verbose"};
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--") break;
    if (word.rfind("--", 0) == 0) {
      const std::size_t equals = word.find('=');
      const std::string given = word.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
      std::string name;
      for (const char* option : kLong) {
        if (given == option) {
          name = option;
          break;
        }
        if (std::string(option).rfind(given, 0) == 0) name = name.empty() ? option : "?";
      }
      const bool valued = name == "config" || name == "config-dir" || name == "startup" || name == "session";
      std::string value;
      if (valued) value = equals != std::string::npos ? word.substr(equals + 1) : (i + 1 < words.size() ? words[++i] : "");
      if (name == "config") line.file = value;
      if (name == "config-dir") line.folder = value;
      if (name == "merge-config") line.merge = true;
      continue;
    }
    if (word.size() < 2 || word[0] != '-') continue;
    for (std::size_t j = 1; j < word.size(); ++j) {
      const char option = word[j];
      if (option == 'm') line.merge = true;
      if (std::strchr("cCsS", option)) {
        const std::string value = j + 1 < word.size() ? word.substr(j + 1) : (i + 1 < words.size() ? words[++i] : "");
        if (option == 'c') line.file = value;
        if (option == 'C') line.folder = value;
        break;
      }
    }
  }
  return line;
}

}  // namespace

Labwc::Labwc(const char* purpose) : pid_(CheckedPid()) {
  const CommandLine line = ReadCommandLine(pid_);
  std::vector<std::string> candidates;
  if (!line.file.empty()) {
    user_file_ = FromFolderOf(pid_, line.file);
  } else if (!line.folder.empty()) {
    user_file_ = FromFolderOf(pid_, line.folder) + "/rc.xml";
  } else {
    user_file_ = ConfigHome(purpose) + "/labwc/rc.xml";
    for (const std::string& folder : SearchFolders("XDG_CONFIG_DIRS", "/etc/xdg")) {
      candidates.push_back(folder + "/labwc/rc.xml");
    }
    merge_ = line.merge;
  }
  Awaiting(Say("the file system holding %s (%s)", user_file_.c_str(), _(purpose)));
  user_before_ = ReadConfigFile(user_file_);
  if (user_before_ && !Blank(*user_before_)) {
    start_ = *user_before_;
  } else {
    start_ = kNewFile;
  }
  for (auto candidate = candidates.rbegin(); candidate != candidates.rend(); ++candidate) {
    Awaiting(Say("the file system holding %s (%s)", candidate->c_str(), _(purpose)));
    const std::optional<std::string> text = ReadConfigFile(*candidate);
    if (!text || Blank(*text)) continue;
    if (merge_) {
      std::string why;
      if (std::optional<RcXmlFile> file = ReadRcXml(*text, &why)) system_.push_back({*candidate, std::move(*file)});
    } else if (!user_before_ || Blank(*user_before_)) {
      start_ = *text;  // the first of the list wins, and it is read last here
      copied_from_ = *candidate;
    }
  }
}

std::vector<Labwc::Read> Labwc::ReadWith(const std::string& user_text) const {
  std::vector<Read> files = system_;
  std::string why;
  bool readable = false;
  std::optional<RcXmlFile> file = ReadRcXml(user_text, &why, &readable);
  if (!file) {
    const std::string& path = user_text == start_ && !copied_from_.empty() ? copied_from_ : user_file_;
    if (readable) Fail("cannot read %s: %s; tovik leaves it as it is", path.c_str(), why.c_str());
    Fail("%s is not XML that labwc can read (%s); tovik leaves it as it is", path.c_str(), why.c_str());
  }
  files.push_back({user_file_, std::move(*file)});
  return files;
}

void Labwc::Write(const std::string& text, const char* purpose) const {
  std::string failure;
  if (!ReplaceConfigFile(user_file_, user_before_, text, purpose, &failure)) Fail(failure);
  const std::string labwc = Say("labwc (%d)", static_cast<int>(pid_));
  Awaiting(labwc, Say("%s was changed, but labwc was not told to reload it", user_file_.c_str()));
  // Checked again: the process may have ended since, and its number gone to another.
  if (!SignalOwnLabwc(pid_, SIGHUP)) {
    Fail("%s was changed, but labwc (%d) is gone and cannot reload it: the change takes effect at its next start",
         user_file_.c_str(), static_cast<int>(pid_));
  }
  Awaiting(labwc, _("the change was made"));
}

}  // namespace tovik
