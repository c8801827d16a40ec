/*
 * Reads tovik's start on Linux and carries out its one switch. ReadRequest and ChooseBackend
 * choose what to do from argv and the environment. SwitchOnce runs the walk against a FinalLayout,
 * then hands the result to a MouseBackend at most once. ChangeEach lets a backend change several
 * devices all or nothing. Every failure ends in ExitWithLine: one escaped line on standard error,
 * written by WriteWithin, which waits at most kWriteWaitMilliseconds for room.
 */
#include "linux/session.h"

#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "linux/deadline.h"
#include "switch_walk.h"

namespace tovik {
namespace {

// The walk's platform on Linux: it answers the walk from the layout read once, and keeps
// what the walk sets, so that the desktop sees one change instead of one per switch.
class FinalLayout final : public MouseButtonPlatform {
 public:
  // read_ and wanted_ start equal, so a walk that never sets the layout ends where it began.
  FinalLayout(bool swapped, std::u16string_view text) : read_(swapped), wanted_(swapped), text_(text) {}

  // Keeps answering the layout read at the start, even after SetSwapState; only wanted_ follows
  // the walk's sets.
  std::int32_t SwapState() override { return read_ ? 1 : 0; }
  void SetSwapState(std::int32_t layout) override { wanted_ = layout != kNormalLayout; }
  std::u16string_view ArgumentText() override { return text_; }

  bool wanted() const { return wanted_; }

