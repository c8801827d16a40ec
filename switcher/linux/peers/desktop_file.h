// A desktop file (the key file format of freedesktop.org) read and changed a value at a
// time, every other byte kept: a launcher of the user's own keeps its comments, its
// localized keys and its line endings. Read as KDE's and GLib's readers read it: groups of
// one name are one group, the last assignment of a key counts, white space around '=' is
// not part of the key or the value, and a line starting with '#' is a comment.
#ifndef TOVIK_SWITCHER_LINUX_PEERS_DESKTOP_FILE_H_
#define TOVIK_SWITCHER_LINUX_PEERS_DESKTOP_FILE_H_

#include <optional>
#include <string>
#include <string_view>

namespace tovik {

// The value of `key` in [`group`], or nothing where the group has no such key.
std::optional<std::string> DesktopFileValue(const std::string& text, std::string_view group, std::string_view key);

// `text` with `key` set to `value` in [`group`]: every assignment of it changed, else a line
// added after the group's last line that is neither blank nor a comment, else the group
// added at the end.
std::string WithDesktopFileValue(std::string text, std::string_view group, std::string_view key,
                                 std::string_view value);

// `text` where [`group`] has `key` already; else with `key` set to `value`.
std::string WithDesktopFileDefault(const std::string& text, std::string_view group, std::string_view key,
                                   std::string_view value);

// Whether a list value (items each ended by ';', as Actions= holds them; the last ';' may
// be missing) holds `item`.
bool ListHolds(std::string_view list, std::string_view item);

}  // namespace tovik

#endif  // TOVIK_SWITCHER_LINUX_PEERS_DESKTOP_FILE_H_
