// The files a desktop keeps its settings in, read and replaced whole: a reader of the file
// (the compositor watching it, another start of tovik) sees the old text or the new one,
// never part of it, and a failure leaves the old one as it was.
//
// The files are the user's, and stay so: a symbolic link (a dotfile manager's) stays a
// link, and the file it leads to is replaced, in its own folder; the mode and, where
// permitted, the owner are kept. A file that the user made read-only, or that has a
// second hard link (which a replaced file would part from), is refused, unchanged.
#ifndef TOVIK_SWITCHER_LINUX_PEERS_CONFIG_FILE_H_
#define TOVIK_SWITCHER_LINUX_PEERS_CONFIG_FILE_H_

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tovik {

// The largest file tovik reads from a user's store: far above any setting's file.
inline constexpr std::size_t kLargestConfigFile = 1 << 20;

// The file's text, or nothing where there is no such file; a file that is not a plain file
// (a device, a FIFO) or larger than kLargestConfigFile, and other failures, end tovik in
// one line.
std::optional<std::string> ReadConfigFile(const std::string& path);

// One file of a change: where it is, what tovik read there (nothing where there was no
// file), and the text it is to hold.
struct ConfigFileChange {
  std::string path;
  std::optional<std::string> before;
  std::string text;
};

// Replaces each file with its text, all or none: each new text is first written and synced
// in a temporary file beside the file it replaces (the one a link leads to), then all are
// put in place and read back. A file that another program changed since tovik read it (it
// no longer holds `before`) is left as that program wrote it, and the change is refused:
// the old file is exchanged with the new one atomically, and an exchange that meets another
// file than the one read is undone. Paths that lead to one file are one file. Where one
// cannot be written, or the deadline passes or a termination signal comes on the way,
// every file gets its old text back (a file that was not there is removed, a folder made
// for it too) and no temporary file is left; what a killed tovik left beside a file
// (NAME.tovik-new-PID-XXXXXX, NAME.tovik-old-PID-N) is removed by the next. Missing
// folders are made (0700); a new file gets 0644. Returns false with `failure` set where it
// could not: naming the file, and saying whether all was put back. `purpose` names the
// files in the deadline's line: "COSMIC's input settings".
bool ReplaceConfigFiles(const std::vector<ConfigFileChange>& files, const std::string& purpose, std::string* failure);
bool ReplaceConfigFile(const std::string& path, const std::optional<std::string>& before, const std::string& text,
                       const std::string& purpose, std::string* failure);

// Removes the file `path` leads to (a link stays where it is), where it still holds `text`:
// one that another program changed since stays. True where it is gone, or was not there.
bool RemoveConfigFile(const std::string& path, const std::string& text, std::string* failure);

// $XDG_CONFIG_HOME, else ~/.config; $XDG_DATA_HOME, else ~/.local/share; $XDG_STATE_HOME,
// else ~/.local/state: absolute paths
// (a relative one counts for nothing, as the XDG base directory rules say), or tovik fails
// in one line naming `purpose`.
std::string ConfigHome(const char* purpose);
std::string DataHome(const char* purpose);
std::string StateHome(const char* purpose);

// The absolute folders of the colon-separated list in `variable` (XDG_DATA_DIRS,
// XDG_CONFIG_DIRS), in order, or of `fallback` where it is unset or empty; relative entries
// count for nothing, as the XDG base directory rules say.
std::vector<std::string> SearchFolders(const char* variable, const char* fallback);

// The file that a command's first word `word` runs, as execvp finds it: `word` itself
// where it names a folder, else the first folder of PATH that holds it; "" where none does.
std::string FindProgram(const std::string& word);

// Whether both paths name one file: the same device and inode.
bool SameFile(const std::string& a, const std::string& b);

}  // namespace tovik

#endif  // TOVIK_SWITCHER_LINUX_PEERS_CONFIG_FILE_H_
