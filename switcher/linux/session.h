// How tovik reads its start on Linux (the argument text, the options, which backend to
// use) and the seam to the backends. Platform-free, so that the host tests can run it.
#ifndef TOVIK_SWITCHER_LINUX_SESSION_H_
#define TOVIK_SWITCHER_LINUX_SESSION_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "linux/translation.h"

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

// What the first argument asks for. The options are read only there, and only these:
// everything else is walked, as Tovik.exe walks it.
enum class Request { kSwitch, kHelp, kVersion, kBindKeys, kUnbindKeys, kUnknownOption };
Request ReadRequest(int argc, const char* const* argv);

// Whether XDG_CURRENT_DESKTOP, a colon-separated list such as "ubuntu:GNOME", names
// `desktop`.
bool NamesDesktop(const char* current_desktop, std::string_view desktop);

// The desktop whose stores tovik knows, by XDG_CURRENT_DESKTOP: GNOME, or Pantheon, Unity
// and Budgie, which keep GNOME's settings; MATE; Cinnamon; Xfce; KDE Plasma; sway;
// Hyprland; COSMIC; labwc. The first of these in the order given wins, as desktops such as
// "Budgie:GNOME" name two.
enum class Desktop { kGnome, kMate, kCinnamon, kXfce, kKde, kSway, kHyprland, kCosmic, kLabwc, kOther };
Desktop NamedDesktop(const char* current_desktop);

// Where the layout lives in this session, by the desktop named first, on X11 and Wayland
// alike:
//   GNOME, and Pantheon, Unity and Budgie, which keep GNOME's: GNOME's own setting;
//   MATE, Cinnamon: their own settings, GSettings keys like GNOME's;
//   Xfce: xfconf's pointers channel, one setting per device;
//   COSMIC: its compositor's input settings files;
// then by the session:
//   a Wayland session of KDE Plasma: KWin's input devices; of sway: sway's inputs; of
//   Hyprland: its options over its socket; of Wayfire: its IPC socket where it has one,
//   else its configuration file; of labwc: its rc.xml; of niri: nowhere tovik may write
//   (its setting is in the user's own configuration file), which tovik says exactly;
//   any other Wayland session: nowhere tovik can reach (the X pointer map would move
//   only the X11 programs' buttons);
//   otherwise (X11, KDE on X11 included): the X pointer map.
// XDG_SESSION_TYPE, where it says "x11" or "wayland", decides between X11 and Wayland;
// otherwise WAYLAND_DISPLAY does. A compositor's own marker in the environment (a sway
// socket, HYPRLAND_INSTANCE_SIGNATURE, WAYFIRE_CONFIG_FILE or WAYFIRE_SOCKET, NIRI_SOCKET,
// LABWC_PID) counts where the desktop is named so or not named at all: one left behind in
// another session's environment says nothing.
enum class Backend {
  kGnome, kMate, kCinnamon, kXfce, kCosmic, kKwin, kSway, kHyprland, kWayfire, kNiri, kLabwc, kX11, kOtherWayland
};
struct Session {
  const char* current_desktop;  // XDG_CURRENT_DESKTOP
  const char* session_type;     // XDG_SESSION_TYPE
  const char* wayland_display;  // WAYLAND_DISPLAY
  bool sway_socket;             // SWAYSOCK names a socket
  bool hyprland = false;        // HYPRLAND_INSTANCE_SIGNATURE is set
  bool wayfire = false;         // WAYFIRE_CONFIG_FILE or WAYFIRE_SOCKET is set
  bool niri = false;            // NIRI_SOCKET is set
  bool labwc = false;           // LABWC_PID is set
};
Backend ChooseBackend(const Session& session);

// The desktop to name in a message: the first name in XDG_CURRENT_DESKTOP, or "".
std::string DesktopName(const char* current_desktop);

