// What tovik does before any desktop is reached: its options, the choice of the session,
// and its refusals.
#include <sys/file.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "fixtures/private_session.h"

namespace tovik_test {
namespace {

// --help, --version and unknown options, as the first argument: they answer and change
// nothing, in an X11 and in a GNOME session alike.
TEST_F(TovikLinuxTest, OptionsAnswerAndChangeNothing) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string out_starts, err;
  };
  const Case cases[] = {
      {{"--help"}, 0, "usage: tovik [/L | /R]...\n", ""},
      {{"-h", "/L"}, 0, "usage: tovik [/L | /R]...\n", ""},
      {{"--version"}, 0, "tovik 1.0.0.5\n", ""},
      {{"--swap"}, 2, "", "tovik: unknown option --swap (see tovik --help)\n"},
      {{"--", "/L"}, 2, "", "tovik: unknown option -- (see tovik --help)\n"},
      // Outside text stays on the one line, its control characters escaped.
      {{"--a\nb\x1b[0m"}, 2, "", "tovik: unknown option --a\\nb\\x1b[0m (see tovik --help)\n"},
  };
  SetPointerMap(kNormal);
  SetLeftHanded(false);
  for (const Case& c : cases) {
    for (const Environment& session : {X11Session(), GnomeSession()}) {
      const Finished tovik = RunTovik(c.arguments, session);
      EXPECT_EQ(tovik.status, c.status) << c.arguments[0];
      EXPECT_EQ(tovik.out.rfind(c.out_starts, 0), 0u) << tovik.out;
      if (c.out_starts.empty()) {
        EXPECT_EQ(tovik.out, "");
      }
      EXPECT_EQ(tovik.err, c.err);
    }
  }
  EXPECT_EQ(GetPointerMap(), kNormal);
  EXPECT_EQ(LeftHanded(), "false\n");
}

// Where a desktop keeps its keys only in its configuration file, which is the user's own,
// --bind-keys writes nothing: it prints the lines to add there and fails in one line;
// --unbind-keys has nothing to remove.
TEST_F(TovikLinuxTest, KeysInAConfigurationFileAreTheUsersToAdd) {
  struct Case {
    std::optional<std::string> desktop;
    std::string first_line, err;
  };
  const Case cases[] = {
      {"sway", "bindsym Ctrl+Alt+Shift+F10 exec " + kTovik + "\n",
       "tovik: cannot bind keys on sway: add the lines above to sway's configuration (~/.config/sway/config)\n"},
      {"Hyprland", "bind = CTRL ALT SHIFT, F10, exec, " + kTovik + "\n",
       "tovik: cannot bind keys on Hyprland: add the lines above to Hyprland's configuration "
       "(~/.config/hypr/hyprland.conf)\n"},
      {std::nullopt, "Ctrl+Alt+Shift+F10: " + kTovik + "\n",
       "tovik: cannot bind keys on this desktop: add the lines above to your desktop's shortcut settings\n"},
  };
  for (const Case& c : cases) {
    Environment environment = X11Session();
    environment["XDG_CURRENT_DESKTOP"] = c.desktop;
    const Finished bind = RunTovik({"--bind-keys"}, environment);
    EXPECT_EQ(bind.status, 1);
    EXPECT_EQ(bind.out.rfind(c.first_line, 0), 0u) << bind.out;
    EXPECT_EQ(std::count(bind.out.begin(), bind.out.end(), '\n'), 3) << bind.out;
    EXPECT_EQ(bind.err, c.err);
    const Finished unbind = RunTovik({"--unbind-keys"}, environment);
    EXPECT_EQ(unbind.status, 0) << unbind.err;
    EXPECT_EQ(unbind.out + unbind.err, "");
  }
}

