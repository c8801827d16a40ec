// tovik on a real X server (Xvfb): the core pointer map and the devices' own settings.
#include <thread>

#include "fixtures/private_session.h"

namespace tovik_test {
namespace {

struct X11Case {
  const char* name;
  PointerMap start;
  std::vector<std::string> arguments;
  PointerMap expected;
};

void PrintTo(const X11Case& c, std::ostream* os) { *os << c.name; }

const X11Case kX11Cases[] = {
    {"FlipToSwapped", kNormal, {}, kSwapped},
    {"FlipToNormal", kSwapped, {}, kNormal},
    {"SlashL", kNormal, {"/L"}, kSwapped},
    {"SlashRFromSwapped", kSwapped, {"/R"}, kNormal},
    {"SlashRFromNormal", kNormal, {"/R"}, kNormal},
    {"LowerDashL", kSwapped, {"-l"}, kSwapped},
    {"ChainInOneArgument", kNormal, {"-L-R-L"}, kSwapped},
    {"ChainEndingNormal", kSwapped, {"/l/r"}, kNormal},
    {"SwitchesAsTwoArgumentsAreSpaceSeparated", kNormal, {"/R", "/L"}, kNormal},
    {"EmptyArgumentBeforeSwitch", kNormal, {"", "/R"}, kNormal},
    {"TabBeforeSwitch", kNormal, {"\t/R"}, kSwapped},
    {"QuotedSwitch", kNormal, {"\"/R\""}, kSwapped},
    {"LetterBehindSwitch", kNormal, {"/RL"}, kNormal},
    {"NonAsciiLetter", kNormal, {"/\xC5\x81"}, kSwapped},  // "/Ł"
    {"NaturalScrollingAndSideButtonsKept", kCustomNormal, {}, kCustomSwapped},
    {"NaturalScrollingAndSideButtonsKeptBack", kCustomSwapped, {"/L/R"}, kCustomNormal},
    // The user's own map: middle button on physical 1. 2 < 3, so it counts as normal.
    {"UserMappedButtonsExchangedOnly", {2, 1, 3, 4, 5, 6, 7, 8, 9, 10}, {"/L"},
     {3, 1, 2, 4, 5, 6, 7, 8, 9, 10}},
    // A disabled button (0) is no button number: with button 3 disabled the left one is
    // still primary, and with button 1 disabled the right one is.
    {"DisabledThirdButtonIsRightHanded", {1, 2, 0, 4, 5, 6, 7, 8, 9, 10}, {"/R"}, {1, 2, 0, 4, 5, 6, 7, 8, 9, 10}},
    {"DisabledFirstButtonIsLeftHanded", {0, 2, 1, 4, 5, 6, 7, 8, 9, 10}, {"/R"}, {1, 2, 0, 4, 5, 6, 7, 8, 9, 10}},
    {"DisabledThirdButtonFlips", {1, 2, 0, 4, 5, 6, 7, 8, 9, 10}, {}, {0, 2, 1, 4, 5, 6, 7, 8, 9, 10}},
};

class TovikX11CaseTest : public TovikLinuxTest, public testing::WithParamInterface<X11Case> {};

TEST_P(TovikX11CaseTest, SetsThePointerMapAndPrintsNothing) {
  const X11Case& c = GetParam();
  SetPointerMap(c.start);
  const Finished tovik = RunTovik(c.arguments, X11Session());
  EXPECT_EQ(tovik.status, 0) << tovik.err;
  EXPECT_EQ(tovik.out, "");
  EXPECT_EQ(tovik.err, "");
  EXPECT_EQ(GetPointerMap(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, TovikX11CaseTest, testing::ValuesIn(kX11Cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TovikLinuxTest, WaitsForAHeldButtonToBeReleased) {
  SetPointerMap(kNormal);
  HoldButton(1, true);
  Child tovik({kTovik, "/L"}, X11Session());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(GetPointerMap(), kNormal) << "changed while the button was held";
  HoldButton(1, false);
  const Finished finished = tovik.Wait();
  EXPECT_EQ(finished.status, 0) << finished.err;
  EXPECT_EQ(finished.err, "");
  EXPECT_GE(finished.seconds, 0.5);
  EXPECT_EQ(GetPointerMap(), kSwapped);
}

TEST_F(TovikLinuxTest, GivesUpOnAButtonHeldDownForGood) {
  SetPointerMap(kNormal);
  HoldButton(3, true);
  const Finished tovik = RunProgram({kTovik}, X11Session());
  HoldButton(3, false);
  EXPECT_EQ(tovik.status, 1);
  EXPECT_EQ(tovik.err, "tovik: the pointer map of display \"" + display_ +
                           "\" stayed busy: a mouse button is held down\n");
  EXPECT_GE(tovik.seconds, 1.5);
  EXPECT_LT(tovik.seconds, 10);
  EXPECT_EQ(GetPointerMap(), kNormal);
}

TEST_F(TovikLinuxTest, FailsInOneLineWithoutADisplay) {
  Finished tovik = RunProgram({kTovik, "/L"}, PrivateHomes());
  EXPECT_EQ(tovik.status, 1);
  EXPECT_EQ(tovik.err, "tovik: no display: DISPLAY is not set, and this is no GNOME session\n");

  Environment missing = PrivateHomes();
  missing["DISPLAY"] = ":4321";
  ASSERT_FALSE(fs::exists("/tmp/.X11-unix/X4321"));
  tovik = RunProgram({kTovik}, missing);
  EXPECT_EQ(tovik.status, 1);
  EXPECT_EQ(tovik.err, "tovik: cannot open display \":4321\"\n");
  EXPECT_EQ(tovik.out, "");
}

TEST_F(TovikLinuxTest, NeverLoadsGioOnX11) {
  Environment environment = X11Session();
  environment["LD_DEBUG"] = "files";
  environment["LD_DEBUG_OUTPUT"] = (kWorkDir / "ld-debug").string();
  const Finished tovik = RunProgram({kTovik}, environment);
  EXPECT_EQ(tovik.status, 0);
  std::string loaded;
  for (const auto& entry : fs::directory_iterator(kWorkDir)) {
    if (entry.path().filename().string().rfind("ld-debug.", 0) == 0) loaded += ReadFile(entry.path());
  }
  EXPECT_NE(loaded.find("libc.so"), std::string::npos) << "LD_DEBUG wrote nothing";
  EXPECT_EQ(loaded.find("libgio"), std::string::npos);
  EXPECT_EQ(loaded.find("libglib"), std::string::npos);
}

// Where the desktop makes its one mouse left-handed, by the libinput property or by the
// mouse's own button map, tovik sets the core map so that the hand feels the layout
// asked for; XTEST's device, which programs use to fake input, is nobody's hand.
TEST_F(TovikLinuxTest, CountsTheMousesOwnSwap) {
  struct Case {
    const char* name;
    int property, xtest;  // the property on "Xvfb mouse" and on the XTEST pointer; -1: none
    PointerMap mouse_map, start;
    std::vector<std::string> arguments;
    PointerMap expected;
  };
  const Case cases[] = {
      {"/R on a left-handed mouse swaps the core map", 1, -1, kDeviceNormal, kNormal, {"/R"}, kSwapped},
      {"/L on a left-handed mouse keeps it", 1, -1, kDeviceNormal, kNormal, {"/L"}, kNormal},
      {"/L on a left-handed mouse under a swapped map", 1, -1, kDeviceNormal, kSwapped, {"/L"}, kNormal},
      {"a flip on a left-handed mouse", 1, -1, kDeviceNormal, kNormal, {}, kSwapped},
      {"a flip back", 1, -1, kDeviceNormal, kSwapped, {}, kNormal},
      {"the property off counts as right-handed", 0, -1, kDeviceNormal, kNormal, {"/L"}, kSwapped},
      {"an XTEST device's property is nobody's hand", -1, 1, kDeviceNormal, kNormal, {"/R"}, kNormal},
      {"the same under a flip", 0, 1, kDeviceNormal, kNormal, {}, kSwapped},
      // A mouse made left-handed through its own button map, as a desktop's daemon does
      // for drivers without the property.
      {"/L on a mouse with its own map swapped keeps the core map", -1, -1, kDeviceSwapped, kNormal, {"/L"},
       kNormal},
      {"/R on it swaps the core map", -1, -1, kDeviceSwapped, kNormal, {"/R"}, kSwapped},
      {"the property and the map together cancel out", 1, -1, kDeviceSwapped, kNormal, {"/L"}, kSwapped},
  };
  Display* display = PrivateDesktop::connection;
  const int mouse = PointerDevice(display, "Xvfb mouse");
  const int xtest = PointerDevice(display, "Virtual core XTEST pointer");
  for (const Case& c : cases) {
    SetDeviceLeftHanded(display, mouse, c.property);
    SetDeviceLeftHanded(display, xtest, c.xtest);
    SetDeviceMap(display, mouse, c.mouse_map);
    SetPointerMap(c.start);
    const Finished tovik = RunTovik(c.arguments, X11Session());
    EXPECT_EQ(tovik.status, 0) << c.name << ": " << tovik.err;
    EXPECT_EQ(GetPointerMap(), c.expected) << c.name;
    EXPECT_EQ(DeviceLeftHanded(display, mouse), c.property) << c.name;
    EXPECT_EQ(GetDeviceMap(display, mouse), c.mouse_map) << c.name;
  }
  SetDeviceLeftHanded(display, mouse, -1);
  SetDeviceLeftHanded(display, xtest, -1);
  SetDeviceMap(display, mouse, kDeviceNormal);
}

// An X server with several real pointer devices: weston, on the suite's X server, with its
// XWayland, which has a device for each kind of pointer input weston offers
// ("xwayland-pointer:N" and "xwayland-relative-pointer:N", and one for gestures without
// buttons). Where the devices are set differently, no core map can make them all feel
// one layout: tovik gives each device that feels the other one its own swap.
TEST_F(TovikLinuxTest, EveryRealDeviceFeelsTheLayoutAskedFor) {
  const Weston weston("tovik-x11", "x11-backend.so", X11Session());
  const std::string& xwayland_display = weston.xwayland_display();
  Display* display = xwayland_display.empty() ? nullptr : XOpenDisplay(xwayland_display.c_str());
  int mouse = -1, relative = -1;
  for (int tries = 0; display && (mouse < 0 || relative < 0) && tries < 100; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    mouse = FindPointerDevice(display, "xwayland-pointer:");
    relative = FindPointerDevice(display, "xwayland-relative-pointer:");
  }
  if (mouse >= 0 && relative >= 0) {
    struct Case {
      const char* name;
      int mouse, relative;  // their libinput property: 0, 1, or -1 for none
      PointerMap relative_map;
      bool core_swapped;
      std::vector<std::string> arguments;
      int mouse_after, relative_after;
      PointerMap relative_map_after;
      bool core_swapped_after;
    };
    const Case cases[] = {
        {"mixed, /L makes the right-handed one left-handed", 1, 0, kDeviceNormal, false, {"/L"}, 1, 1,
         kDeviceNormal, false},
        {"mixed, /R makes the left-handed one right-handed", 1, 0, kDeviceNormal, false, {"/R"}, 0, 0,
         kDeviceNormal, false},
        {"mixed reads right-handed: a flip makes both left-handed", 0, 1, kDeviceNormal, false, {}, 1, 1,
         kDeviceNormal, false},
        {"mixed under a swapped core map, /L", 0, 1, kDeviceNormal, true, {"/L"}, 0, 0, kDeviceNormal, true},
        {"one by its property, one by its own map", 1, -1, kDeviceNormal, false, {"/L"}, 1, -1, kDeviceSwapped,
         false},
        {"both left-handed: /R swaps the core map alone", 1, 1, kDeviceNormal, false, {"/R"}, 1, 1, kDeviceNormal,
         true},
    };
    Environment session = X11Session();
    session["DISPLAY"] = xwayland_display;
    for (const Case& c : cases) {
      SetDeviceLeftHanded(display, mouse, c.mouse);
      SetDeviceLeftHanded(display, relative, c.relative);
      SetDeviceMap(display, relative, c.relative_map);
      unsigned char core[256];
      const int buttons = XGetPointerMapping(display, core, sizeof core);
      ASSERT_GE(buttons, 3);
      core[0] = c.core_swapped ? 3 : 1;
      core[2] = c.core_swapped ? 1 : 3;
      ASSERT_EQ(XSetPointerMapping(display, core, buttons), MappingSuccess);
      const Finished tovik = RunTovik(c.arguments, session);
      EXPECT_EQ(tovik.status, 0) << c.name << ": " << tovik.err;
      EXPECT_EQ(DeviceLeftHanded(display, mouse), c.mouse_after) << c.name;
      EXPECT_EQ(DeviceLeftHanded(display, relative), c.relative_after) << c.name;
      EXPECT_EQ(GetDeviceMap(display, relative), c.relative_map_after) << c.name;
      EXPECT_EQ(GetDeviceMap(display, mouse), kDeviceNormal) << c.name;
      XGetPointerMapping(display, core, sizeof core);
      EXPECT_EQ(core[0] == 3 && core[2] == 1, c.core_swapped_after) << c.name;
    }
  }
  if (display) XCloseDisplay(display);
  EXPECT_TRUE(mouse >= 0 && relative >= 0) << "no XWayland devices on \"" << xwayland_display
                                           << "\"; weston said:\n" << weston.Log();
}

// An X server that accepts the connection and never answers holds tovik no longer than
// its deadline.
TEST_F(TovikLinuxTest, AnXServerThatStallsGetsOneLineWithinTheDeadline) {
  const StallingPeer server;  // on TCP: DISPLAY=127.0.0.1:N
  Environment environment = X11Session();
  environment["DISPLAY"] = "127.0.0.1" + server.address();
  const Finished tovik = RunTovik({"/L"}, environment);
  EXPECT_EQ(tovik.status, 1);
  EXPECT_EQ(tovik.err, "tovik: the X server at display \"127.0.0.1" + server.address() +
                           "\" did not answer within 5 seconds\n");
  EXPECT_LT(tovik.seconds, 7);
}

// The core map cannot be read as either layout where buttons 1 and 3 are both disabled.
TEST_F(TovikLinuxTest, RefusesACoreMapWithoutALeftOrRight) {
  const PointerMap map = {0, 2, 0, 4, 5, 6, 7, 8, 9, 10};
  SetPointerMap(map);
  const Finished tovik = RunTovik({"/L"}, X11Session());
  EXPECT_EQ(tovik.status, 1);
  EXPECT_EQ(tovik.err, "tovik: the pointer map of display \"" + display_ +
                           "\" gives buttons 1 and 3 alike (0 and 0): it cannot be swapped\n");
  EXPECT_EQ(GetPointerMap(), map);
  SetPointerMap(kNormal);
}

// However many switches the text holds, the X server sees one change, or none when the
// walk ends on the layout it began with.
TEST_F(TovikLinuxTest, TwentyThousandSwitchesMakeOneChange) {
  std::string chain;
  for (int i = 0; i < 10000; ++i) chain += "/R/L";
  Display* watcher = XOpenDisplay(display_.c_str());
  ASSERT_NE(watcher, nullptr);

  SetPointerMap(kNormal);
  CountMappingNotify(watcher);
  Finished tovik = RunProgram({kTovik, chain}, X11Session());
  EXPECT_EQ(tovik.status, 0) << tovik.err;
  EXPECT_EQ(GetPointerMap(), kSwapped);
  EXPECT_EQ(CountMappingNotify(watcher), 1);

  tovik = RunProgram({kTovik, chain + "/R/L"}, X11Session());  // from swapped to swapped
  EXPECT_EQ(tovik.status, 0) << tovik.err;
  EXPECT_EQ(GetPointerMap(), kSwapped);
  EXPECT_EQ(CountMappingNotify(watcher), 0);
  XCloseDisplay(watcher);
}

// A hotkey pressed many times quickly: 21 flips started at once from the normal layout
// must end swapped, each flip counted.
TEST_F(TovikLinuxTest, FlipsStartedTogetherAllCount) {
  constexpr int kTrials = 20, kStarts = 21;
  int swapped = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    SetPointerMap(kNormal);
    for (const Finished& tovik : StartTogether(kStarts, X11Session())) {
      EXPECT_EQ(tovik.status, 0) << tovik.err;
    }
    if (GetPointerMap() == kSwapped) ++swapped;
  }
  EXPECT_EQ(swapped, kTrials) << "trials that ended swapped";
}

}  // namespace
}  // namespace tovik_test
