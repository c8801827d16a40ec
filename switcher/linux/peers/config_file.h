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

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tovik {

// The file's text, or nothing where there is no such file; other failures end tovik in one
// line.
std::optional<std::string> ReadConfigFile(const std::string& path);

// Replaces each file `path` with its `text`, all or none: each new text is first written
// and synced in a temporary file beside the file it replaces (the one a link leads to),
// then all are renamed over their files at once and read back. Where one cannot be
// written, or the deadline passes on the way, every file gets its old text back (a file
// that was not there is removed, a folder made for it too) and no temporary file is left.
// Missing folders are made (0700); a new file gets 0644. Returns false with `failure` set
// where it could not: naming the file, and saying whether all was put back. `purpose`
// names the files in the deadline's line: "COSMIC's input settings".
bool ReplaceConfigFiles(const std::vector<std::pair<std::string, std::string>>& files, const std::string& purpose,
                        std::string* failure);
bool ReplaceConfigFile(const std::string& path, const std::string& text, const std::string& purpose,
                       std::string* failure);

// $XDG_CONFIG_HOME, else ~/.config; $XDG_DATA_HOME, else ~/.local/share: absolute paths,
// or tovik fails in one line naming `purpose`.
std::string ConfigHome(const char* purpose);
std::string DataHome(const char* purpose);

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