// A Wayland session of a compositor tovik cannot reach: Xvfb stands in for its XWayland,
// whose pointer map would move only the X11 programs' buttons. tovik refuses in one line
// and leaves the map as it is.
TEST_F(TovikLinuxTest, RefusesOnAnotherWaylandCompositor) {
  const StallingPeer stale_sway((kRuntimeDir / "stale-sway.sock").string());  // a socket nobody means
  const std::string not_a_socket = (kWorkDir / "empty").string();
  struct Case {
    std::optional<std::string> desktop, session_type, wayland_display, swaysock;
    std::string named;
  };
  const Case cases[] = {
      {"river", "wayland", "wayland-1", std::nullopt, "river's Wayland session"},
      {"weston", std::nullopt, "wayland-0", std::nullopt, "weston's Wayland session"},
      {std::nullopt, std::nullopt, "wayland-0", std::nullopt, "this Wayland compositor"},
      {std::nullopt, "wayland", std::nullopt, std::nullopt, "this Wayland compositor"},
      // A SWAYSOCK left behind in another compositor's session, or naming no socket, is not sway.
      {"river", "wayland", "wayland-1", stale_sway.address(), "river's Wayland session"},
      {std::nullopt, "wayland", "wayland-1", not_a_socket, "this Wayland compositor"},
      // A desktop name is outside text: its control characters are escaped.
      {"Evil\n\x1b[31mDesk", "wayland", "wayland-1", std::nullopt, "Evil\\n\\x1b[31mDesk's Wayland session"},
  };
  SetPointerMap(kNormal);
  for (const Case& c : cases) {
    Environment environment = X11Session();
    environment["XDG_CURRENT_DESKTOP"] = c.desktop;
    environment["XDG_SESSION_TYPE"] = c.session_type;
    environment["WAYLAND_DISPLAY"] = c.wayland_display;
    environment["SWAYSOCK"] = c.swaysock;
    const Finished tovik = RunProgram({kTovik, "/L"}, environment);
    EXPECT_EQ(tovik.status, 1);
    EXPECT_EQ(tovik.err, "tovik: cannot swap the buttons on " + c.named +
                             ": only X11 programs would follow the X pointer map\n");
    EXPECT_EQ(GetPointerMap(), kNormal);
  }
}

// niri keeps left-handed use only in a file the user writes by hand: tovik names the
// setting and the file in use, and touches nothing. (labwc: layout/labwc_test.cpp.)
TEST_F(TovikLinuxTest, NiriIsRefusedWithItsSettingAndFile) {
  const fs::path config = kWorkDir / "config";
  const std::string niri_line =
      "tovik: niri keeps left-handed use only in its configuration file, which tovik does not rewrite: set "
      "left-handed in input { mouse { } } (and touchpad { }) of ";
  struct Case {
    const char* name;
    Environment changes;
    std::vector<fs::path> files;  // made before
    std::string err;
  };
  const Case cases[] = {
      {"niri, by its socket, the user's file", {{"NIRI_SOCKET", "/run/niri.sock"}}, {config / "niri/config.kdl"},
       niri_line + (config / "niri/config.kdl").string()},
      {"niri, named, with $NIRI_CONFIG", {{"XDG_CURRENT_DESKTOP", "niri"}, {"NIRI_CONFIG", "/srv/my niri.kdl"}}, {},
       niri_line + "/srv/my niri.kdl"},
  };
  SetPointerMap(kNormal);
  for (const Case& c : cases) {
    fs::remove_all(config / "niri");
    for (const fs::path& file : c.files) {
      fs::create_directories(file.parent_path());
      std::ofstream(file) << "input {\n}\n";
    }
    Environment environment = X11Session();
    environment["XDG_SESSION_TYPE"] = "wayland";
    environment["WAYLAND_DISPLAY"] = "wayland-1";
    for (const auto& [name, value] : c.changes) environment[name] = value;
    const Finished tovik = RunTovik({"/L"}, environment);
    EXPECT_EQ(tovik.status, 1) << c.name;
    EXPECT_EQ(tovik.err, c.err + "\n") << c.name;
    for (const fs::path& file : c.files) EXPECT_EQ(ReadFile(file), "input {\n}\n") << c.name;
  }
  EXPECT_EQ(GetPointerMap(), kNormal);
  fs::remove_all(config / "niri");
}

