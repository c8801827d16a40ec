// The real tovik on a real X server and a real GNOME settings store.
//
// The suite starts its own Xvfb (with -noreset, or the server would reset the pointer
// map whenever its last client leaves) and its own D-Bus session, whose dconf keeps its
// data in the build tree: every HOME and XDG directory of every process started here
// points into the build tree, so the user's own settings are never touched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Last: Xlib defines macros such as None and Bool that would break other headers.
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Environment = std::map<std::string, std::optional<std::string>>;  // nullopt: unset
using PointerMap = std::vector<int>;

const std::string kTovik = TOVIK_LINUX_BINARY;
const std::string kKwinStandIn = TOVIK_KWIN_STAND_IN;
const std::string kSwayStandIn = TOVIK_SWAY_STAND_IN;
const fs::path kWorkDir = TOVIK_LINUX_WORK_DIR;
constexpr char kSchema[] = "org.gnome.desktop.peripherals.mouse";

struct Finished {
  int status = -1;  // the exit status, or -1 when killed by a signal
  std::string out, err;
  double seconds = 0;
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A child started with exactly these arguments (no shell) and this environment, its
// output in files of the work directory.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const Environment& changes)
      : out_(kWorkDir / ("out." + std::to_string(++count_))),
        err_(kWorkDir / ("err." + std::to_string(count_))) {
    std::map<std::string, std::string> variables;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      variables[entry.substr(0, entry.find('='))] = entry.substr(entry.find('=') + 1);
    }
    for (const auto& [name, value] : changes) {
      if (value) variables[name] = *value;
      else variables.erase(name);
    }
    std::vector<std::string> entries;
    for (const auto& [name, value] : variables) entries.push_back(name + "=" + value);
    std::vector<char*> envp, args;
    for (auto& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> words = argv;
    for (auto& word : words) args.push_back(word.data());
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    start_ = std::chrono::steady_clock::now();
    const int error = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
      ADD_FAILURE() << "cannot start " << argv[0] << ": " << strerror(error);
      pid_ = -1;
    }
  }

  pid_t pid() const { return pid_; }
  std::string OutputSoFar() const { return ReadFile(out_); }
  std::string ErrorsSoFar() const { return ReadFile(err_); }

  Finished Wait() {
    Finished finished;
    int status = 0;
    if (pid_ > 0 && waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status)) {
      finished.status = WEXITSTATUS(status);
    }
    finished.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    finished.out = ReadFile(out_);
    finished.err = ReadFile(err_);
    pid_ = -1;
    return finished;
  }

 private:
  static inline int count_ = 0;
  fs::path out_, err_;
  pid_t pid_ = -1;
  std::chrono::steady_clock::time_point start_;
};

Finished RunProgram(const std::vector<std::string>& argv, const Environment& changes) {
  return Child(argv, changes).Wait();
}

// tovik with these arguments after its name.
Finished RunTovik(const std::vector<std::string>& arguments, const Environment& changes) {
  std::vector<std::string> argv = {kTovik};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return RunProgram(argv, changes);
}

// Starts a daemon that writes one line (a display number, a bus address) to a file
// descriptor it is told of, where FD stands in its arguments, and returns that line.
// The pipe has no O_CLOEXEC, so the daemon inherits it.
std::string StartDaemon(std::vector<std::string> argv, const Environment& changes, pid_t* pid) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  for (std::string& word : argv) {
    const std::size_t at = word.find("FD");
    if (at != std::string::npos) word.replace(at, 2, std::to_string(fds[1]));
  }
  Child daemon(argv, changes);
  close(fds[1]);
  *pid = daemon.pid();
  std::string line;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') line += c;
  close(fds[0]);
  return line;
}

