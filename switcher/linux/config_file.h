// The files a desktop keeps its settings in, read and replaced whole: a reader of the file
// (the compositor watching it, another start of tovik) sees the old text or the new one,
// never part of it, and a failure leaves the old one as it was.
#ifndef TOVIK_SWITCHER_LINUX_CONFIG_FILE_H_
#define TOVIK_SWITCHER_LINUX_CONFIG_FILE_H_

#include <optional>
#include <string>
#include <vector>

namespace tovik {

// The file's text, or nothing where there is no such file; other failures end tovik in one
// line.
std::optional<std::string> ReadConfigFile(const std::string& path);

// Replaces the file at `path` with `text`: a temporary file in the same folder, written
// and synced, then renamed over it, with the mode of the file it replaces (else 0644);
// missing folders are made (0700). Returns false with `failure` set where it cannot, and
// leaves no temporary file.
bool ReplaceConfigFile(const std::string& path, const std::string& text, std::string* failure);

// $XDG_CONFIG_HOME, else ~/.config; $XDG_DATA_HOME, else ~/.local/share: absolute paths,
// or tovik fails in one line naming `purpose`.
std::string ConfigHome(const char* purpose);
std::string DataHome(const char* purpose);

// The absolute folders of the colon-separated list in `variable` (XDG_DATA_DIRS,
// XDG_CONFIG_DIRS), in order, or of `fallback` where it is unset or empty; relative entries
// count for nothing, as the XDG base directory rules say.
std::vector<std::string> SearchFolders(const char* variable, const char* fallback);

}  // namespace tovik

#endif  // TOVIK_SWITCHER_LINUX_CONFIG_FILE_H_