// XDG_SESSION_TYPE, where it says x11, wins over a WAYLAND_DISPLAY that an X11 session
// carries (where a Wayland compositor ran before, say).
TEST_F(TovikLinuxTest, AnX11SessionTypeWinsOverWaylandDisplay) {
  SetPointerMap(kNormal);
  Environment environment = X11Session();
  environment["XDG_CURRENT_DESKTOP"] = "LXDE";
  environment["XDG_SESSION_TYPE"] = "x11";
  environment["WAYLAND_DISPLAY"] = "wayland-0";
  const Finished tovik = RunProgram({kTovik}, environment);
  EXPECT_EQ(tovik.status, 0) << tovik.err;
  EXPECT_EQ(tovik.err, "");
  EXPECT_EQ(GetPointerMap(), kSwapped);
}

// tovik started through the shell with `redirections` after its arguments.
Finished RunTovikRedirected(const std::string& arguments, const std::string& redirections,
                            const Environment& environment) {
  return RunProgram({"/bin/sh", "-c", "exec \"$0\" " + arguments + " " + redirections, kTovik}, environment);
}

// --help and --version succeed only where their text was written.
TEST_F(TovikLinuxTest, OptionsFailWhereTheirTextCannotBeWritten) {
  struct Case {
    std::string arguments, redirections, err;
  };
  const Case cases[] = {
      {"--help", ">/dev/full", "tovik: cannot write to standard output: No space left on device\n"},
      {"--version", ">/dev/full", "tovik: cannot write to standard output: No space left on device\n"},
      {"--version", ">&-", "tovik: cannot write to standard output: it is closed\n"},
      {"-h", ">&-", "tovik: cannot write to standard output: it is closed\n"},
  };
  for (const Case& c : cases) {
    const Finished tovik = RunTovikRedirected(c.arguments, c.redirections, X11Session());
    EXPECT_EQ(tovik.status, 1) << c.arguments << " " << c.redirections;
    EXPECT_EQ(tovik.err, c.err) << c.arguments << " " << c.redirections;
  }
}

// A line that nobody reads (standard error a full pipe) holds tovik, and the lock, no
// longer than a moment: a refusal, and the deadline's line, each end it with status 1.
TEST_F(TovikLinuxTest, ALineNobodyReadsHoldsNothing) {
  const StallingPeer x_server;
  struct Case {
    const char* name;
    std::string display;
  };
  const Case cases[] = {
      {"a refusal: no X server", ":4321"},
      {"the deadline's line: an X server that never answers", x_server.address()},
  };
  SetPointerMap(kNormal);
  for (const Case& c : cases) {
    Environment session = X11Session();
    session["DISPLAY"] = c.display;
    const Finished tovik = RunOnAFullPipe(2, 30, {kTovik, "/L"}, session);
    EXPECT_EQ(tovik.out, "exit 1\n") << c.name;
  }
  const Finished next = RunTovik({"/L"}, X11Session());
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(GetPointerMap(), kSwapped);
  SetPointerMap(kNormal);
}

// With its standard files closed, tovik works as ever, and what it has to say goes nowhere
// rather than into a file it opened: the lock file would otherwise take descriptor 2.
TEST_F(TovikLinuxTest, ClosedStandardFilesTakeNothingElsesPlace) {
  const fs::path lock = kRuntimeDir / "tovik.lock";
  SetPointerMap(kNormal);
  Finished tovik = RunTovikRedirected("/L", "<&- >&- 2>&-", X11Session());
  EXPECT_EQ(tovik.status, 0);
  EXPECT_EQ(GetPointerMap(), kSwapped);

  Environment missing = X11Session();
  missing["DISPLAY"] = ":4321";
  tovik = RunTovikRedirected("/R", "2>&-", missing);
  EXPECT_EQ(tovik.status, 1);
  EXPECT_EQ(tovik.err, "");
  EXPECT_TRUE(fs::exists(lock));
  EXPECT_EQ(ReadFile(lock), "") << "the error went into the lock file";
  EXPECT_EQ(GetPointerMap(), kSwapped);
}

