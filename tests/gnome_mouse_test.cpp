// tovik in a GNOME session, against a real dconf behind a private session bus.
#include "private_session.h"

namespace tovik_test {
namespace {

struct GnomeCase {
  const char* name;
  bool start;
  std::vector<std::string> arguments;
  const char* expected;
};

void PrintTo(const GnomeCase& c, std::ostream* os) { *os << c.name; }

class TovikGnomeCaseTest : public TovikLinuxTest, public testing::WithParamInterface<GnomeCase> {};

const GnomeCase kGnomeCases[] = {
    {"FlipToLeftHanded", false, {}, "true\n"},
    {"FlipToRightHanded", true, {}, "false\n"},
    {"SlashRFromRightHanded", false, {"/R"}, "false\n"},
    {"LowerDashLFromLeftHanded", true, {"-l"}, "true\n"},
    {"Chain", false, {"/L/R/L"}, "true\n"},
    {"SpaceEndsSwitches", false, {"/R", "/L"}, "false\n"},
};

TEST_P(TovikGnomeCaseTest, SetsGnomesSettingAndLeavesThePointerMapAlone) {
  const GnomeCase& c = GetParam();
  SetLeftHanded(c.start);
  SetPointerMap(kCustomNormal);
  const Finished tovik = RunTovik(c.arguments, GnomeSession());
  EXPECT_EQ(tovik.status, 0) << tovik.err;
  EXPECT_EQ(tovik.out, "");
  EXPECT_EQ(tovik.err, "");
  EXPECT_EQ(LeftHanded(), c.expected);
  EXPECT_EQ(GetPointerMap(), kCustomNormal);
  EXPECT_TRUE(fs::exists(kWorkDir / "config/dconf/user")) << "dconf wrote outside the build tree";
}

INSTANTIATE_TEST_SUITE_P(Cases, TovikGnomeCaseTest, testing::ValuesIn(kGnomeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TovikLinuxTest, GnomeWithoutASessionBusFailsInsteadOfLosingTheChange) {
  SetLeftHanded(false);
  Environment environment = GnomeSession();
  environment["DBUS_SESSION_BUS_ADDRESS"] = std::nullopt;
  environment["DISPLAY"] = std::nullopt;  // or GLib would try to start a bus for it
  const Finished tovik = RunProgram({kTovik, "/L"}, environment);
  EXPECT_EQ(tovik.status, 1);
  EXPECT_EQ(tovik.err.rfind("tovik: no D-Bus session bus to reach GNOME's settings: ", 0), 0u)
      << tovik.err;
  EXPECT_EQ(std::count(tovik.err.begin(), tovik.err.end(), '\n'), 1) << tovik.err;
  EXPECT_EQ(LeftHanded(), "false\n");
}

TEST_F(TovikLinuxTest, GnomeWithABusButNoSettingsStoreFails) {
  // Debian's session bus without its service directories: it can start no dconf, so
  // dconf's write goes nowhere.
  std::string settings = ReadFile("/usr/share/dbus-1/session.conf");
  const std::string services = "<standard_session_servicedirs />";
  ASSERT_NE(settings.find(services), std::string::npos);
  settings.erase(settings.find(services), services.size());
  const fs::path config = kWorkDir / "bus-without-services.conf";
  std::ofstream(config) << settings;
  pid_t daemon = -1;
  const std::string bus = StartDaemon(
      {"dbus-daemon", "--config-file=" + config.string(), "--nofork", "--nopidfile",
       "--print-address=FD"},
      PrivateHomes(), &daemon);
  ASSERT_FALSE(bus.empty());
  SetLeftHanded(false);
  Environment environment = GnomeSession();
  environment["DBUS_SESSION_BUS_ADDRESS"] = bus;
  const Finished tovik = RunProgram({kTovik, "/L"}, environment);
  kill(daemon, SIGTERM);
  waitpid(daemon, nullptr, 0);

  EXPECT_EQ(tovik.status, 1);
  // dconf warns from its own thread, before tovik's line and again while the process
  // ends, so the lines come in either order: tovik's once, and nothing but GLib's besides.
  const std::string own = "tovik: the settings store did not keep " + std::string(kSchema) +
                          " left-handed";
  int own_lines = 0;
  std::istringstream lines(tovik.err);
  for (std::string line; std::getline(lines, line);) {
    if (line == own) {
      ++own_lines;
    } else {
      EXPECT_TRUE(line.empty() || line.rfind("(process:", 0) == 0) << line;
    }
  }
  EXPECT_EQ(own_lines, 1) << tovik.err;
  EXPECT_EQ(LeftHanded(), "false\n");
}

TEST_F(TovikLinuxTest, GnomeWithoutTheSchemaFailsInOneLine) {
  Environment environment = GnomeSession();
  environment["XDG_DATA_DIRS"] = (kWorkDir / "empty").string();
  const Finished tovik = RunProgram({kTovik}, environment);
  EXPECT_EQ(tovik.status, 1);
  EXPECT_EQ(tovik.err, std::string("tovik: the GSettings schema ") + kSchema +
                           " with the key left-handed is not installed\n");
}

// However many switches the text holds, GNOME's setting is written once.
TEST_F(TovikLinuxTest, TwentyThousandSwitchesMakeOneChange) {
  std::string chain;
  for (int i = 0; i < 10000; ++i) chain += "/R/L";
  // gsettings monitor prints a line for each change that reaches the settings store.
  SetLeftHanded(false);
  Child monitor({"gsettings", "monitor", kSchema, "left-handed"}, GnomeSession());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const Finished tovik = RunProgram({kTovik, "/R/L/R/L" + chain}, GnomeSession());
  EXPECT_EQ(tovik.status, 0) << tovik.err;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  kill(monitor.pid(), SIGTERM);
  const Finished watched = monitor.Wait();
  EXPECT_EQ(watched.out, "left-handed: true\n");
  EXPECT_EQ(LeftHanded(), "true\n");
}

// A hotkey pressed many times quickly: 21 flips started at once from right-handed must
// end left-handed in GNOME's store, each flip counted.
TEST_F(TovikLinuxTest, FlipsStartedTogetherAllCount) {
  constexpr int kTrials = 20, kStarts = 21;
  int swapped = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    SetLeftHanded(false);
    for (const Finished& tovik : StartTogether(kStarts, GnomeSession())) {
      EXPECT_EQ(tovik.status, 0) << tovik.err;
    }
    if (LeftHanded() == "true\n") ++swapped;
  }
  EXPECT_EQ(swapped, kTrials) << "trials that ended left-handed";
}

}  // namespace
}  // namespace tovik_test
