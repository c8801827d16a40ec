// tovik in an Xfce session: xfconf's pointer settings, through the real xfconfd (which the
// private bus starts), with the real xfsettingsd applying them to "Xvfb mouse".
#include "fixtures/private_session.h"

namespace tovik_test {
namespace {

constexpr char kProperty[] = "/Xvfb_mouse/RightHanded";  // "Xvfb mouse", as xfconf names it

Environment XfceSession() { return DesktopSession("XFCE"); }

// The mouse's setting as xfconf-query prints it: "true\n", "false\n", or "" where unset.
std::string RightHanded() { return RunProgram({"xfconf-query", "-c", "pointers", "-p", kProperty}, XfceSession()).out; }

void SetRightHanded(bool value) {
  const Finished set = RunProgram(
      {"xfconf-query", "-c", "pointers", "-p", kProperty, "-n", "-t", "bool", "-s", value ? "true" : "false"},
      XfceSession());
  EXPECT_EQ(set.status, 0) << set.err;
}

void ResetRightHanded() { RunProgram({"xfconf-query", "-c", "pointers", "-p", kProperty, "-r"}, XfceSession()); }

// Without xfsettingsd the setting is saved all the same, and applied when it runs; the X
// pointer map is not touched either way.
TEST_F(TovikLinuxTest, XfconfKeepsTheSettingOfEachDevice) {
  struct Case {
    const char* name;
    std::optional<bool> start;  // the mouse's RightHanded, or unset
    PointerMap mouse;           // its own button map
    std::vector<std::string> arguments;
    std::string expected;
  };
  // xfsettingsd leaves a device without the setting as it is: such a device counts as it is.
  const Case cases[] = {
      {"unset, a right-handed mouse: a flip", std::nullopt, kDeviceNormal, {}, "false\n"},
      {"a flip back", false, kDeviceNormal, {}, "true\n"},
      {"/L", true, kDeviceNormal, {"/L"}, "false\n"},
      {"/R", false, kDeviceNormal, {"-r"}, "true\n"},
      {"/R when unset and right-handed writes nothing", std::nullopt, kDeviceNormal, {"/R"}, ""},
      {"unset, a left-handed mouse: a flip", std::nullopt, kDeviceSwapped, {}, "true\n"},
      {"/L when unset and left-handed writes nothing", std::nullopt, kDeviceSwapped, {"/L"}, ""},
  };
  Display* display = PrivateDesktop::connection;
  const int mouse = PointerDevice(display, "Xvfb mouse");
  SetPointerMap(kNormal);
  for (const Case& c : cases) {
    if (c.start) SetRightHanded(*c.start);
    else ResetRightHanded();
    SetDeviceMap(display, mouse, c.mouse);
    const Finished tovik = RunTovik(c.arguments, XfceSession());
    EXPECT_EQ(tovik.status, 0) << c.name << ": " << tovik.err;
    EXPECT_EQ(tovik.err, "") << c.name;
    EXPECT_EQ(RightHanded(), c.expected) << c.name;
    EXPECT_EQ(GetPointerMap(), kNormal) << c.name;
    EXPECT_TRUE(MouseMapBecomes(c.mouse, 0)) << c.name << ": a device changed without xfsettingsd";
  }
  ResetRightHanded();
  SetDeviceMap(display, mouse, kDeviceNormal);
}

// The real xfsettingsd applies the setting to "Xvfb mouse" (its own button map, as the
// suite's X server has never heard of the libinput property), and never touches the core
// map: the hand feels what tovik asked for, with no double swap.
TEST_F(TovikLinuxTest, XfsettingsdMakesTheMouseFeelIt) {
  SetRightHanded(true);
  SetPointerMap(kNormal);
  Child daemon({"xfsettingsd", "-D"}, XfceSession());
  bool ready = false;
  for (int tries = 0; !ready && tries < 15; ++tries) {
    SetRightHanded(false);
    ready = MouseMapBecomes(kDeviceSwapped, 1);
  }
  SetRightHanded(true);
  ready = ready && MouseMapBecomes(kDeviceNormal, 2);
  if (ready) {
    struct Case {
      std::vector<std::string> arguments;
      const char* right_handed;
      PointerMap mouse;
    };
    const Case cases[] = {
        {{}, "false\n", kDeviceSwapped},
        {{"/R"}, "true\n", kDeviceNormal},
        {{"/L"}, "false\n", kDeviceSwapped},
    };
    for (const Case& c : cases) {
      const Finished tovik = RunTovik(c.arguments, XfceSession());
      EXPECT_EQ(tovik.status, 0) << tovik.err;
      EXPECT_EQ(RightHanded(), c.right_handed);
      EXPECT_TRUE(MouseMapBecomes(c.mouse, 2)) << c.right_handed;
      EXPECT_EQ(GetPointerMap(), kNormal);
    }
  }
  const Finished daemon_ended = daemon.Stop();
  EXPECT_TRUE(ready) << "xfsettingsd never applied the setting:\n" << daemon_ended.err;
  if (ready) {
    // Already left-handed: /L writes nothing (xfconf-query -m prints each change; a
    // property of the test's own fences it). The daemon, which may write settings of its
    // own, is stopped first.
    ChangeMonitor monitor(
        {"xfconf-query", "-c", "pointers", "-m"}, XfceSession(),
        [](int n) {
          const std::string property = "/tovik-test/marker-" + std::to_string(n);
          RunProgram({"xfconf-query", "-c", "pointers", "-p", property, "-n", "-t", "int", "-s", "1"}, XfceSession());
          return "set: " + property;
        },
        "/tovik-test/");
    const Finished tovik = RunTovik({"/L"}, XfceSession());
    EXPECT_EQ(tovik.status, 0) << tovik.err;
    EXPECT_EQ(monitor.Stop().find("set:"), std::string::npos);
    RunProgram({"xfconf-query", "-c", "pointers", "-p", "/tovik-test", "-r", "-R"}, XfceSession());
  }
  ResetRightHanded();
  SetDeviceMap(PrivateDesktop::connection, PointerDevice(PrivateDesktop::connection, "Xvfb mouse"), kDeviceNormal);
}

// A bus that accepts and never answers: one line within the deadline.
TEST_F(TovikLinuxTest, XfconfOnABusThatStallsGetsOneLineWithinTheDeadline) {
  const StallingPeer bus((kRuntimeDir / "stalled-bus").string());
  Environment environment = XfceSession();
  environment["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + bus.address();
  const Finished tovik = RunTovik({"/L"}, environment);
  EXPECT_EQ(tovik.status, 1);
  EXPECT_EQ(tovik.err, "tovik: the D-Bus session bus at unix:path=" + bus.address() +
                           " did not answer within 5 seconds\n");
  EXPECT_LT(tovik.seconds, 7);
}

TEST_F(TovikLinuxTest, XfceWithoutADisplayFailsInOneLine) {
  Environment environment = XfceSession();
  environment["DISPLAY"] = std::nullopt;
  const Finished tovik = RunTovik({"/L"}, environment);
  EXPECT_EQ(tovik.status, 1);
  EXPECT_EQ(tovik.err, "tovik: no display: DISPLAY is not set, and this is no GNOME session\n");
}

}  // namespace
}  // namespace tovik_test
