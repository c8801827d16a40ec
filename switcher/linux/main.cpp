// tovik: the switch on a Linux desktop. GNOME keeps the choice in its own setting and,
// on Wayland, ignores the X pointer map; other Wayland compositors keep it per input
// device; on X11 the X pointer map decides.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "linux/peers/config_file.h"
#include "linux/deadline.h"
#include "linux/session.h"
#include "linux/keys/shortcuts.h"
#include "linux/peers/unix_socket.h"
#include "linux/translation.h"

namespace {

constexpr char kUsage[] = N_(
    "usage: tovik [/L | /R]...\n"
    "       tovik --bind-keys | --unbind-keys\n"
    "       tovik --help | -h | --version\n"
    "\n"
    "Swaps the primary and secondary mouse buttons for the whole desktop. With no switch\n"
    "it flips them. /L (or -L) makes the right button primary, for the left hand; /R\n"
    "(or -R) the left button, for the right hand. The letter may be in either case, and\n"
    "switches count only at the start and back to back: /L/R ends right-handed, while in\n"
    "\"/R /L\" only /R counts; anything else is ignored. It prints nothing when it\n"
    "succeeds; where it cannot switch it says why in one line and exits with status 1.\n"
    "--bind-keys binds Ctrl+Alt+Shift+F10 to tovik, F11 to tovik /L and F12 to tovik /R\n"
    "in the desktop's own shortcut settings; --unbind-keys removes them. See tovik(1).\n");

// How long a start waits for the one before it: longer than the one before may take,
// since its deadline ends it.
constexpr int kLockSeconds = tovik::kDeadlineSeconds + 1;
constexpr useconds_t kLockPauseUs = 5000;
constexpr int kLockTries = kLockSeconds * 1000000 / kLockPauseUs;

// Opens /dev/null on each of the standard descriptors 0, 1 and 2 that is closed, before
// anything else is opened: the lock file or a socket would otherwise take its number and
// receive what is written there. Returns whether standard output was closed.
bool OpenClosedStandardFiles() {
  bool output_closed = false;
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    if (fd == STDOUT_FILENO) output_closed = true;
    if (open("/dev/null", O_RDWR) != fd) std::_Exit(1);  // nowhere to say anything
  }
  return output_closed;
}

// Writes --help's or --version's text; a text that could not be written is a failure.
int Print(const char* text, bool output_closed) {
  if (output_closed) tovik::Fail("cannot write to standard output: it is closed");
  tovik::WriteToStandardOutput(text);
  return 0;
}

// Makes the read-change-write of concurrent starts take turns: two tovik started together
// would otherwise read the same layout and write the same flip, and one flip would be
// lost. The lock is the user's, in XDG_RUNTIME_DIR (else /tmp), and ends with the process.
void WaitForOtherStarts() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string path = runtime && *runtime
                               ? std::string(runtime) + "/tovik.lock"
                               : "/tmp/tovik-" + std::to_string(getuid()) + ".lock";
  const int lock = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lock < 0) tovik::Fail("cannot open the lock file %s: %s", path.c_str(), std::strerror(errno));
  struct stat status;
  if (fstat(lock, &status) != 0 || status.st_uid != getuid()) {
    tovik::Fail("the lock file %s belongs to another user", path.c_str());
  }
  for (int attempt = 0; flock(lock, LOCK_EX | LOCK_NB) != 0; ++attempt) {
    if (errno != EWOULDBLOCK && errno != EINTR) {
      tovik::Fail("cannot lock %s: %s", path.c_str(), std::strerror(errno));
    }
    if (attempt == kLockTries) {
      tovik::Fail("another tovik has held %s for %d seconds", path.c_str(), kLockSeconds);
    }
    usleep(kLockPauseUs);
  }
}

[[noreturn]] void RefuseWayland(const char* current_desktop) {
  const std::string desktop = tovik::DesktopName(current_desktop);
  if (desktop.empty()) {
    tovik::Fail("cannot swap the buttons on this Wayland compositor: only X11 programs would follow the X pointer map");
  }
  tovik::Fail("cannot swap the buttons on %s's Wayland session: only X11 programs would follow the X pointer map",
              desktop.c_str());
}