 private:
  bool read_;
  bool wanted_;
  std::u16string_view text_;
};

// Null and empty both count as unset.
bool IsSet(const char* variable) { return variable && *variable; }

}  // namespace

Request ReadRequest(int argc, const char* const* argv) {
  // With no argument, the walk runs on empty text.
  if (argc < 2) return Request::kSwitch;
  const std::string_view first = argv[1];
  if (first == "--help" || first == "-h") return Request::kHelp;
  if (first == "--version") return Request::kVersion;
  if (first == "--bind-keys") return Request::kBindKeys;
  if (first == "--unbind-keys") return Request::kUnbindKeys;
  // Any other argument starting with "--" is unknown. A single dash such as "-x", or a switch such
  // as "/R", is walked.
  if (first.substr(0, 2) == "--") return Request::kUnknownOption;
  return Request::kSwitch;
}

bool NamesDesktop(const char* current_desktop, std::string_view desktop) {
  if (!current_desktop) return false;
  std::string_view rest = current_desktop;
  // Each colon-separated entry is compared whole. "ubuntu:GNOME" names "GNOME" at its second
  // entry, but "GNOME-Flashback" does not name "GNOME".
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    if (rest.substr(0, colon) == desktop) return true;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return false;
}

std::string DesktopName(const char* current_desktop) {
  if (!current_desktop) return "";
  // strcspn stops at the first colon or the end: "Budgie:GNOME" gives "Budgie".
  return std::string(current_desktop, std::strcspn(current_desktop, ":"));
}

Desktop NamedDesktop(const char* current_desktop) {
  // The order of these checks decides, not the order in the variable: "MATE:GNOME" gives kGnome.
  for (const char* keeps_gnomes : {"GNOME", "Pantheon", "Unity", "Budgie"}) {
    if (NamesDesktop(current_desktop, keeps_gnomes)) return Desktop::kGnome;
  }
  if (NamesDesktop(current_desktop, "MATE")) return Desktop::kMate;
  if (NamesDesktop(current_desktop, "X-Cinnamon")) return Desktop::kCinnamon;
  if (NamesDesktop(current_desktop, "XFCE")) return Desktop::kXfce;
  if (NamesDesktop(current_desktop, "KDE")) return Desktop::kKde;
  if (NamesDesktop(current_desktop, "sway")) return Desktop::kSway;
  if (NamesDesktop(current_desktop, "Hyprland")) return Desktop::kHyprland;
  if (NamesDesktop(current_desktop, "COSMIC")) return Desktop::kCosmic;
  if (NamesDesktop(current_desktop, "labwc")) return Desktop::kLabwc;
  return Desktop::kOther;
}

Backend ChooseBackend(const Session& session) {
  const Desktop desktop = NamedDesktop(session.current_desktop);
  // These five keep the layout in their own stores on X11 and Wayland alike; the rest fall through
  // to the session type.
  switch (desktop) {
    case Desktop::kGnome:
      return Backend::kGnome;
    case Desktop::kMate:
      return Backend::kMate;
    case Desktop::kCinnamon:
      return Backend::kCinnamon;
    case Desktop::kXfce:
      return Backend::kXfce;
    case Desktop::kCosmic:
      return Backend::kCosmic;
    case Desktop::kKde:
    case Desktop::kSway:
    case Desktop::kHyprland:
    case Desktop::kLabwc:
    case Desktop::kOther:
      break;
  }
  const char* type = session.session_type ? session.session_type : "";
  // A null type reads as "". "x11" means X11 even with WAYLAND_DISPLAY set; any other type, such
  // as "tty", means Wayland only where WAYLAND_DISPLAY is set.
  const bool wayland = std::strcmp(type, "wayland") == 0 ||
                       (std::strcmp(type, "x11") != 0 && IsSet(session.wayland_display));
  if (!wayland) return Backend::kX11;
  if (desktop == Desktop::kKde) return Backend::kKwin;
  if (desktop == Desktop::kSway) return Backend::kSway;
  if (desktop == Desktop::kHyprland) return Backend::kHyprland;
  // Wayfire names itself in lower case, and only from 0.10 on; niri names itself too.
  const auto named = [&](const char* name) { return NamesDesktop(session.current_desktop, name); };
  if (named("wayfire") || named("Wayfire")) return Backend::kWayfire;
  if (named("niri")) return Backend::kNiri;
  if (desktop == Desktop::kLabwc) return Backend::kLabwc;
  // A named desktop not known here ends at kOtherWayland, so the compositor markers below count
  // only where XDG_CURRENT_DESKTOP is unset or empty.
  if (IsSet(session.current_desktop)) return Backend::kOtherWayland;
  if (session.sway_socket) return Backend::kSway;
  if (session.hyprland) return Backend::kHyprland;
  if (session.wayfire) return Backend::kWayfire;
  if (session.niri) return Backend::kNiri;
  if (session.labwc) return Backend::kLabwc;
  return Backend::kOtherWayland;
}

std::string EscapeControls(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string escaped;
  escaped.reserve(text.size());
  // The shift state is carried from one character to the next for stateful encodings.
  std::mbstate_t state{};
  for (std::size_t at = 0; at < text.size();) {
    // By character in the locale's encoding: a byte of a character's several (0x5C is the
    // second of many a Shift-JIS one) is never taken for one of its own.
    wchar_t character;
    const std::size_t length = std::mbrtowc(&character, text.data() + at, text.size() - at, &state);
    // A character of several bytes is copied unchanged. A single byte, NUL (length 0), or an
    // invalid or incomplete sequence falls through to the escaping below.
    if (length != static_cast<std::size_t>(-1) && length != static_cast<std::size_t>(-2) && length > 1) {
      escaped.append(text.data() + at, length);
      at += length;
      continue;
    }
    // After an invalid or incomplete sequence the state is reset, and one byte is taken as it is.
    // A lone byte at or above 0x80 is copied raw.
    if (length == static_cast<std::size_t>(-1) || length == static_cast<std::size_t>(-2)) state = std::mbstate_t{};
    const char c = text[at++];
    const unsigned char byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      escaped += "\\\\";
    } else if (c == '\n') {
      escaped += "\\n";
    } else if (c == '\t') {
      escaped += "\\t";
    } else if (byte < 0x20 || byte == 0x7f) {
      // Byte 0x07, for example, becomes "\x07".
      escaped += {'\\', 'x', kHex[byte >> 4], kHex[byte & 0xf]};
    } else {
      escaped += c;
    }
  }
  return escaped;
}

namespace {

[[noreturn]] void ExitWithLine(int status, const std::string& message) {
  const std::string line = "tovik: " + EscapeControls(message) + "\n";
  // The whole line is built first, so that it goes out in one write where it fits in PIPE_BUF.
  static_cast<void>(WriteWithin(STDERR_FILENO, line.data(), line.size()));  // nowhere left to report a failure
  // _Exit runs no atexit handlers or static destructors, and does not flush stdio buffers.
  std::_Exit(status);
}

}  // namespace

void Fail(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  // SayV looks the format up in the catalogue before filling it in.
  ExitWithLine(1, SayV(format, arguments));
}

void Fail(const std::string& message) { ExitWithLine(1, message); }

void FailWithStatus(int status, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  ExitWithLine(status, SayV(format, arguments));
}

