#ifndef TOVIK_TESTS_PRIVATE_SESSION_H_
#define TOVIK_TESTS_PRIVATE_SESSION_H_

// The private session that the tests of tovik share. Each test program starts its own
// Xvfb (with -noreset, or the server would reset the pointer map whenever its last client
// leaves) and its own D-Bus session, whose dconf keeps its data in the build tree: every HOME and XDG directory of every process started here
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
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

extern char** environ;

namespace tovik_test {

namespace fs = std::filesystem;
using Environment = std::map<std::string, std::optional<std::string>>;  // nullopt: unset
using PointerMap = std::vector<int>;

inline const std::string kTovik = TOVIK_LINUX_BINARY;
inline const std::string kKwinStandIn = TOVIK_KWIN_STAND_IN;
inline const std::string kSwayStandIn = TOVIK_SWAY_STAND_IN;
inline const std::string kStallingPeer = TOVIK_STALLING_PEER;
inline const fs::path kWorkDir = TOVIK_LINUX_WORK_DIR;
// XDG_RUNTIME_DIR is kept short and outside the build tree: the sockets made in it must fit
// in sun_path (108 bytes) wherever the tree is checked out.
inline const fs::path kRuntimeDir = [] {
  char folder[] = "/tmp/tovik-test-XXXXXX";
  return fs::path(mkdtemp(folder) ? folder : "");
}();
inline constexpr char kSchema[] = "org.gnome.desktop.peripherals.mouse";

struct Finished {
  int status = -1;  // the exit status, or -1 when killed by a signal
  std::string out, err;
  double seconds = 0;
};

inline std::string ReadFile(const fs::path& path) {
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

inline Finished RunProgram(const std::vector<std::string>& argv, const Environment& changes) {
  return Child(argv, changes).Wait();
}

// tovik with these arguments after its name.
inline Finished RunTovik(const std::vector<std::string>& arguments, const Environment& changes) {
  std::vector<std::string> argv = {kTovik};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return RunProgram(argv, changes);
}

// Starts a daemon that writes one line (a display number, a bus address) to a file
// descriptor it is told of, where FD stands in its arguments, and returns that line.
// The pipe has no O_CLOEXEC, so the daemon inherits it.
inline std::string StartDaemon(std::vector<std::string> argv, const Environment& changes, pid_t* pid) {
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
inline Environment PrivateHomes() {
  return {{"HOME", (kWorkDir / "home").string()},
          {"XDG_CONFIG_HOME", (kWorkDir / "config").string()},
          {"XDG_CACHE_HOME", (kWorkDir / "cache").string()},
          {"XDG_DATA_HOME", (kWorkDir / "data").string()},
          {"XDG_RUNTIME_DIR", kRuntimeDir.string()},
          {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
          {"DISPLAY", std::nullopt},
          {"WAYLAND_DISPLAY", std::nullopt},
          {"XDG_SESSION_TYPE", std::nullopt},
          {"SWAYSOCK", std::nullopt},
          {"XDG_CURRENT_DESKTOP", std::nullopt},
          {"GSETTINGS_BACKEND", std::nullopt},
          {"GSETTINGS_SCHEMA_DIR", std::nullopt}};
}

// The process ids of the children of `pid`, as the kernel lists them.
inline std::vector<pid_t> ChildrenOf(pid_t pid) {
  std::ifstream list("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<pid_t> children;
  for (pid_t child; list >> child;) children.push_back(child);
  return children;
}

// The X server and the session bus, started once for the whole suite.
class PrivateDesktop : public testing::Environment {
 public:
  void SetUp() override {
    // Services that the bus starts (dconf-service) leave it at once, and would be left to
    // init, which here reaps nothing: they come to this process instead, which ends them.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    fs::remove_all(kWorkDir);
    ASSERT_FALSE(kRuntimeDir.empty()) << "no runtime folder under /tmp";
    for (const char* dir : {"home", "config", "cache", "data", "empty"}) {
      fs::create_directories(kWorkDir / dir);
    }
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
    for (pid_t pid : ChildrenOf(getpid())) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    if (!kRuntimeDir.empty()) fs::remove_all(kRuntimeDir);
  }

  static inline std::string display, bus;
  static inline Display* connection = nullptr;

 private:
  pid_t xvfb_ = -1, dbus_ = -1;
};

inline testing::Environment* const kDesktop = testing::AddGlobalTestEnvironment(new PrivateDesktop);

// An X11 session of the desktop `desktop` (as XDG_CURRENT_DESKTOP names it) on the suite's
// X server and session bus.
inline Environment DesktopSession(const char* desktop) {
  Environment environment = PrivateHomes();
  environment["DISPLAY"] = PrivateDesktop::display;
  environment["DBUS_SESSION_BUS_ADDRESS"] = PrivateDesktop::bus;
  environment["XDG_CURRENT_DESKTOP"] = desktop;
  environment["XDG_SESSION_TYPE"] = "x11";
  return environment;
}

// A Wayland session of the compositor `desktop` (none named where null), the suite's X
// server standing in for its XWayland, whose map must stay as it is.
inline Environment WaylandSession(const char* desktop) {
  Environment environment = PrivateHomes();
  environment["DISPLAY"] = PrivateDesktop::display;
  environment["XDG_SESSION_TYPE"] = "wayland";
  environment["WAYLAND_DISPLAY"] = "wayland-1";
  if (desktop) environment["XDG_CURRENT_DESKTOP"] = desktop;
  return environment;
}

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

inline const PointerMap kNormal = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
inline const PointerMap kSwapped = {3, 2, 1, 4, 5, 6, 7, 8, 9, 10};
// Natural scrolling (4 and 5 exchanged) and the side buttons 8 and 9 exchanged.
inline const PointerMap kCustomNormal = {1, 2, 3, 5, 4, 6, 7, 9, 8, 10};
inline const PointerMap kCustomSwapped = {3, 2, 1, 5, 4, 6, 7, 9, 8, 10};

// The MappingNotify events that every X client receives for each change of the map.
inline int CountMappingNotify(Display* display) {
  XSync(display, False);
  int count = 0;
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == MappingNotify && event.xmapping.request == MappingPointer) ++count;
  }
  return count;
}

// Starts tovik `count` times at once and waits for all of them.
inline std::vector<Finished> StartTogether(int count, const Environment& environment) {
  std::vector<Child> children;
  for (int i = 0; i < count; ++i) children.emplace_back(std::vector<std::string>{kTovik}, environment);
  std::vector<Finished> finished;
  for (Child& child : children) finished.push_back(child.Wait());
  return finished;
}

// Waits up to five seconds for `child` to print `line` on its standard output.
inline bool WaitForLine(const Child& child, const std::string& line) {
  for (int tries = 0; tries < 100; ++tries) {
    if (("\n" + child.OutputSoFar()).find("\n" + line + "\n") != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// The id of the pointer device of `display` whose name starts with `name`, or -1.
inline int FindPointerDevice(Display* display, const std::string& name) {
  int count = 0, id = -1;
  XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
  for (int i = 0; i < count; ++i) {
    if (devices[i].use == XISlavePointer && std::string(devices[i].name).rfind(name, 0) == 0) id = devices[i].deviceid;
  }
  XIFreeDeviceInfo(devices);
  return id;
}

inline int PointerDevice(Display* display, const std::string& name) {
  const int id = FindPointerDevice(display, name);
  EXPECT_GE(id, 0) << "no pointer device named " << name;
  return id;
}

// "libinput Left Handed Enabled" on a device: 0 or 1, or -1 for none. Any client may set
// it where no libinput driver owns the device, as on Xvfb's and Xwayland's.
inline void SetDeviceLeftHanded(Display* display, int device, int value) {
  const Atom property = XInternAtom(display, "libinput Left Handed Enabled", False);
  if (value < 0) {
    XIDeleteProperty(display, device, property);
  } else {
    unsigned char byte = static_cast<unsigned char>(value);
    XIChangeProperty(display, device, property, XA_INTEGER, 8, XIPropModeReplace, &byte, 1);
  }
  XSync(display, False);
}

inline int DeviceLeftHanded(Display* display, int device) {
  const Atom property = XInternAtom(display, "libinput Left Handed Enabled", False);
  Atom type;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  int value = -1;
  if (XIGetProperty(display, device, property, 0, 1, False, AnyPropertyType, &type, &format, &items, &after,
                    &data) == Success &&
      format == 8 && items == 1) {
    value = data[0];
  }
  XFree(data);
  return value;
}

// A device's own button map (XInput 1), its first three entries.
inline PointerMap GetDeviceMap(Display* display, int device) {
  XDevice* opened = XOpenDevice(display, device);
  unsigned char map[256];
  const int buttons = opened ? XGetDeviceButtonMapping(display, opened, map, sizeof map) : 0;
  if (opened) XCloseDevice(display, opened);
  return PointerMap(map, map + std::min(buttons, 3));
}

inline void SetDeviceMap(Display* display, int device, const PointerMap& first_three) {
  XDevice* opened = XOpenDevice(display, device);
  ASSERT_NE(opened, nullptr);
  unsigned char map[256];
  const int buttons = XGetDeviceButtonMapping(display, opened, map, sizeof map);
  for (std::size_t i = 0; i < first_three.size(); ++i) map[i] = static_cast<unsigned char>(first_three[i]);
  EXPECT_EQ(XSetDeviceButtonMapping(display, opened, map, buttons), MappingSuccess);
  XCloseDevice(display, opened);
  XSync(display, False);
}

inline const PointerMap kDeviceNormal = {1, 2, 3}, kDeviceSwapped = {3, 2, 1};

// Whether "Xvfb mouse"'s own button map becomes `map` within `seconds`.
inline bool MouseMapBecomes(const PointerMap& map, double seconds) {
  Display* display = PrivateDesktop::connection;
  const int mouse = PointerDevice(display, "Xvfb mouse");
  for (int tries = 0; tries < seconds * 20; ++tries) {
    if (GetDeviceMap(display, mouse) == map) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return GetDeviceMap(display, mouse) == map;
}

// A peer that accepts connections and never answers (tests/stalling_peer.py): on the Unix
// socket `path`, or, where `path` is empty, as an X server on TCP, whose display address()
// then names. It is stopped and reaped with the object.
class StallingPeer {
 public:
  explicit StallingPeer(const std::string& path = "")
      : child_(path.empty() ? std::vector<std::string>{"/usr/bin/python3", kStallingPeer, "x11"}
                            : std::vector<std::string>{"/usr/bin/python3", kStallingPeer, "unix", path},
               PrivateHomes()) {
    for (int tries = 0; tries < 100; ++tries) {
      const std::string out = child_.OutputSoFar();
      if (out.rfind("ready", 0) == 0 && out.back() == '\n') {
        address_ = path.empty() ? out.substr(6, out.size() - 7) : path;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "the stalling peer did not start: " << child_.ErrorsSoFar();
  }
  ~StallingPeer() {
    kill(child_.pid(), SIGTERM);
    child_.Wait();
  }
  const std::string& address() const { return address_; }

 private:
  Child child_;
  std::string address_;
};

// A program that runs while the object lives: stopped with SIGTERM by its PID and reaped
// with it; what it forked is reaped with the session (see PrivateDesktop).
class Daemon {
 public:
  Daemon(const std::vector<std::string>& argv, const Environment& environment) : child_(argv, environment) {}
  ~Daemon() {
    kill(child_.pid(), SIGTERM);
    child_.Wait();
  }
  Daemon(const Daemon&) = delete;
  Daemon& operator=(const Daemon&) = delete;

  pid_t pid() const { return child_.pid(); }
  std::string Log() const { return child_.ErrorsSoFar(); }

 private:
  Child child_;
};

// Whether someone owns `name` on the session bus of `environment` within `seconds`.
inline bool BusNameAppears(const Environment& environment, const std::string& name, double seconds) {
  for (int tries = 0; tries < seconds * 10; ++tries) {
    const Finished asked = RunProgram({"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                                       "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", name},
                                      environment);
    if (asked.out == "(true,)\n") return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// A D-Bus system bus of the suite's own, for daemons that look for one (gnome-shell), on a
// socket in the work directory; anyone may own any name there.
class SystemBus {
 public:
  SystemBus()
      : socket_(kRuntimeDir / "system_bus"),
        daemon_({"dbus-daemon", "--config-file=" + WriteConfig().string(), "--nofork", "--nopidfile"},
                PrivateHomes()) {
    for (int tries = 0; tries < 100 && !fs::exists(socket_); ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  std::string address() const { return "unix:path=" + socket_.string(); }

 private:
  fs::path WriteConfig() const {
    const fs::path config = kWorkDir / "system-bus.conf";
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>system</type><listen>unix:path="
                          << socket_.string()
                          << "</listen><policy context=\"default\"><allow send_destination=\"*\"/>"
                             "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy></busconfig>\n";
    return config;
  }

  fs::path socket_;
  Daemon daemon_;
};

// weston, with its XWayland, on `backend`: "headless-backend.so", or "x11-backend.so" on
// the X server `environment` names. It runs in a folder of its own under the work
// directory, on the Wayland socket `socket`; it is stopped with the object, and the
// Xwayland it leaves to this process (see PrivateDesktop) with it.
class Weston {
 public:
  Weston(const std::string& socket, const std::string& backend, Environment environment)
      : folder_(kWorkDir / socket), child_(Start(socket, backend, environment)) {
    const std::regex listening("xserver listening on display (:[0-9]+)");  // weston says so
    for (int tries = 0; xwayland_display_.empty() && tries < 100; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      std::smatch match;
      const std::string log = child_.ErrorsSoFar();
      if (std::regex_search(log, match, listening)) xwayland_display_ = match[1];
    }
  }
  ~Weston() {
    const std::vector<pid_t> helpers = ChildrenOf(child_.pid());
    kill(child_.pid(), SIGTERM);
    child_.Wait();
    for (pid_t helper : helpers) {
      kill(helper, SIGTERM);
      waitpid(helper, nullptr, 0);
    }
  }

  // XWayland's display, ":N", or "" when weston did not say it listens; it starts Xwayland
  // on the first connection.
  const std::string& xwayland_display() const { return xwayland_display_; }
  std::string Log() const { return child_.ErrorsSoFar(); }

 private:
  Child Start(const std::string& socket, const std::string& backend, Environment environment) {
    const fs::path runtime = kRuntimeDir / socket;
    fs::create_directories(folder_);
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    std::ofstream(folder_ / "weston.ini") << "[input-method]\npath=\n";  // no on-screen keyboard client
    environment["XDG_RUNTIME_DIR"] = runtime.string();
    return Child({"weston", "--config=" + (folder_ / "weston.ini").string(), "--backend=" + backend, "--use-pixman",
                  "--shell=kiosk-shell.so", "--xwayland", "--socket=" + socket},
                 environment);
  }

  fs::path folder_;
  Child child_;
  std::string xwayland_display_;
};

}  // namespace tovik_test

#endif  // TOVIK_TESTS_PRIVATE_SESSION_H_