// `path` made absolute against the working folder.
std::string Absolute(const std::string& path) {
  if (path.front() == '/') return path;
  std::string folder(4096, '\0');
  if (!getcwd(folder.data(), folder.size())) return "";
  folder.resize(std::strlen(folder.c_str()));
  return folder + "/" + (path.rfind("./", 0) == 0 ? path.substr(2) : path);
}

// This program's absolute path, which the bound keys run: the one it was started by
// (`argv0`, or the PATH entry that holds it), where that is this program, so that a link
// (a Nix profile's, stow's) is bound rather than what it leads to today; else where the
// kernel says it runs from. A program whose file is gone or replaced cannot be bound.
std::string ThisProgram(const char* argv0) {
  struct stat self;
  if (stat("/proc/self/exe", &self) != 0) {
    tovik::Fail("cannot tell where this program is installed: %s", std::strerror(errno));
  }
  const auto is_self = [&](const std::string& path) {
    // /proc's links reach a file that is gone as long as this process holds it.
    return !path.empty() && path.front() == '/' && path.rfind("/proc/", 0) != 0 &&
           tovik::SameFile(path, "/proc/self/exe");
  };
  const std::string started = tovik::FindProgram(argv0 ? argv0 : "");
  if (!started.empty() && is_self(Absolute(started))) return Absolute(started);
  std::string path(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0 || static_cast<std::size_t>(length) == path.size()) {
    tovik::Fail("cannot tell where this program is installed: %s", std::strerror(errno));
  }
  path.resize(static_cast<std::size_t>(length));
  if (!is_self(path)) {
    tovik::Fail("this program's file %s is gone or replaced: keys bound to it would run nothing; run tovik from "
                "where it is installed",
                path.c_str());
  }
  return path;
}

// Where each desktop keeps its shortcuts: the store tovik binds the keys in. Any other
// desktop keeps them only in the user's own configuration file.
constexpr struct {
  tovik::Desktop desktop;
  tovik::KeysReport (*run)(bool bind, const std::string& program);
} kShortcutStores[] = {
    {tovik::Desktop::kGnome, tovik::BindGnomeKeys}, {tovik::Desktop::kMate, tovik::BindMateKeys},
    {tovik::Desktop::kCinnamon, tovik::BindCinnamonKeys}, {tovik::Desktop::kXfce, tovik::BindXfceKeys},
    {tovik::Desktop::kKde, tovik::BindKdeKeys}, {tovik::Desktop::kLabwc, tovik::BindLabwcKeys},
};

// --bind-keys (`bind`) or --unbind-keys in the current desktop's shortcut store.
int BindKeys(bool bind, bool output_closed, const char* argv0) {
  if (output_closed) tovik::Fail("cannot write to standard output: it is closed");
  const std::string program = ThisProgram(argv0);
  const char* current_desktop = std::getenv("XDG_CURRENT_DESKTOP");
  const tovik::Desktop desktop = tovik::NamedDesktop(current_desktop);
  for (const auto& store : kShortcutStores) {
    if (store.desktop != desktop) continue;
    WaitForOtherStarts();
    tovik::StartDeadline();
    const tovik::KeysReport report = store.run(bind, program);
    tovik::StopDeadline();
    if (!report.changed) {
      tovik::WriteToStandardOutput(report.lines);
    } else if (!tovik::WriteWithin(STDOUT_FILENO, report.lines.data(), report.lines.size())) {
      // The store has changed: exit status 1 would say it had not.
      const std::string why = errno == EAGAIN ? _("nothing reads it") : std::strerror(errno);
      if (bind) {
        tovik::FailWithStatus(0, "the shortcuts were bound, but their lines could not be written to standard output: %s",
                              why.c_str());
      }
      tovik::FailWithStatus(0, "the shortcuts were removed, but their lines could not be written to standard output: %s",
                            why.c_str());
    }
    return 0;
  }
  if (!bind) return 0;  // tovik never binds keys there
  const tovik::ConfigFileBindings bindings = tovik::BindingsToAdd(desktop, program);
  tovik::WriteToStandardOutput(bindings.lines);
  const std::string name = tovik::DesktopName(current_desktop);
  if (name.empty()) tovik::Fail("cannot bind keys on this desktop: add the lines above to %s", _(bindings.file));
  tovik::Fail("cannot bind keys on %s: add the lines above to %s", name.c_str(), _(bindings.file));
}