bool WriteWithin(int fd, const char* text, std::size_t size) {
  while (size > 0) {
    pollfd ready = {fd, POLLOUT, 0};
    const int polled = poll(&ready, 1, kWriteWaitMilliseconds);
    // An interrupted poll starts over with the full wait.
    if (polled < 0 && errno == EINTR) continue;
    // A timeout sets EAGAIN, so that WriteToStandardOutput can tell "nothing reads it" from a real
    // error.
    if (polled == 0) errno = EAGAIN;
    if (polled <= 0) return false;
    // At most PIPE_BUF at once: a pipe that polls writable has room for that much.
    const ssize_t n = write(fd, text, size < PIPE_BUF ? size : PIPE_BUF);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // After a partial write, the loop polls again for the rest.
    text += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void WriteToStandardOutput(const std::string& text) {
  if (!WriteWithin(STDOUT_FILENO, text.data(), text.size())) {
    Fail("cannot write to standard output: %s", errno == EAGAIN ? _("nothing reads it") : std::strerror(errno));
  }
}

void ChangeEach(std::size_t count, const std::function<bool(std::size_t, std::string*)>& change,
                const std::function<bool(std::size_t)>& put_back, bool put_back_failed, const char* things,
                const std::vector<std::string>& names) {
  // Puts back the first `changed` things, and says whether all are back.
  const auto put_back_all = [&](std::size_t changed) {
    bool restored = true;
    // put_back(j) is called first, so every thing is tried even after one fails; restored can only
    // turn false.
    for (std::size_t j = 0; j < changed; ++j) restored = put_back(j) && restored;
    return restored;
  };
  // A termination signal meanwhile is held back: what was changed is put back first.
  const auto stop_if_asked = [&](std::size_t changed) {
    if (const int signal = DeferredTermination()) {
      EndByTermination(signal, put_back_all(changed) ? Say("the %s changed before it were put back", _(things))
                                                     : Say("the %s changed before it could not all be put back",
                                                           _(things)));
    }
  };
  // Deferral starts before the first change, so a signal arriving during any change waits for
  // stop_if_asked.
  DeferTermination(true);
  std::string changed_names;
  for (std::size_t i = 0; i < count; ++i) {
    // Things past the end of names get no Consequence line.
    if (i < names.size()) {
      // What stands where the peer stops answering now.
      Consequence(changed_names.empty()
                      ? Say("left-handed use may be changed on %s", names[i].c_str())
                      : Say("left-handed use was changed on %s and may be on %s", changed_names.c_str(),
                            names[i].c_str()));
    }
    std::string failure;
    if (change(i, &failure)) {
      // With names {"a", "b"}, both changed, this builds "a, b".
      if (i < names.size()) changed_names += (changed_names.empty() ? "" : ", ") + names[i];
      // i + 1 things are changed now, and all are put back if a signal arrived during thing i.
      stop_if_asked(i + 1);
      continue;
    }
    // put_back_all(i) restores things 0 to i-1; the failed thing i is tried only where
    // put_back_failed, and its result does not count.
    bool restored = put_back_all(i);
    if (put_back_failed) put_back(i);
    // When the first thing fails, nothing was changed, so the failure stands alone. Fail never
    // returns, so the line below runs only for i > 0.
    if (i == 0) Fail(failure);
    Fail(restored ? _("%s; the %s changed before it were put back")
                  : _("%s; the %s changed before it could not all be put back"),
         failure.c_str(), _(things));
  }
  {
    // Deferral is lifted inside a HoldSignals scope; stop_if_asked(count) then takes any signal
    // that came during the last change, with every thing to put back.
    HoldSignals hold;
    DeferTermination(false);
  }
  stop_if_asked(count);
}

bool LayoutAfter(bool swapped, std::u16string_view text) {
  FinalLayout layout(swapped, text);
  // Only FinalLayout sees the walk's calls; the backend is not touched here.
  RunSwitcher(layout);
  return layout.wanted();
}

void SwitchOnce(MouseBackend& backend, std::u16string_view text) {
  const bool swapped = backend.Swapped();
  const bool wanted = LayoutAfter(swapped, text);
  // A mixed backend is set even when wanted equals swapped. Mixed devices read as normal, and a
  // walk ending in normal still calls SetSwapped(false), so that every device feels it.
  if (wanted != swapped || backend.Mixed()) backend.SetSwapped(wanted);
}

}  // namespace tovik