// Every directory a desktop program may write to, inside the work directory, and none of
// the session of whoever runs the tests.
Environment PrivateHomes() {
  return {{"HOME", (kWorkDir / "home").string()},
          {"XDG_CONFIG_HOME", (kWorkDir / "config").string()},
          {"XDG_CACHE_HOME", (kWorkDir / "cache").string()},
          {"XDG_DATA_HOME", (kWorkDir / "data").string()},
          {"XDG_RUNTIME_DIR", (kWorkDir / "runtime").string()},
          {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
          {"DISPLAY", std::nullopt},
          {"WAYLAND_DISPLAY", std::nullopt},
          {"XDG_SESSION_TYPE", std::nullopt},
          {"SWAYSOCK", std::nullopt},
          {"XDG_CURRENT_DESKTOP", std::nullopt},
          {"GSETTINGS_BACKEND", std::nullopt},
          {"GSETTINGS_SCHEMA_DIR", std::nullopt}};
}

// The X server and the session bus, started once for the whole suite.
class PrivateDesktop : public testing::Environment {
 public:
  void SetUp() override {
    fs::remove_all(kWorkDir);
    for (const char* dir : {"home", "config", "cache", "data", "runtime", "empty"}) {
      fs::create_directories(kWorkDir / dir);
    }
    fs::permissions(kWorkDir / "runtime", fs::perms::owner_all);
    display = ":" + StartDaemon({TOVIK_XVFB, "-displayfd", "FD", "-noreset", "-nolisten", "tcp",
                                 "-screen", "0", "640x480x24"},
                                PrivateHomes(), &xvfb_);
    bus = StartDaemon({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=FD"},
                      PrivateHomes(), &dbus_);
    connection = XOpenDisplay(display.c_str());
    ASSERT_NE(connection, nullptr) << "Xvfb did not start on " << display;
    ASSERT_FALSE(bus.empty()) << "dbus-daemon did not start";
  }

  void TearDown() override {
    if (connection) XCloseDisplay(connection);
    for (pid_t pid : {xvfb_, dbus_}) {
      if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
      }
    }
  }

  static inline std::string display, bus;
  static inline Display* connection = nullptr;

 private:
  pid_t xvfb_ = -1, dbus_ = -1;
};

testing::Environment* const kDesktop = testing::AddGlobalTestEnvironment(new PrivateDesktop);

class TovikLinuxTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(PrivateDesktop::connection, nullptr);
    display_ = PrivateDesktop::display;
  }

  Environment X11Session() const {
    Environment environment = PrivateHomes();
    environment["DISPLAY"] = display_;
    return environment;
  }

  Environment GnomeSession() const {
    Environment environment = X11Session();
    environment["XDG_CURRENT_DESKTOP"] = "ubuntu:GNOME";
    environment["DBUS_SESSION_BUS_ADDRESS"] = PrivateDesktop::bus;
    return environment;
  }

  static PointerMap GetPointerMap() {
    unsigned char map[256];
    const int buttons = XGetPointerMapping(PrivateDesktop::connection, map, sizeof map);
    return PointerMap(map, map + buttons);
  }

  static void SetPointerMap(const PointerMap& map) {
    std::vector<unsigned char> bytes(map.begin(), map.end());
    ASSERT_EQ(XSetPointerMapping(PrivateDesktop::connection, bytes.data(),
                                 static_cast<int>(bytes.size())),
              MappingSuccess);
  }

  static void HoldButton(unsigned button, bool down) {
    XTestFakeButtonEvent(PrivateDesktop::connection, button, down ? True : False, CurrentTime);
    XSync(PrivateDesktop::connection, False);
  }

  std::string LeftHanded() const {
    const Finished get = RunProgram({"gsettings", "get", kSchema, "left-handed"}, GnomeSession());
    EXPECT_EQ(get.status, 0) << get.err;
    return get.out;
  }

  void SetLeftHanded(bool value) const {
    const Finished set = RunProgram(
        {"gsettings", "set", kSchema, "left-handed", value ? "true" : "false"}, GnomeSession());
    ASSERT_EQ(set.status, 0) << set.err;
  }

  std::string display_;
};

const PointerMap kNormal = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
const PointerMap kSwapped = {3, 2, 1, 4, 5, 6, 7, 8, 9, 10};
// Natural scrolling (4 and 5 exchanged) and the side buttons 8 and 9 exchanged.
const PointerMap kCustomNormal = {1, 2, 3, 5, 4, 6, 7, 9, 8, 10};
const PointerMap kCustomSwapped = {3, 2, 1, 5, 4, 6, 7, 9, 8, 10};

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

