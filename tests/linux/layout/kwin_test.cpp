// tovik in KDE Plasma's Wayland session: a KWin stand-in with devices and the real KWin.
#include <algorithm>
#include <thread>

#include "fixtures/private_session.h"

namespace tovik_test {
namespace {

// A KDE Plasma session on Wayland, on the suite's session bus; the X server stands in
// for XWayland, whose map must stay as it is.
Environment KdeWaylandSession(const Environment& x11) {
  Environment environment = x11;
  environment["XDG_CURRENT_DESKTOP"] = "KDE";
  environment["XDG_SESSION_TYPE"] = "wayland";
  environment["WAYLAND_DISPLAY"] = "wayland-0";
  environment["DBUS_SESSION_BUS_ADDRESS"] = PrivateDesktop::bus;
  return environment;
}

// Device-level behaviour over KWin's D-Bus interface, against a stand-in with KWin's
// interface (tests/fixtures/kwin_stand_in.py): the real KWin here has no input devices.
TEST_F(TovikLinuxTest, KwinChangesEveryPointerDeviceThroughItsDBusInterface) {
  // GDBus answers for an unknown path with UnknownMethod where KWin (Qt) says UnknownObject.
  const std::string device_error = "tovik: KWin offers no input devices \\(/org/kde/KWin/InputDevice\\): "
                                   "GDBus.Error:org.freedesktop.DBus.Error.Unknown.*\n";
  const std::string refused = "tovik: KWin refused the change \\(/org/kde/KWin/InputDevice/event4\\): "
                              "GDBus.Error:org.freedesktop.DBus.Error.Failed: Unable to set property "
                              "org.kde.KWin.InputDevice.leftHanded";
  struct Case {
    const char* name;
    std::string devices, mode;
    std::vector<std::string> arguments;
    std::string sets;  // what the stand-in printed after "ready"
    int status;
    std::string err;  // a pattern for the whole of standard error, one line
  };
  const Case cases[] = {
      {"flip to left-handed", "event3:1:1:0,event4:1:1:0,event5:0:0:0", "", {},
       "set event3 true\nset event4 true\n", 0, ""},
      {"flip to right-handed", "event3:1:1:1,event4:1:1:1", "", {}, "set event3 false\nset event4 false\n", 0, ""},
      {"a mixed state reads right-handed", "event3:1:1:1,event4:1:1:0", "", {},
       "set event3 true\nset event4 true\n", 0, ""},
      {"/R when right-handed changes nothing", "event3:1:1:0", "", {"/R"}, "", 0, ""},
      {"/R from a mixed state makes every device right-handed", "event3:1:1:1,event4:1:1:0", "", {"/R"},
       "set event3 false\nset event4 false\n", 0, ""},
      {"a chain makes one change", "event3:1:1:0", "", {"/R/L/R/L/R/L"}, "set event3 true\n", 0, ""},
      {"a pointer that cannot be left-handed", "event3:1:0:0,event5:0:0:0", "", {"/L"}, "", 1,
       "tovik: KWin has no mouse or touchpad that can be made left-handed\n"},
      // KWin may have taken a value it does not report: it is set back all the same.
      {"a change KWin does not keep", "event3:1:1:0", "forgetful", {"/L"}, "set event3 true\nset event3 false\n",
       1, "tovik: KWin did not keep leftHanded on /org/kde/KWin/InputDevice/event3\n"},
      {"no input devices on the bus", "", "no-devices", {"/L"}, "", 1, device_error},
      // All or nothing: a failure on the second device puts the first back.
      {"a failure part-way puts back what was changed", "event3:1:1:0,event4:1:1:0", "fail-on:event4", {},
       "set event3 true\nset event4 true\nset event3 false\nset event4 false\n", 1,
       refused + "; the devices changed before it were put back\n"},
      {"devices set differently get their own values back", "event3:1:1:1,event4:1:1:0,event6:1:1:0",
       "fail-on:event4", {}, "set event3 true\nset event4 true\nset event3 true\nset event4 false\n", 1,
       refused + "; the devices changed before it were put back\n"},
      {"putting back fails too", "event3:1:1:0,event4:1:1:0", "fail-after-first", {},
       "set event3 true\nset event4 true\nset event3 false\nset event4 false\n", 1,
       refused + "; the devices changed before it could not all be put back\n"},
      // Names that no object path can hold are skipped, never a crash.
      {"names that cannot be object paths", "event 1:1:1:0,:1:1:0,event3:1:1:0", "", {"/L"}, "set event3 true\n",
       0, ""},
      {"only such names", "event 1:1:1:0,:1:1:0", "", {"/L"}, "", 1,
       "tovik: KWin has no mouse or touchpad that can be made left-handed\n"},
  };
  SetPointerMap(kNormal);
  for (const Case& c : cases) {
    Child kwin({"/usr/bin/python3", kKwinStandIn, c.devices, c.mode}, KdeWaylandSession(X11Session()));
    ASSERT_TRUE(WaitForLine(kwin, "ready")) << c.name << ": the stand-in did not start";
    const Finished tovik = RunTovik(c.arguments, KdeWaylandSession(X11Session()));
    const Finished stand_in = kwin.Stop();
    EXPECT_EQ(tovik.status, c.status) << c.name;
    EXPECT_TRUE(FullMatch(tovik.err, c.err)) << c.name << ": " << tovik.err;
    if (c.status != 0) {
      EXPECT_EQ(std::count(tovik.err.begin(), tovik.err.end(), '\n'), 1) << c.name << ": " << tovik.err;
    }
    EXPECT_EQ(stand_in.out, "ready\n" + c.sets) << c.name << "\n" << stand_in.err;
    EXPECT_EQ(GetPointerMap(), kNormal) << c.name;
  }
}

// A bus that accepts and never answers, and a KWin that answers each call within its own
// time but too slowly in all: one deadline holds for the whole start.
TEST_F(TovikLinuxTest, KwinOrABusThatStallsGetsOneLineWithinTheDeadline) {
  const StallingPeer bus((kRuntimeDir / "stalled-bus").string());
  Environment environment = KdeWaylandSession(X11Session());
  environment["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + bus.address();
  Finished tovik = RunProgram({kTovik, "/L"}, environment);
  EXPECT_EQ(tovik.status, 1);
  EXPECT_EQ(tovik.err, "tovik: the D-Bus session bus at unix:path=" + bus.address() +
                           " did not answer within 5 seconds\n");
  EXPECT_LT(tovik.seconds, 7);

  std::string devices;  // eight devices, a second each
  for (int i = 0; i < 8; ++i) devices += (i ? ",event" : "event") + std::to_string(i) + ":1:1:0";
  Child kwin({"/usr/bin/python3", kKwinStandIn, devices, "slow"}, KdeWaylandSession(X11Session()));
  ASSERT_TRUE(WaitForLine(kwin, "ready"));
  tovik = RunProgram({kTovik, "/L"}, KdeWaylandSession(X11Session()));
  const Finished stand_in = kwin.Stop();
  EXPECT_EQ(tovik.status, 1);
  EXPECT_EQ(tovik.err, "tovik: KWin did not answer within 5 seconds\n");
  EXPECT_LT(tovik.seconds, 7);
  EXPECT_EQ(stand_in.out, "ready\n") << "a device was changed";
}

// A termination signal while KWin changes the second of two devices: where KWin answers,
// tovik puts back both, says so, and the signal ends it; where KWin stalls, the deadline
// ends it by the signal, its line naming the device changed and the one that may be.
TEST_F(TovikLinuxTest, KwinPutsBackWhatItChangedWhenStopped) {
  const std::string paths = "/org/kde/KWin/InputDevice/";
  struct Case {
    const char* mode;
    std::string err, sets;  // tovik's line, and the changes the stand-in was asked for
  };
  const Case kCases[] = {
      {"slow-second", "tovik: stopped by SIGTERM; the devices changed before it were put back\n",
       "set event3 true\nset event4 true\nset event3 false\nset event4 false\n"},
      {"stall-after-first",
       "tovik: stopped by SIGTERM; KWin did not answer within 5 seconds; left-handed use was changed on " + paths +
           "event3 and may be on " + paths + "event4\n",
       "set event3 true\nset event4 true\n"},
  };
  SetPointerMap(kNormal);
  for (const auto& c : kCases) {
    Child kwin({"/usr/bin/python3", kKwinStandIn, "event3:1:1:0,event4:1:1:0", c.mode}, KdeWaylandSession(X11Session()));
    ASSERT_TRUE(WaitForLine(kwin, "ready")) << c.mode << ": the stand-in did not start";
    const Finished stopped = RunTovikStoppedWhen(kwin, "set event4 true", {"/L"}, KdeWaylandSession(X11Session()));
    const Finished stand_in = kwin.Stop();
    EXPECT_EQ(stopped.status, -1) << c.mode << ": not ended by the signal";
    EXPECT_EQ(stopped.err, c.err) << c.mode;
    EXPECT_LT(stopped.seconds, 7) << c.mode;
    EXPECT_EQ(stand_in.out, "ready\n" + c.sets) << c.mode;
    EXPECT_EQ(GetPointerMap(), kNormal) << c.mode;
  }
}

TEST_F(TovikLinuxTest, KdeOnWaylandWithoutKwinFailsInOneLine) {
  const Finished tovik = RunProgram({kTovik, "/L"}, KdeWaylandSession(X11Session()));
  EXPECT_EQ(tovik.status, 1);
  EXPECT_EQ(tovik.err.rfind("tovik: KWin is not on the session bus: ", 0), 0u) << tovik.err;
  EXPECT_EQ(std::count(tovik.err.begin(), tovik.err.end(), '\n'), 1) << tovik.err;
}

// The real KWin 5.27, `kwin_wayland --virtual`, on a session bus of its own. Started from
// its installed path it fails here (its file capabilities are refused), so it runs from
// a copy of the same name. Without libinput it offers no input devices: tovik must find
// KWin and say so, not succeed.
TEST_F(TovikLinuxTest, RealKwinWithoutInputDevicesIsRefused) {
  const fs::path folder = kWorkDir / "kwin", runtime = kRuntimeDir / "kwin";
  fs::create_directories(folder);
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  fs::copy_file("/usr/bin/kwin_wayland", folder / "kwin_wayland", fs::copy_options::overwrite_existing);
  Environment environment = PrivateHomes();
  environment["XDG_RUNTIME_DIR"] = runtime.string();
  pid_t bus_daemon = -1;
  const std::string bus = StartDaemon(
      {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=FD"}, environment, &bus_daemon);
  ASSERT_FALSE(bus.empty());
  environment["DBUS_SESSION_BUS_ADDRESS"] = bus;
  Child kwin({(folder / "kwin_wayland").string(), "--virtual", "--socket", "tovik-test"}, environment);

  environment["XDG_CURRENT_DESKTOP"] = "KDE";
  environment["XDG_SESSION_TYPE"] = "wayland";
  environment["WAYLAND_DISPLAY"] = "tovik-test";
  Finished tovik;
  for (int tries = 0; tries < 100; ++tries) {  // until KWin owns its name on the bus
    tovik = RunProgram({kTovik, "/L"}, environment);
    if (tovik.err.find("KWin is not on the session bus") == std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const Finished kwin_ended = kwin.Stop();
  kill(bus_daemon, SIGTERM);
  waitpid(bus_daemon, nullptr, 0);

  EXPECT_EQ(tovik.status, 1);
  EXPECT_EQ(tovik.err,
            "tovik: KWin offers no input devices (/org/kde/KWin/InputDevice): "
            "GDBus.Error:org.freedesktop.DBus.Error.UnknownObject: No such object path "
            "'/org/kde/KWin/InputDevice'\n")
      << "KWin said:\n" << kwin_ended.err;
}

}  // namespace
}  // namespace tovik_test