// Where each backend keeps the layout: the function that switches it there, or that says
// why tovik may not (before any lock is taken or peer asked).
constexpr struct {
  tovik::Backend backend;
  void (*run)(std::u16string_view text);
  bool refuses;
} kBackends[] = {
    {tovik::Backend::kGnome, tovik::SwitchGnomeSetting, false},
    {tovik::Backend::kMate, tovik::SwitchMateSetting, false},
    {tovik::Backend::kCinnamon, tovik::SwitchCinnamonSetting, false},
    {tovik::Backend::kXfce, tovik::SwitchXfconfPointers, false},
    {tovik::Backend::kCosmic, tovik::SwitchCosmicInputs, false},
    {tovik::Backend::kKwin, tovik::SwitchKwinInputs, false},
    {tovik::Backend::kSway, tovik::SwitchSwayInputs, false},
    {tovik::Backend::kHyprland, tovik::SwitchHyprlandOptions, false},
    {tovik::Backend::kWayfire, tovik::SwitchWayfireOption, false},
    {tovik::Backend::kNiri, [](std::u16string_view) { tovik::RefuseNiri(); }, true},
    {tovik::Backend::kLabwc, tovik::SwitchLabwcInputs, false},
    {tovik::Backend::kX11, tovik::SwitchX11PointerMap, false},
    {tovik::Backend::kOtherWayland, [](std::u16string_view) { RefuseWayland(std::getenv("XDG_CURRENT_DESKTOP")); },
     true},
};

}  // namespace

int main(int argc, char** argv) {
  const bool output_closed = OpenClosedStandardFiles();
  tovik::StartTranslation();
  // A peer that closes its end makes a write fail, not end the process.
  signal(SIGPIPE, SIG_IGN);
  switch (tovik::ReadRequest(argc, argv)) {
    case tovik::Request::kHelp:
      return Print(_(kUsage), output_closed);
    case tovik::Request::kVersion:
      return Print("tovik " TOVIK_VERSION "\n", output_closed);
    case tovik::Request::kBindKeys:
      return BindKeys(true, output_closed, argv[0]);
    case tovik::Request::kUnbindKeys:
      return BindKeys(false, output_closed, argv[0]);
    case tovik::Request::kUnknownOption:
      tovik::FailWithStatus(2, "unknown option %s (see tovik --help)", argv[1]);
    case tovik::Request::kSwitch:
      break;
  }

  const std::u16string text = tovik::JoinArguments(argc, argv);
  const char* sway_socket = std::getenv("SWAYSOCK");
  const auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
  };
  const tovik::Backend backend = tovik::ChooseBackend(
      {std::getenv("XDG_CURRENT_DESKTOP"), std::getenv("XDG_SESSION_TYPE"), std::getenv("WAYLAND_DISPLAY"),
       tovik::IsSocket(sway_socket ? sway_socket : ""), set("HYPRLAND_INSTANCE_SIGNATURE"),
       set("WAYFIRE_CONFIG_FILE") || set("WAYFIRE_SOCKET"), set("NIRI_SOCKET"), set("LABWC_PID")});
  for (const auto& entry : kBackends) {
    if (entry.backend != backend) continue;
    if (!entry.refuses) {
      WaitForOtherStarts();
      tovik::StartDeadline();
    }
    entry.run(text);
    return 0;
  }
  tovik::Fail("no backend for this session");
}