// The MappingNotify events that every X client receives for each change of the map.
int CountMappingNotify(Display* display) {
  XSync(display, False);
  int count = 0;
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == MappingNotify && event.xmapping.request == MappingPointer) ++count;
  }
  return count;
}

// However many switches the text holds, the X server sees one change, or none when the
// walk ends on the layout it began with; GNOME's setting is written once.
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

  // gsettings monitor prints a line for each change that reaches the settings store.
  SetLeftHanded(false);
  Child monitor({"gsettings", "monitor", kSchema, "left-handed"}, GnomeSession());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  tovik = RunProgram({kTovik, "/R/L/R/L" + chain}, GnomeSession());
  EXPECT_EQ(tovik.status, 0) << tovik.err;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  kill(monitor.pid(), SIGTERM);
  const Finished watched = monitor.Wait();
  EXPECT_EQ(watched.out, "left-handed: true\n");
  EXPECT_EQ(LeftHanded(), "true\n");
}

// Starts tovik `count` times at once and waits for all of them.
std::vector<Finished> StartTogether(int count, const Environment& environment) {
  std::vector<Child> children;
  for (int i = 0; i < count; ++i) children.emplace_back(std::vector<std::string>{kTovik}, environment);
  std::vector<Finished> finished;
  for (Child& child : children) finished.push_back(child.Wait());
  return finished;
}

// A hotkey pressed many times quickly: 21 flips started at once from the normal layout
// must end swapped, each flip counted, on the X server and in GNOME's store alike.
TEST_F(TovikLinuxTest, FlipsStartedTogetherAllCount) {
  constexpr int kTrials = 20, kStarts = 21;
  int swapped_x11 = 0, swapped_gnome = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    SetPointerMap(kNormal);
    for (const Finished& tovik : StartTogether(kStarts, X11Session())) {
      EXPECT_EQ(tovik.status, 0) << tovik.err;
    }
    if (GetPointerMap() == kSwapped) ++swapped_x11;

    SetLeftHanded(false);
    for (const Finished& tovik : StartTogether(kStarts, GnomeSession())) {
      EXPECT_EQ(tovik.status, 0) << tovik.err;
    }
    if (LeftHanded() == "true\n") ++swapped_gnome;
  }
  EXPECT_EQ(swapped_x11, kTrials) << "trials that ended swapped on X11";
  EXPECT_EQ(swapped_gnome, kTrials) << "trials that ended left-handed in GNOME's store";
}