// Starts take turns through a lock; one that waits for a peer that never answers ends at
// its deadline, and the start behind it then has its turn.
TEST_F(TovikLinuxTest, AStalledPeerHoldsTheLockNoLongerThanTheDeadline) {
  const StallingPeer sway((kRuntimeDir / "stalled-sway.sock").string());
  Environment sway_session = X11Session();
  sway_session["XDG_CURRENT_DESKTOP"] = "sway";
  sway_session["WAYLAND_DISPLAY"] = "wayland-1";
  sway_session["SWAYSOCK"] = sway.address();
  SetPointerMap(kNormal);
  Child stalled({kTovik, "/L"}, sway_session);
  // Its turn has begun once it holds the lock.
  const int lock = open((kRuntimeDir / "tovik.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  bool held = false;
  for (int tries = 0; !held && tries < 250; ++tries) {
    held = flock(lock, LOCK_EX | LOCK_NB) != 0;
    if (!held) {
      flock(lock, LOCK_UN);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  close(lock);
  ASSERT_TRUE(held) << "the stalled start never took the lock";
  const Finished behind = RunTovik({"/L"}, X11Session());
  const Finished first = stalled.Wait();
  EXPECT_EQ(first.status, 1);
  EXPECT_EQ(first.err, "tovik: sway at " + sway.address() + " did not answer within 5 seconds\n");
  EXPECT_EQ(behind.status, 0) << behind.err;
  EXPECT_GT(behind.seconds, 3) << "it did not wait for its turn";
  EXPECT_LT(behind.seconds, 7);
  EXPECT_EQ(GetPointerMap(), kSwapped);
}

// --bind-keys keeps the deadline too: on a session bus that accepts and never answers, each
// store gets one line within it, and the lock is free again.
TEST_F(TovikLinuxTest, KeysOnABusThatStallsGetOneLineWithinTheDeadline) {
  const StallingPeer bus((kRuntimeDir / "stalled-bus").string());
  for (const char* desktop : {"GNOME", "XFCE", "KDE"}) {
    Environment session = DesktopSession(desktop);
    session["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + bus.address();
    const Finished bind = RunTovik({"--bind-keys"}, session);
    EXPECT_EQ(bind.status, 1) << desktop;
    EXPECT_EQ(bind.out, "") << desktop;
    EXPECT_EQ(bind.err, "tovik: the D-Bus session bus at unix:path=" + bus.address() +
                            " did not answer within 5 seconds\n")
        << desktop;
    EXPECT_LT(bind.seconds, 7) << desktop;
  }
}

// The real weston 10, headless, with its XWayland: a Wayland compositor that tovik cannot
// reach. tovik must refuse, and leave XWayland's pointer map as it is.
TEST_F(TovikLinuxTest, RealWestonIsRefusedAndItsXwaylandKeepsItsMap) {
  const Weston weston("tovik-weston", "headless-backend.so", PrivateHomes());
  const std::string& display = weston.xwayland_display();
  Display* xwayland = display.empty() ? nullptr : XOpenDisplay(display.c_str());  // starts Xwayland
  ASSERT_NE(xwayland, nullptr) << "no XWayland on \"" << display << "\"; weston said:\n" << weston.Log();
  unsigned char before[256], after[256];
  const int buttons = XGetPointerMapping(xwayland, before, sizeof before);
  Environment environment = PrivateHomes();
  environment["WAYLAND_DISPLAY"] = "tovik-weston";
  environment["DISPLAY"] = display;
  const Finished tovik = RunProgram({kTovik, "/L"}, environment);
  EXPECT_EQ(tovik.status, 1);
  EXPECT_EQ(tovik.err, "tovik: cannot swap the buttons on this Wayland compositor: only X11 programs "
                       "would follow the X pointer map\n");
  EXPECT_EQ(XGetPointerMapping(xwayland, after, sizeof after), buttons);
  EXPECT_EQ(PointerMap(after, after + buttons), PointerMap(before, before + buttons));
  EXPECT_GE(buttons, 3);
  XCloseDisplay(xwayland);
}

}  // namespace
}  // namespace tovik_test
