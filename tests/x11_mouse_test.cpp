// tovik on a real X server (Xvfb): the core pointer map and the devices' own settings.
#include "private_session.h"

namespace tovik_test {
namespace {

// One run of tovik: the core pointer map set beforehand, the arguments passed, and the map
// expected afterwards.
struct X11Case {
  const char* name;
  PointerMap start;
  std::vector<std::string> arguments;
  PointerMap expected;
};

// A failing case is shown by its name alone, which also names the test instance.
void PrintTo(const X11Case& c, std::ostream* os) { *os << c.name; }

// No arguments flips the layout, and /L, /R, -l and chains of them in one argument set it, so rows
// that start and end on the same map show a layout that was kept. Each row's expected map comes
// from a single run. A tab or quotation mark before /R, or a non-ASCII letter after the slash,
// does not read as /R: from kNormal those rows end swapped.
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
};

class TovikX11CaseTest : public TovikLinuxTest, public testing::WithParamInterface<X11Case> {};

TEST_P(TovikX11CaseTest, SetsThePointerMapAndPrintsNothing) {
  const X11Case& c = GetParam();
  // The map is set before each run, so every case starts from its own row's layout whatever the
  // previous case left.
  SetPointerMap(c.start);
  const Finished tovik = RunTovik(c.arguments, X11Session());
  EXPECT_EQ(tovik.status, 0) << tovik.err;
  // A successful run is silent, with nothing written to either stream.
  EXPECT_EQ(tovik.out, "");
  EXPECT_EQ(tovik.err, "");
  EXPECT_EQ(GetPointerMap(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, TovikX11CaseTest, testing::ValuesIn(kX11Cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TovikLinuxTest, WaitsForAHeldButtonToBeReleased) {
  SetPointerMap(kNormal);
  // Button 1 is held before tovik starts, so tovik has to wait instead of changing the map.
  HoldButton(1, true);
  Child tovik({kTovik, "/L"}, X11Session());
  // Half a second in, the map must still be unchanged. The finish time checked below must
  // therefore be at least that long.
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
  // With button 3 held throughout, tovik gives up with exit 1, one line on stderr and the map
  // untouched. It must wait at least 1.5 s and less than 10 s.
  HoldButton(3, true);
  const Finished tovik = RunProgram({kTovik}, X11Session());
  // The button is released only after tovik has ended, so it saw the hold the whole time.
  HoldButton(3, false);
  EXPECT_EQ(tovik.status, 1);
  EXPECT_EQ(tovik.err, "tovik: the pointer map of display \"" + display_ +
                           "\" stayed busy: a mouse button is held down\n");
  EXPECT_GE(tovik.seconds, 1.5);
  EXPECT_LT(tovik.seconds, 10);
  EXPECT_EQ(GetPointerMap(), kNormal);
}

TEST_F(TovikLinuxTest, FailsInOneLineWithoutADisplay) {
  // With no DISPLAY in the environment, the message names both places tovik looks for a display.
  Finished tovik = RunProgram({kTovik, "/L"}, PrivateHomes());
  EXPECT_EQ(tovik.status, 1);
  EXPECT_EQ(tovik.err, "tovik: no display: DISPLAY is not set, and this is no GNOME session\n");

  Environment missing = PrivateHomes();
  missing["DISPLAY"] = ":4321";
  // Makes sure nothing listens on display :4321, so that opening it really fails.
  ASSERT_FALSE(fs::exists("/tmp/.X11-unix/X4321"));
  tovik = RunProgram({kTovik}, missing);
  EXPECT_EQ(tovik.status, 1);
  EXPECT_EQ(tovik.err, "tovik: cannot open display \":4321\"\n");
  EXPECT_EQ(tovik.out, "");
}

TEST_F(TovikLinuxTest, NeverLoadsGioOnX11) {
  Environment environment = X11Session();
  // LD_DEBUG=files makes the dynamic loader log every library it loads, into files named after
  // LD_DEBUG_OUTPUT plus a process ID suffix, which are read back below.
  environment["LD_DEBUG"] = "files";
  environment["LD_DEBUG_OUTPUT"] = (kWorkDir / "ld-debug").string();
  const Finished tovik = RunProgram({kTovik}, environment);
  EXPECT_EQ(tovik.status, 0);
  std::string loaded;
  for (const auto& entry : fs::directory_iterator(kWorkDir)) {
    if (entry.path().filename().string().rfind("ld-debug.", 0) == 0) loaded += ReadFile(entry.path());
  }
  // libc.so must appear, proving the log was written at all, before the absence of GIO and GLib
  // means anything.
  EXPECT_NE(loaded.find("libc.so"), std::string::npos) << "LD_DEBUG wrote nothing";
  EXPECT_EQ(loaded.find("libgio"), std::string::npos);
  EXPECT_EQ(loaded.find("libglib"), std::string::npos);
}

// On desktops that make each device left-handed, tovik sets the core map so that the
// hand feels the layout asked for: /R is right-handed however the desktop is set.
TEST_F(TovikLinuxTest, CountsTheDevicesOwnLeftHandedSetting) {
  struct Case {
    const char* name;
    int mouse, xtest;  // the property on "Xvfb mouse" and on the XTEST pointer; -1: none
    PointerMap start;
    std::vector<std::string> arguments;
    PointerMap expected;
  };
  // Only devices that carry the property count. When all of them have it on, the desktop is
  // left-handed and the core map must be the reverse of the layout asked for; mixed or all-off
  // devices count as right-handed.
  const Case cases[] = {
      {"/R on a left-handed mouse swaps the core map", 1, -1, kNormal, {"/R"}, kSwapped},
      {"/L on a left-handed mouse keeps it", 1, -1, kNormal, {"/L"}, kNormal},
      {"/L on a left-handed mouse under a swapped map", 1, -1, kSwapped, {"/L"}, kNormal},
      {"a flip on a left-handed mouse", 1, -1, kNormal, {}, kSwapped},
      {"a flip back", 1, -1, kSwapped, {}, kNormal},
      {"the property off counts as right-handed", 0, -1, kNormal, {"/L"}, kSwapped},
      {"two left-handed devices", 1, 1, kNormal, {"/R"}, kSwapped},
      {"mixed devices count as right-handed", 1, 0, kNormal, {"/R"}, kNormal},
      {"mixed devices, /L", 0, 1, kNormal, {"/L"}, kSwapped},
  };
  for (const Case& c : cases) {
    SetDeviceLeftHanded("Xvfb mouse", c.mouse);
    SetDeviceLeftHanded("Virtual core XTEST pointer", c.xtest);
    SetPointerMap(c.start);
    const Finished tovik = RunTovik(c.arguments, X11Session());
    EXPECT_EQ(tovik.status, 0) << c.name << ": " << tovik.err;
    EXPECT_EQ(GetPointerMap(), c.expected) << c.name;
  }
  // Both properties are removed afterwards, so later tests see devices without them.
  SetDeviceLeftHanded("Xvfb mouse", -1);
  SetDeviceLeftHanded("Virtual core XTEST pointer", -1);
}

// However many switches the text holds, the X server sees one change, or none when the
// walk ends on the layout it began with.
TEST_F(TovikLinuxTest, TwentyThousandSwitchesMakeOneChange) {
  std::string chain;
  // The chain holds 20,000 switches in one argument and ends on /L.
  for (int i = 0; i < 10000; ++i) chain += "/R/L";
  Display* watcher = XOpenDisplay(display_.c_str());
  ASSERT_NE(watcher, nullptr);

  SetPointerMap(kNormal);
  // The first call clears the count kept so far, so the next call covers only this run.
  CountMappingNotify(watcher);
  Finished tovik = RunProgram({kTovik, chain}, X11Session());
  EXPECT_EQ(tovik.status, 0) << tovik.err;
  EXPECT_EQ(GetPointerMap(), kSwapped);
  // Exactly one MappingNotify: the switches are settled before anything reaches the server.
  EXPECT_EQ(CountMappingNotify(watcher), 1);

  // From swapped, a chain ending on /L asks for the layout already there, so no change and no
  // event follow.
  tovik = RunProgram({kTovik, chain + "/R/L"}, X11Session());  // from swapped to swapped
  EXPECT_EQ(tovik.status, 0) << tovik.err;
  EXPECT_EQ(GetPointerMap(), kSwapped);
  EXPECT_EQ(CountMappingNotify(watcher), 0);
  XCloseDisplay(watcher);
}

// A hotkey pressed many times quickly: 21 flips started at once from the normal layout
// must end swapped, each flip counted.
TEST_F(TovikLinuxTest, FlipsStartedTogetherAllCount) {
  // 21 is odd, so if every flip counts, each trial ends swapped; losing one flip, or any odd
  // number, leaves that trial normal.
  constexpr int kTrials = 20, kStarts = 21;
  int swapped = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    SetPointerMap(kNormal);
    for (const Finished& tovik : StartTogether(kStarts, X11Session())) {
      EXPECT_EQ(tovik.status, 0) << tovik.err;
    }
    if (GetPointerMap() == kSwapped) ++swapped;
  }
  // Every trial must end swapped for the test to pass.
  EXPECT_EQ(swapped, kTrials) << "trials that ended swapped";
}

}  // namespace
}  // namespace tovik_test
