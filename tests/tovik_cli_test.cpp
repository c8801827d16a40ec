// What tovik does before any desktop is reached: its options, the choice of the session,
// and its refusals.
#include "private_session.h"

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

// A Wayland session of a compositor tovik cannot reach: Xvfb stands in for its XWayland,
// whose pointer map would move only the X11 programs' buttons. tovik refuses in one line
// and leaves the map as it is.
TEST_F(TovikLinuxTest, RefusesOnAnotherWaylandCompositor) {
  struct Case {
    std::optional<std::string> desktop, session_type, wayland_display;
    std::string named;
  };
  const Case cases[] = {
      {"Hyprland", "wayland", "wayland-1", "Hyprland's Wayland session"},
      {"weston", std::nullopt, "wayland-0", "weston's Wayland session"},
      {std::nullopt, std::nullopt, "wayland-0", "this Wayland compositor"},
      {std::nullopt, "wayland", std::nullopt, "this Wayland compositor"},
  };
  SetPointerMap(kNormal);
  for (const Case& c : cases) {
    Environment environment = X11Session();
    environment["XDG_CURRENT_DESKTOP"] = c.desktop;
    environment["XDG_SESSION_TYPE"] = c.session_type;
    environment["WAYLAND_DISPLAY"] = c.wayland_display;
    const Finished tovik = RunProgram({kTovik, "/L"}, environment);
    EXPECT_EQ(tovik.status, 1);
    EXPECT_EQ(tovik.err, "tovik: cannot swap the buttons on " + c.named +
                             ": only X11 programs would follow the X pointer map\n");
    EXPECT_EQ(GetPointerMap(), kNormal);
  }
}

// The real weston 10, headless, with its XWayland: a Wayland compositor that tovik cannot
// reach. tovik must refuse, and leave XWayland's pointer map as it is.
TEST_F(TovikLinuxTest, RealWestonIsRefusedAndItsXwaylandKeepsItsMap) {
  // weston leaves its Xwayland to whoever adopts orphans: that is this process (see
  // PrivateDesktop), which reaps it below.
  const fs::path folder = kWorkDir / "weston", runtime = folder / "runtime";
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  std::ofstream(folder / "weston.ini") << "[input-method]\npath=\n";  // no on-screen keyboard client
  Environment environment = PrivateHomes();
  environment["XDG_RUNTIME_DIR"] = runtime.string();
  Child weston({"weston", "--config=" + (folder / "weston.ini").string(), "--backend=headless-backend.so",
                "--shell=kiosk-shell.so", "--xwayland", "--socket=tovik-weston"},
               environment);

  std::string display;  // weston says "xserver listening on display :N"
  const std::regex listening("xserver listening on display (:[0-9]+)");
  for (int tries = 0; display.empty() && tries < 100; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::smatch match;
    const std::string log = weston.ErrorsSoFar();
    if (std::regex_search(log, match, listening)) display = match[1];
  }
  Display* xwayland = display.empty() ? nullptr : XOpenDisplay(display.c_str());  // starts Xwayland
  if (xwayland) {
    unsigned char before[256], after[256];
    const int buttons = XGetPointerMapping(xwayland, before, sizeof before);
    environment["WAYLAND_DISPLAY"] = "tovik-weston";
    environment["DISPLAY"] = display;
    const Finished tovik = RunProgram({kTovik, "/L"}, environment);
    EXPECT_EQ(tovik.status, 1);
    EXPECT_EQ(tovik.err, "tovik: cannot swap the buttons on this Wayland compositor: only X11 programs "
                         "would follow the X pointer map\n");
    ASSERT_EQ(XGetPointerMapping(xwayland, after, sizeof after), buttons);
    EXPECT_EQ(PointerMap(after, after + buttons), PointerMap(before, before + buttons));
    EXPECT_GE(buttons, 3);
    XCloseDisplay(xwayland);
  }
  const std::vector<pid_t> helpers = ChildrenOf(weston.pid());
  kill(weston.pid(), SIGTERM);
  const Finished weston_ended = weston.Wait();
  for (pid_t helper : helpers) {
    kill(helper, SIGTERM);
    waitpid(helper, nullptr, 0);
  }
  EXPECT_NE(xwayland, nullptr) << "no XWayland on \"" << display << "\"; weston said:\n" << weston_ended.err;
}

}  // namespace
}  // namespace tovik_test