// The seam to one desktop's layout. Swapped() is the layout the hand feels now; it is
// read once. SetSwapped() changes it and returns only once the change has taken effect;
// where it cannot, it says why in one line on standard error and exits with status 1.
// Where the layout is kept per device, the devices may feel different layouts: Mixed()
// then says so, Swapped() reads as the normal layout, and SetSwapped() to either layout
// makes every device feel it.
class MouseBackend {
 public:
  virtual bool Swapped() = 0;
  virtual bool Mixed() { return false; }
  virtual void SetSwapped(bool swapped) = 0;

 protected:
  ~MouseBackend() = default;
};

// The walk over `text`, as Tovik.exe makes it, with its calls kept here: the backend is
// read once and changed at most once, to the layout the last call asked for, and not at
// all when every device already has that layout.
void SwitchOnce(MouseBackend& backend, std::u16string_view text);

// The layout the walk over `text` ends in, from `swapped`.
bool LayoutAfter(bool swapped, std::u16string_view text);

// Makes a change that spans several devices (or other `things`) all or nothing. `change(i, &failure)` changes
// device i and says whether it took; on the first that did not, `put_back(j)` restores
// each device changed before it (and the failed one too where `put_back_failed`: a peer
// may have taken a value it did not confirm), and tovik fails with the failure, saying
// whether all could be put back. A termination signal meanwhile is held back until the
// device being changed is done: then those changed are put back, and the signal ends tovik
// with one line saying whether all are back. Where the peer does not answer, the deadline
// ends it, its line naming the devices changed and the one that may be, by `names` (one per
// device, where given).
void ChangeEach(std::size_t count, const std::function<bool(std::size_t, std::string*)>& change,
                const std::function<bool(std::size_t)>& put_back, bool put_back_failed,
                const char* things = N_("devices"), const std::vector<std::string>& names = {});

// Says why tovik cannot switch, in one line on standard error, "tovik: " and the message
// (`format` in the user's language, filled in as printf does)
// written at once (another thread of a library may be writing there too), and exits with
// status 1. Control characters, which may come from outside (a peer's error text, a
// desktop name, a device name), are written escaped, so that the line stays one line.
[[noreturn]] void Fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same with a message already in the user's language.
[[noreturn]] void Fail(const std::string& message);
// The same with another exit status.
[[noreturn]] void FailWithStatus(int status, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Writes `text` to standard output; where it cannot, fails in one line.
void WriteToStandardOutput(const std::string& text);

// How long a write waits for room (a pipe that nobody reads) before it gives up.
inline constexpr int kWriteWaitMilliseconds = 1000;

// Writes `size` bytes to `fd`, waiting at most kWriteWaitMilliseconds each time for room,
// so that a full pipe never holds tovik (and the lock) for ever. False where it could not,
// errno saying why (EAGAIN: no room came). Async-signal-safe.
bool WriteWithin(int fd, const char* text, std::size_t size);

// `text` with each control character (below U+0020, and U+007F) written as \n, \t or \xHH,
// and each backslash doubled, so that it reads as one line and back.
std::string EscapeControls(std::string_view text);

// The backends, each in a file of its own: each runs SwitchOnce on `text` with its desktop.
void SwitchX11PointerMap(std::u16string_view text);
void SwitchGnomeSetting(std::u16string_view text);
void SwitchMateSetting(std::u16string_view text);
void SwitchCinnamonSetting(std::u16string_view text);
void SwitchXfconfPointers(std::u16string_view text);
void SwitchSwayInputs(std::u16string_view text);
void SwitchKwinInputs(std::u16string_view text);
void SwitchHyprlandOptions(std::u16string_view text);
void SwitchWayfireOption(std::u16string_view text);
void SwitchCosmicInputs(std::u16string_view text);
void SwitchLabwcInputs(std::u16string_view text);
// Where the layout lives in a file written by hand: says which setting in which file, and
// fails.
[[noreturn]] void RefuseNiri();

}  // namespace tovik

#endif  // TOVIK_SWITCHER_LINUX_SESSION_H_
