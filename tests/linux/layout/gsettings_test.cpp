// tovik in the desktops that keep the layout in a GSettings key (GNOME and those that
// share its key, MATE, Cinnamon), against a real dconf behind a private session bus, and
// with MATE's real settings daemon applying it.
#include <fstream>
#include <thread>

#include "fixtures/private_session.h"

namespace tovik_test {
namespace {

// gsettings monitor on all of `schema`, fenced by changes of its drag-threshold.
ChangeMonitor MonitorSchema(const std::string& schema, const Environment& environment) {
  return ChangeMonitor(
      {"gsettings", "monitor", schema}, environment,
      [schema, environment](int n) {
        RunProgram({"gsettings", "set", schema, "drag-threshold", std::to_string(100 + n)}, environment);
        return "drag-threshold: " + std::to_string(100 + n);
      },
      "drag-threshold: ");
}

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

// Without a session bus GLib would start one of its own for the display (dbus-launch and
// a dbus-daemon that outlive tovik), and dconf would write there behind the session's
// back. tovik refuses instead, and starts nothing.
TEST_F(TovikLinuxTest, GnomeWithoutASessionBusFailsAndStartsNone) {
  SetLeftHanded(false);
  // Whatever tovik leaves behind comes to the suite's process, which adopts orphans.
  const std::vector<pid_t> before = ChildrenOf(getpid());  // the suite's X server, bus and store
  Environment environment = GnomeSession();
  environment["DBUS_SESSION_BUS_ADDRESS"] = std::nullopt;  // DISPLAY stays set
  const Finished tovik = RunProgram({kTovik, "/L"}, environment);
  EXPECT_EQ(tovik.status, 1);
  EXPECT_EQ(tovik.err, "tovik: no D-Bus session bus to reach GNOME's settings: DBUS_SESSION_BUS_ADDRESS is not "
                       "set and there is no $XDG_RUNTIME_DIR/bus\n");
  EXPECT_EQ(LeftHanded(), "false\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::vector<pid_t> left;
  for (pid_t pid : ChildrenOf(getpid())) {
    if (std::find(before.begin(), before.end(), pid) != before.end()) continue;
    const std::string name = ReadFile("/proc/" + std::to_string(pid) + "/comm");
    if (name.rfind("dbus-", 0) == 0) {
      left.push_back(pid);
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
  EXPECT_TRUE(left.empty()) << left.size() << " D-Bus processes outlived tovik";
}

// A session bus with a settings store of its own: its dconf-service keeps its database
// in folders of its own, where this bus's clients read, so that it never shares one with
// the suite's store (a dconf-service writes the whole database from its own copy). It is
// stopped with the object, and the dconf-service it started with it.
class OwnBus {
 public:
  OwnBus(const std::string& name, const Environment& gnome, bool with_services = true) : session_(gnome) {
    before_ = ChildrenOf(getpid());
    const fs::path home = kWorkDir / name;
    fs::create_directories(home / "config");
    const fs::path runtime = kRuntimeDir / name;
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    session_["XDG_CONFIG_HOME"] = (home / "config").string();
    session_["XDG_RUNTIME_DIR"] = runtime.string();
    std::vector<std::string> argv = {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=FD",
                                     "--address=unix:path=" + (runtime / "bus").string()};
    if (!with_services) {
      // Debian's session bus without its service directories: it can start no dconf.
      std::string settings = ReadFile("/usr/share/dbus-1/session.conf");
      const std::string services = "<standard_session_servicedirs />";
      EXPECT_NE(settings.find(services), std::string::npos);
      settings.erase(settings.find(services), services.size());
      std::ofstream(home / "bus.conf") << settings;
      argv[1] = "--config-file=" + (home / "bus.conf").string();
    }
    Environment daemon_environment = PrivateHomes();
    daemon_environment["XDG_CONFIG_HOME"] = session_["XDG_CONFIG_HOME"];
    daemon_environment["XDG_RUNTIME_DIR"] = session_["XDG_RUNTIME_DIR"];
    session_["DBUS_SESSION_BUS_ADDRESS"] = StartDaemon(argv, daemon_environment, &daemon_);
    EXPECT_FALSE(session_["DBUS_SESSION_BUS_ADDRESS"]->empty()) << "dbus-daemon did not start";
  }
  ~OwnBus() {
    const std::vector<pid_t> services = Services();
    kill(daemon_, SIGTERM);
    waitpid(daemon_, nullptr, 0);
    for (pid_t pid : services) {
      kill(pid, SIGCONT);
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }

  // The services this bus has started: the suite's process adopts them.
  std::vector<pid_t> Services() const {
    std::vector<pid_t> started;
    for (pid_t pid : ChildrenOf(getpid())) {
      if (pid != daemon_ && std::find(before_.begin(), before_.end(), pid) == before_.end()) started.push_back(pid);
    }
    return started;
  }

  // A GNOME session on this bus and store.
  const Environment& session() const { return session_; }
  std::string address() const { return *session_.at("DBUS_SESSION_BUS_ADDRESS"); }
  std::string LeftHanded() const {
    return RunProgram({"gsettings", "get", kSchema, "left-handed"}, session_).out;
  }
  void SetLeftHanded(bool value) const {
    const Finished set =
        RunProgram({"gsettings", "set", kSchema, "left-handed", value ? "true" : "false"}, session_);
    EXPECT_EQ(set.status, 0) << set.err;
  }

 private:
  Environment session_;
  pid_t daemon_ = -1;
  std::vector<pid_t> before_;
};

// The bus where systemd's user session puts it, when DBUS_SESSION_BUS_ADDRESS is not set.
TEST_F(TovikLinuxTest, GnomeFindsTheBusInTheRuntimeFolder) {
  const OwnBus bus("runtime-bus", GnomeSession());
  bus.SetLeftHanded(false);
  Environment environment = bus.session();
  environment["DBUS_SESSION_BUS_ADDRESS"] = std::nullopt;
  const Finished tovik = RunProgram({kTovik, "/L"}, environment);
  EXPECT_EQ(tovik.status, 0) << tovik.err;
  EXPECT_EQ(tovik.err, "");
  EXPECT_EQ(bus.LeftHanded(), "true\n");
}

// A GSettings backend other than dconf, chosen or fallen back to for want of dconf's module,
// saves nothing where GNOME reads it: tovik says so rather than succeed.
TEST_F(TovikLinuxTest, GnomeRefusesABackendThatSavesNothing) {
  struct Case {
    const char* name;
    Environment changes;
    std::string backend;
  };
  const Case cases[] = {
      {"GSETTINGS_BACKEND=memory", {{"GSETTINGS_BACKEND", "memory"}}, "GMemorySettingsBackend"},
      {"no dconf module", {{"GIO_MODULE_DIR", (kWorkDir / "empty").string()}}, "GKeyfileSettingsBackend"},
  };
  for (const Case& c : cases) {
    SetLeftHanded(false);
    Environment environment = GnomeSession();
    for (const auto& [name, value] : c.changes) environment[name] = value;
    const Finished tovik = RunProgram({kTovik, "/L"}, environment);
    EXPECT_EQ(tovik.status, 1) << c.name;
    EXPECT_EQ(tovik.err, std::string("tovik: GSettings would keep GNOME's settings in ") + c.backend +
                             ", not in dconf: a change would not be saved\n")
        << c.name;
    EXPECT_EQ(LeftHanded(), "false\n") << c.name;
  }
}

// A bus that accepts and never answers, and a dconf-service that has stopped: one line
// within the deadline, which says the store did not answer.
TEST_F(TovikLinuxTest, GnomeStoreThatDoesNotAnswerGetsOneLineWithinTheDeadline) {
  SetLeftHanded(false);
  {
    const StallingPeer bus((kRuntimeDir / "stalled-bus").string());
    Environment environment = GnomeSession();
    environment["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + bus.address();
    const Finished tovik = RunProgram({kTovik, "/L"}, environment);
    EXPECT_EQ(tovik.status, 1);
    EXPECT_EQ(tovik.err, "tovik: the D-Bus session bus at unix:path=" + bus.address() +
                             " did not answer within 5 seconds\n");
    EXPECT_LT(tovik.seconds, 7);
  }

  const OwnBus bus("stopped-store", GnomeSession());
  bus.SetLeftHanded(false);  // starts dconf-service
  // dconf-service, among what the bus started (newer releases' GIO starts GVfs's daemons too).
  std::vector<pid_t> services;
  for (int tries = 0; services.empty() && tries < 100; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (pid_t pid : bus.Services()) {
      if (ReadFile("/proc/" + std::to_string(pid) + "/comm") == "dconf-service\n") services.push_back(pid);
    }
  }
  ASSERT_EQ(services.size(), 1u);
  kill(services[0], SIGSTOP);
  const Finished tovik = RunProgram({kTovik, "/L"}, bus.session());
  kill(services[0], SIGCONT);
  EXPECT_EQ(tovik.status, 1);
  EXPECT_EQ(tovik.err, "tovik: GNOME's settings store (dconf, on the session bus at " + bus.address() +
                           ") did not answer within 5 seconds; the change may yet be saved when it does\n");
  EXPECT_LT(tovik.seconds, 7);
}

TEST_F(TovikLinuxTest, GnomeWithABusButNoSettingsStoreFails) {
  const OwnBus bus("no-store", GnomeSession(), /*with_services=*/false);
  const Finished tovik = RunProgram({kTovik, "/L"}, bus.session());
  EXPECT_EQ(tovik.status, 1);
  EXPECT_EQ(tovik.err, "tovik: the settings store did not take " + std::string(kSchema) +
                           " left-handed: GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown: The name "
                           "ca.desrt.dconf was not provided by any .service files\n");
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
  ChangeMonitor monitor = MonitorSchema(kSchema, GnomeSession());
  const Finished tovik = RunProgram({kTovik, "/R/L/R/L" + chain}, GnomeSession());
  EXPECT_EQ(tovik.status, 0) << tovik.err;
  EXPECT_EQ(monitor.Stop(), "left-handed: true\n");
  EXPECT_EQ(LeftHanded(), "true\n");
  RunProgram({"gsettings", "reset", kSchema, "drag-threshold"}, GnomeSession());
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

// The key `desktop` keeps the layout in, as gsettings reads it.
std::string KeyOf(const std::string& schema, const Environment& session) {
  return RunProgram({"gsettings", "get", schema, "left-handed"}, session).out;
}

void SetKeyOf(const std::string& schema, bool value, const Environment& session) {
  const Finished set = RunProgram({"gsettings", "set", schema, "left-handed", value ? "true" : "false"}, session);
  EXPECT_EQ(set.status, 0) << set.err;
}

constexpr char kMateSchema[] = "org.mate.peripherals-mouse";
constexpr char kCinnamonSchema[] = "org.cinnamon.desktop.peripherals.mouse";

// Each desktop's own key, on X11 and Wayland alike, and only that key: the others and the
// X pointer map stay as they are.
TEST_F(TovikLinuxTest, EachDesktopChangesItsOwnKey) {
  struct Case {
    const char* desktop;
    const char* session_type;
    std::string schema;
  };
  const Case cases[] = {
      {"MATE", "x11", kMateSchema},
      {"X-Cinnamon", "x11", kCinnamonSchema},
      {"X-Cinnamon", "wayland", kCinnamonSchema},
      {"Pantheon", "x11", kSchema},
      {"Unity:Unity7:ubuntu", "x11", kSchema},
      {"Budgie:GNOME", "x11", kSchema},
      {"Budgie", "wayland", kSchema},
  };
  const std::string schemas[] = {kSchema, kMateSchema, kCinnamonSchema};
  SetPointerMap(kNormal);
  for (const Case& c : cases) {
    Environment environment = GnomeSession();
    environment["XDG_CURRENT_DESKTOP"] = c.desktop;
    environment["XDG_SESSION_TYPE"] = c.session_type;
    if (std::string(c.session_type) == "wayland") environment["WAYLAND_DISPLAY"] = "wayland-0";
    for (const std::string& schema : schemas) SetKeyOf(schema, false, GnomeSession());
    const Finished tovik = RunTovik({"/L"}, environment);
    EXPECT_EQ(tovik.status, 0) << c.desktop << ": " << tovik.err;
    EXPECT_EQ(tovik.err, "") << c.desktop;
    for (const std::string& schema : schemas) {
      EXPECT_EQ(KeyOf(schema, GnomeSession()), schema == c.schema ? "true\n" : "false\n") << c.desktop << " " << schema;
    }
    EXPECT_EQ(GetPointerMap(), kNormal) << c.desktop;
  }
}

// The real mate-settings-daemon applies MATE's key to each device, "Xvfb mouse" through its
// own button map, and never touches the core map: the hand feels what tovik asked for, with
// no double swap. (The suite's X server has never heard of the libinput property, so the
// daemon takes the button map, as for drivers without it.)
TEST_F(TovikLinuxTest, MatesDaemonMakesTheMouseFeelIt) {
  Environment environment = GnomeSession();
  environment["XDG_CURRENT_DESKTOP"] = "MATE";
  SetKeyOf(kMateSchema, false, environment);
  SetPointerMap(kNormal);
  Child daemon({Installed({"mate-settings-daemon", "/usr/libexec/mate-settings-daemon"})}, environment);
  // It loads its plugins for some seconds: until then, a change of the key does nothing.
  bool ready = false;
  for (int tries = 0; !ready && tries < 15; ++tries) {
    SetKeyOf(kMateSchema, true, environment);
    ready = MouseMapBecomes(kDeviceSwapped, 1);
  }
  SetKeyOf(kMateSchema, false, environment);
  ready = ready && MouseMapBecomes(kDeviceNormal, 2);
  if (ready) {
    struct Case {
      std::vector<std::string> arguments;
      const char* key;
      PointerMap mouse;
    };
    const Case cases[] = {
        {{}, "true\n", kDeviceSwapped},
        {{"/R"}, "false\n", kDeviceNormal},
        {{"/L"}, "true\n", kDeviceSwapped},
    };
    for (const Case& c : cases) {
      const Finished tovik = RunTovik(c.arguments, environment);
      EXPECT_EQ(tovik.status, 0) << tovik.err;
      EXPECT_EQ(KeyOf(kMateSchema, environment), c.key);
      EXPECT_TRUE(MouseMapBecomes(c.mouse, 2)) << c.key;
      EXPECT_EQ(GetPointerMap(), kNormal);
    }
  }
  const Finished daemon_ended = daemon.Stop();
  EXPECT_TRUE(ready) << "mate-settings-daemon never applied its key:\n" << daemon_ended.err;
  if (ready) {
    // Already left-handed: /L writes nothing. (The daemon, which writes settings of its
    // own as it starts, is stopped first.)
    ChangeMonitor monitor = MonitorSchema(kMateSchema, environment);
    const Finished tovik = RunTovik({"/L"}, environment);
    EXPECT_EQ(tovik.status, 0) << tovik.err;
    EXPECT_EQ(monitor.Stop(), "");
    RunProgram({"gsettings", "reset", kMateSchema, "drag-threshold"}, environment);
  }
  SetKeyOf(kMateSchema, false, environment);
  SetDeviceMap(PrivateDesktop::connection, PointerDevice(PrivateDesktop::connection, "Xvfb mouse"), kDeviceNormal);
}

}  // namespace
}  // namespace tovik_test
