// How tovik reads its start on Linux: the argument text and which backend to use.
// Platform-free, so that the host tests can run it.
#ifndef TOVIK_SWITCHER_LINUX_SESSION_H_
#define TOVIK_SWITCHER_LINUX_SESSION_H_

#include <string>
#include <string_view>

namespace tovik {

// The arguments joined by single spaces, so that `tovik /R /L` reads as `Tovik.exe /R /L`.
// Each byte becomes one code unit: every switch character is ASCII and every byte of a
// non-ASCII character is above 0x7F, so the walk makes the same calls as on the text
// decoded to UTF-16.
inline std::u16string JoinArguments(int argc, const char* const* argv) {
  std::u16string text;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) text += u' ';
    for (const char* c = argv[i]; *c; ++c) text += static_cast<unsigned char>(*c);
  }
  return text;
}

// Whether XDG_CURRENT_DESKTOP, a colon-separated list such as "ubuntu:GNOME", names GNOME.
inline bool NamesGnome(const char* current_desktop) {
  if (!current_desktop) return false;
  std::string_view rest = current_desktop;
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    if (rest.substr(0, colon) == "GNOME") return true;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return false;
}

// The two backends. Each runs the switch on `text` and returns when done; where it
// cannot switch, it says why in one line on standard error and exits with status 1.
void SwitchX11PointerMap(std::u16string_view text);
void SwitchGnomeSetting(std::u16string_view text);

}  // namespace tovik

#endif  // TOVIK_SWITCHER_LINUX_SESSION_H_