// Waits up to five seconds for `child` to print `line` on its standard output.
bool WaitForLine(const Child& child, const std::string& line) {
  for (int tries = 0; tries < 100; ++tries) {
    if (("\n" + child.OutputSoFar()).find("\n" + line + "\n") != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

std::string SwayInput(const char* type, const char* left_handed) {
  return std::string(R"({"identifier": "1:2:Test", "name": "Test", "type": ")") + type +
         R"(", "libinput": {"send_events": "enabled", "natural_scroll": "disabled", "left_handed": ")" +
         left_handed + R"("}})";
}

// Device-level behaviour over sway's IPC, against a stand-in that speaks it
// (tests/sway_stand_in.py): headless sway has no input devices. The X server stands in for
// XWayland: its map must stay as it is.
TEST_F(TovikLinuxTest, SwayChangesEveryMouseAndTouchpadThroughItsIpc) {
  const std::string mouse_off = SwayInput("pointer", "disabled"), mouse_on = SwayInput("pointer", "enabled");
  const std::string pad_off = SwayInput("touchpad", "disabled"), pad_on = SwayInput("touchpad", "enabled");
  const std::string keyboard = R"({"identifier": "1:1:Keys", "name": "Keys", "type": "keyboard"})";
  const std::string both_on = "input type:pointer left_handed enabled; input type:touchpad left_handed enabled";
  const std::string both_off = "input type:pointer left_handed disabled; input type:touchpad left_handed disabled";
  const std::string chain = "/R/L/R/L/R/L/R/L";
  const std::string ok2 = R"([{"success": true}, {"success": true}])", ok1 = R"([{"success": true}])";
  struct Case {
    const char* name;
    std::string inputs, reply;
    std::vector<std::string> arguments;
    std::vector<std::string> commands;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {"flip to left-handed", "[" + keyboard + "," + mouse_off + "," + pad_off + "]", ok2, {}, {both_on}, 0, ""},
      {"flip to right-handed", "[" + mouse_on + "," + pad_on + "]", ok2, {}, {both_off}, 0, ""},
      {"a mixed state reads right-handed", "[" + mouse_on + "," + pad_off + "]", ok2, {}, {both_on}, 0, ""},
      {"/R when right-handed sends nothing", "[" + mouse_off + "]", ok1, {"/R"}, {}, 0, ""},
      {"a chain sends one command", "[" + mouse_off + "]", ok1, {chain},
       {"input type:pointer left_handed enabled"}, 0, ""},
      {"no mouse or touchpad", "[" + keyboard + "]", ok1, {"/L"}, {}, 1,
       "tovik: sway has no mouse or touchpad that can be made left-handed\n"},
      {"a refused command", "[" + mouse_off + "]", R"([{"success": false, "error": "no such input"}])",
       {"/L"}, {"input type:pointer left_handed enabled"}, 1,
       "tovik: sway refused \"input type:pointer left_handed enabled\": no such input\n"},
      {"an answer short of one result per command", "[" + mouse_off + "," + pad_off + "]", ok1, {},
       {both_on}, 1, "tovik: sway answered \"" + both_on + "\" with [{\"success\":true}]\n"},
      {"a device listed in another form", R"([{"type": 7}])", ok1, {}, {}, 1,
       "tovik: sway answered in a form tovik does not know: [json.exception.type_error.302] type must be "
       "string, but is number\n"},
      {"a result in another form", "[" + mouse_off + "]", R"([{"success": "yes"}])", {},
       {"input type:pointer left_handed enabled"}, 1,
       "tovik: sway answered in a form tovik does not know: [json.exception.type_error.302] type must be "
       "boolean, but is string\n"},
      {"not JSON", "[{", ok1, {}, {}, 1, "tovik: sway's answer is not JSON: [{\n"},
  };
  SetPointerMap(kNormal);
  const std::string socket = (kWorkDir / "sway-stand-in.sock").string();
  for (const Case& c : cases) {
    Child sway({"/usr/bin/python3", kSwayStandIn, socket, c.inputs, c.reply}, PrivateHomes());
    ASSERT_TRUE(WaitForLine(sway, "ready")) << c.name << ": the stand-in did not start";
    Environment environment = X11Session();
    environment["XDG_CURRENT_DESKTOP"] = "sway";
    environment["WAYLAND_DISPLAY"] = "wayland-1";
    environment["SWAYSOCK"] = socket;
    const Finished tovik = RunTovik(c.arguments, environment);
    kill(sway.pid(), SIGTERM);
    const Finished stand_in = sway.Wait();
    std::string commands = "ready\n";
    for (const std::string& command : c.commands) commands += "command " + command + "\n";
    EXPECT_EQ(tovik.status, c.status) << c.name;
    EXPECT_EQ(tovik.err, c.err) << c.name;
    EXPECT_EQ(stand_in.out, commands) << c.name << "\n" << stand_in.err;
    EXPECT_EQ(GetPointerMap(), kNormal) << c.name;
  }
}

TEST_F(TovikLinuxTest, SwayWithoutItsSocketFailsInOneLine) {
  Environment environment = X11Session();
  environment["XDG_CURRENT_DESKTOP"] = "sway";
  environment["WAYLAND_DISPLAY"] = "wayland-1";
  Finished tovik = RunProgram({kTovik}, environment);
  EXPECT_EQ(tovik.status, 1);
  EXPECT_EQ(tovik.err, "tovik: cannot reach sway: SWAYSOCK is not set\n");
  environment["SWAYSOCK"] = (kWorkDir / "no-such.sock").string();
  tovik = RunProgram({kTovik}, environment);
  EXPECT_EQ(tovik.status, 1);
  EXPECT_EQ(tovik.err, "tovik: cannot reach sway at " + *environment["SWAYSOCK"] +
                           ": No such file or directory\n");
}

// The real sway 1.7, headless. It refuses to run as root, so it runs, and tovik with it,
// as the unprivileged user nobody, from a folder of its own under /tmp that nobody can
// reach. Headless, it has no input devices: tovik must say so rather than succeed.
TEST_F(TovikLinuxTest, RealHeadlessSwayWithoutDevicesIsRefused) {
  char folder_template[] = "/tmp/tovik-sway-XXXXXX";
  ASSERT_NE(mkdtemp(folder_template), nullptr);
  const fs::path folder = folder_template, runtime = folder / "runtime";
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  fs::create_directories(runtime);
  ASSERT_EQ(chown(runtime.c_str(), 65534, 65534), 0);  // nobody, nogroup
  fs::permissions(runtime, fs::perms::owner_all);
  std::ofstream(folder / "config") << "xwayland disable\n";
  fs::copy_file(kTovik, folder / "tovik");

  const std::vector<std::string> as_nobody = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  Environment environment = PrivateHomes();
  environment["HOME"] = runtime.string();
  environment["XDG_RUNTIME_DIR"] = runtime.string();
  environment["WLR_BACKENDS"] = "headless";
  environment["WLR_RENDERER"] = "pixman";
  environment["WLR_LIBINPUT_NO_DEVICES"] = "1";
  std::vector<std::string> sway_argv = as_nobody;
  sway_argv.insert(sway_argv.end(), {"sway", "-c", (folder / "config").string()});
  Child sway(sway_argv, environment);

  std::string socket;  // sway-ipc.<uid>.<pid>.sock, once sway has made it
  for (int tries = 0; socket.empty() && tries < 100; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (const auto& entry : fs::directory_iterator(runtime)) {
      if (entry.path().filename().string().rfind("sway-ipc.", 0) == 0) socket = entry.path().string();
    }
  }
  if (!socket.empty()) {
    environment["SWAYSOCK"] = socket;
    environment["WAYLAND_DISPLAY"] = "wayland-1";
    environment["XDG_CURRENT_DESKTOP"] = "sway";
    std::vector<std::string> argv = as_nobody;
    argv.insert(argv.end(), {(folder / "tovik").string(), "/L"});
    const Finished tovik = RunProgram(argv, environment);
    EXPECT_EQ(tovik.status, 1);
    EXPECT_EQ(tovik.err, "tovik: sway has no mouse or touchpad that can be made left-handed\n");
  }
  kill(sway.pid(), SIGTERM);
  const Finished sway_ended = sway.Wait();
  fs::remove_all(folder);
  EXPECT_FALSE(socket.empty()) << "sway made no IPC socket:\n" << sway_ended.err;
}

// Sets "libinput Left Handed Enabled" on the slave pointer named `name` (as the libinput
// driver names it; any client may create it on Xvfb's devices), or deletes it (-1).
void SetDeviceLeftHanded(const char* name, int value) {
  Display* display = PrivateDesktop::connection;
  const Atom property = XInternAtom(display, "libinput Left Handed Enabled", False);
  int count = 0;
  XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
  bool found = false;
  for (int i = 0; i < count; ++i) {
    if (devices[i].use != XISlavePointer || std::strcmp(devices[i].name, name) != 0) continue;
    found = true;
    if (value < 0) {
      XIDeleteProperty(display, devices[i].deviceid, property);
    } else {
      unsigned char byte = static_cast<unsigned char>(value);
      XIChangeProperty(display, devices[i].deviceid, property, XA_INTEGER, 8, XIPropModeReplace, &byte, 1);
    }
  }
  XIFreeDeviceInfo(devices);
  XSync(display, False);
  EXPECT_TRUE(found) << "no pointer device named " << name;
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
  SetDeviceLeftHanded("Xvfb mouse", -1);
  SetDeviceLeftHanded("Virtual core XTEST pointer", -1);
}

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
// interface (tests/kwin_stand_in.py): the real KWin here has no input devices.
TEST_F(TovikLinuxTest, KwinChangesEveryPointerDeviceThroughItsDBusInterface) {
  // GDBus answers for an unknown path with UnknownMethod where KWin (Qt) says UnknownObject.
  const std::string device_error = "tovik: KWin offers no input devices (/org/kde/KWin/InputDevice): "
                                   "GDBus.Error:org.freedesktop.DBus.Error.Unknown";
  struct Case {
    const char* name;
    std::string devices, mode;
    std::vector<std::string> arguments;
    std::string sets;  // what the stand-in printed after "ready"
    int status;
    std::string err_starts;
  };
  const Case cases[] = {
      {"flip to left-handed", "event3:1:1:0,event4:1:1:0,event5:0:0:0", "", {},
       "set event3 true\nset event4 true\n", 0, ""},
      {"flip to right-handed", "event3:1:1:1,event4:1:1:1", "", {}, "set event3 false\nset event4 false\n", 0, ""},
      {"a mixed state reads right-handed", "event3:1:1:1,event4:1:1:0", "", {},
       "set event3 true\nset event4 true\n", 0, ""},
      {"/R when right-handed changes nothing", "event3:1:1:0", "", {"/R"}, "", 0, ""},
      {"a chain makes one change", "event3:1:1:0", "", {"/R/L/R/L/R/L"}, "set event3 true\n", 0, ""},
      {"a pointer that cannot be left-handed", "event3:1:0:0,event5:0:0:0", "", {"/L"}, "", 1,
       "tovik: KWin has no mouse or touchpad that can be made left-handed\n"},
      {"a change KWin does not keep", "event3:1:1:0", "forgetful", {"/L"}, "set event3 true\n", 1,
       "tovik: KWin did not keep leftHanded on /org/kde/KWin/InputDevice/event3\n"},
      {"no input devices on the bus", "", "no-devices", {"/L"}, "", 1, device_error},
  };
  SetPointerMap(kNormal);
  for (const Case& c : cases) {
    Child kwin({"/usr/bin/python3", kKwinStandIn, c.devices, c.mode}, KdeWaylandSession(X11Session()));
    ASSERT_TRUE(WaitForLine(kwin, "ready")) << c.name << ": the stand-in did not start";
    const Finished tovik = RunTovik(c.arguments, KdeWaylandSession(X11Session()));
    kill(kwin.pid(), SIGTERM);
    const Finished stand_in = kwin.Wait();
    EXPECT_EQ(tovik.status, c.status) << c.name;
    if (c.err_starts.empty()) {
      EXPECT_EQ(tovik.err, "") << c.name;
    } else {
      EXPECT_EQ(tovik.err.rfind(c.err_starts, 0), 0u) << c.name << ": " << tovik.err;
      EXPECT_EQ(std::count(tovik.err.begin(), tovik.err.end(), '\n'), 1) << c.name << ": " << tovik.err;
    }
    EXPECT_EQ(stand_in.out, "ready\n" + c.sets) << c.name << "\n" << stand_in.err;
    EXPECT_EQ(GetPointerMap(), kNormal) << c.name;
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
  const fs::path folder = kWorkDir / "kwin", runtime = folder / "runtime";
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
  kill(kwin.pid(), SIGTERM);
  const Finished kwin_ended = kwin.Wait();
  kill(bus_daemon, SIGTERM);
  waitpid(bus_daemon, nullptr, 0);

  EXPECT_EQ(tovik.status, 1);
  EXPECT_EQ(tovik.err,
            "tovik: KWin offers no input devices (/org/kde/KWin/InputDevice): "
            "GDBus.Error:org.freedesktop.DBus.Error.UnknownObject: No such object path "
            "'/org/kde/KWin/InputDevice'\n")
      << "KWin said:\n" << kwin_ended.err;
}

// The process ids of the children of `pid`, as the kernel lists them.
std::vector<pid_t> ChildrenOf(pid_t pid) {
  std::ifstream list("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<pid_t> children;
  for (pid_t child; list >> child;) children.push_back(child);
  return children;
}

// The real weston 10, headless, with its XWayland: a Wayland compositor that tovik cannot
// reach. tovik must refuse, and leave XWayland's pointer map as it is.
TEST_F(TovikLinuxTest, RealWestonIsRefusedAndItsXwaylandKeepsItsMap) {
  // weston leaves its Xwayland to whoever adopts orphans: that is this process, which
  // reaps it below.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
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
