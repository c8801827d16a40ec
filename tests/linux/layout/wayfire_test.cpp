// tovik on Wayfire: over its IPC socket, against a stand-in that speaks it as Wayfire's own
// sources do (tests/fixtures/wayfire_stand_in.py; Debian 12's Wayfire 0.7 has no IPC), and
// through its configuration file where there is no socket. The X server stands in for
// XWayland: its map must stay as it is. Where Wayfire 0.10 is installed (Debian's sid), the
// real one too, headless.
#include <nlohmann/json.hpp>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "fixtures/private_session.h"

namespace tovik_test {
namespace {

const fs::path kConfig = kWorkDir / "wayfire" / "wayfire.ini";

Environment WayfireSession() {
  Environment environment = WaylandSession(nullptr);  // Wayfire before 0.10 names none
  environment["WAYFIRE_CONFIG_FILE"] = kConfig.string();  // Wayfire hands it to every program
  return environment;
}

struct WayfireRun {
  Finished tovik;
  std::vector<nlohmann::json> messages;  // as the stand-in received them
  nlohmann::json options;                // its options afterwards
};

WayfireRun RunAgainst(const std::string& mode, const std::string& options, const std::vector<std::string>& arguments) {
  const std::string socket = (kRuntimeDir / "wayfire-wayland-1.socket").string();
  const fs::path options_file = kWorkDir / "wayfire-options.json";
  std::ofstream(options_file) << options;
  Child wayfire({"/usr/bin/python3", TOVIK_WAYFIRE_STAND_IN, socket, options_file.string(), mode}, PrivateHomes());
  EXPECT_TRUE(WaitForLine(wayfire, "ready")) << "the stand-in did not start";
  Environment environment = WayfireSession();
  environment["XDG_CURRENT_DESKTOP"] = "wayfire";
  environment["WAYFIRE_SOCKET"] = socket;
  WayfireRun run{RunTovik(arguments, environment), {}, {}};
  std::istringstream lines(wayfire.Stop().out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("message ", 0) == 0) run.messages.push_back(nlohmann::json::parse(line.substr(8)));
  }
  run.options = nlohmann::json::parse(ReadFile(options_file));
  return run;
}

nlohmann::json Get(const std::string& option) {
  return {{"method", "wayfire/get-config-option"}, {"data", {{"option", option}}}};
}
nlohmann::json Set(const nlohmann::json& options) {
  return {{"method", "wayfire/set-config-options"}, {"data", options}};
}

// Over IPC: the option, and the option of each device section the file names (which
// this Wayfire knows, or not); nothing set where nothing needs it.
TEST_F(TovikLinuxTest, WayfireSetsTheOptionOverItsIpc) {
  fs::create_directories(kConfig.parent_path());
  std::ofstream(kConfig) << "[input]\nleft_handed_mode = false\n\n[input:Logitech USB Receiver]\nleft_handed_mode = true\n"
                            "[input:Gone Mouse]\naccel_profile = flat\n";
  const std::string global = "input/left_handed_mode", logitech = "input:Logitech USB Receiver/left_handed_mode";
  const std::string gone = "input:Gone Mouse/left_handed_mode";
  struct Case {
    const char* name;
    nlohmann::json options;
    std::vector<std::string> arguments;
    std::vector<nlohmann::json> messages;
    nlohmann::json options_after;
  };
  const Case cases[] = {
      {"mixed: a flip makes all left-handed", {{global, "false"}, {logitech, "true"}}, {},
       {Get(global), Get(logitech), Get(gone), Set({{global, "true"}, {logitech, "true"}})},
       {{global, "true"}, {logitech, "true"}}},
      {"/R", {{global, "true"}, {logitech, "true"}}, {"/R"},
       {Get(global), Get(logitech), Get(gone), Set({{global, "false"}, {logitech, "false"}})},
       {{global, "false"}, {logitech, "false"}}},
      {"/L when all are left-handed sets nothing", {{global, "true"}, {logitech, "true"}}, {"/L"},
       {Get(global), Get(logitech), Get(gone)}, {{global, "true"}, {logitech, "true"}}},
  };
  SetPointerMap(kNormal);
  for (const Case& c : cases) {
    const WayfireRun run = RunAgainst("normal", c.options.dump(), c.arguments);
    EXPECT_EQ(run.tovik.status, 0) << c.name << ": " << run.tovik.err;
    EXPECT_EQ(run.messages, c.messages) << c.name;
    EXPECT_EQ(run.options, c.options_after) << c.name;
  }
  EXPECT_EQ(GetPointerMap(), kNormal);
  fs::remove(kConfig);
}

TEST_F(TovikLinuxTest, WayfireThatRefusesOrStallsGetsOneLine) {
  fs::remove(kConfig);
  const nlohmann::json options = {{"input/left_handed_mode", "false"}};
  const WayfireRun refused = RunAgainst("refuse", options.dump(), {"/L"});
  EXPECT_EQ(refused.tovik.status, 1);
  EXPECT_EQ(refused.tovik.err,
            "tovik: Wayfire refused to set input/left_handed_mode: {\"error\":\"input/left_handed_mode is locked\"}\n");
  ASSERT_EQ(refused.messages.size(), 3u);
  EXPECT_EQ(refused.messages[2], Set({{"input/left_handed_mode", "false"}}));  // put back
  EXPECT_EQ(refused.options, options);

  const WayfireRun stalled = RunAgainst("stall", options.dump(), {"/L"});
  EXPECT_EQ(stalled.tovik.status, 1);
  EXPECT_EQ(stalled.tovik.err, "tovik: Wayfire at " + (kRuntimeDir / "wayfire-wayland-1.socket").string() +
                                   " did not answer within 5 seconds\n");
}

ino_t Inode(const fs::path& path) {
  struct stat status {};
  stat(path.c_str(), &status);
  return status.st_ino;
}

// Without a socket: the file, replaced whole (a new inode) with every other byte kept.
TEST_F(TovikLinuxTest, WayfireWithoutItsSocketRewritesItsFile) {
  struct Case {
    const char* name;
    std::optional<std::string> before;  // none: no file
    std::vector<std::string> arguments;
    std::string after;
  };
  const Case cases[] = {
      {"a flip", "# mine\n[core]\nplugins = ipc\n\n[input]\nxkb_layout = us\nleft_handed_mode = false  \nmouse_accel = 0\n",
       {}, "# mine\n[core]\nplugins = ipc\n\n[input]\nxkb_layout = us\nleft_handed_mode = true  \nmouse_accel = 0\n"},
      {"/R, CRLF kept", "[input]\r\nleft_handed_mode=True\r\n", {"/R"}, "[input]\r\nleft_handed_mode=false\r\n"},
      {"the key added to [input]", "[input]\r\nxkb_layout = us\r\n[core]\r\nx = 1", {"/L"},
       "[input]\r\nleft_handed_mode = true\r\nxkb_layout = us\r\n[core]\r\nx = 1"},
      {"[input] added", "[core]\nplugins = ipc", {"/L"}, "[core]\nplugins = ipc\n\n[input]\nleft_handed_mode = true\n"},
      {"no file yet", std::nullopt, {"/L"}, "[input]\nleft_handed_mode = true\n"},
      {"an invalid value reads as Wayfire's default", "[input]\nleft_handed_mode = yes\n", {},
       "[input]\nleft_handed_mode = true\n"},
      {"device sections get it too", "[input]\nleft_handed_mode = true\n[input:Mouse A]\nleft_handed_mode = false\n"
                                     "[input:Mouse B]\nspeed = 1\n",
       {}, "[input]\nleft_handed_mode = true\n[input:Mouse A]\nleft_handed_mode = true\n[input:Mouse B]\n"
           "left_handed_mode = true\nspeed = 1\n"},
      {"a value continued on the next line", "[core]\nplugins = a \\\n  b\n[input]\nleft_handed_mode = 1\n", {"/R"},
       "[core]\nplugins = a \\\n  b\n[input]\nleft_handed_mode = false\n"},
      // Read as wf-config reads it: comments first, then continued lines, the last
      // assignment counting; the user's comments stay.
      {"/R before a comment", "[input]\nleft_handed_mode = true # my left hand\n", {"/R"},
       "[input]\nleft_handed_mode = false # my left hand\n"},
      {"a flip reads the value before a comment", "[input]\nleft_handed_mode = true# mine\n", {},
       "[input]\nleft_handed_mode = false# mine\n"},
      {"a comment ending in a backslash joins nothing", "[input]\n# see below \\\nleft_handed_mode = false\n", {"/L"},
       "[input]\n# see below \\\nleft_handed_mode = true\n"},
      {"every assignment, as the last one counts", "[input]\nleft_handed_mode = true\nleft_handed_mode = false\n",
       {"/L"}, "[input]\nleft_handed_mode = true\nleft_handed_mode = true\n"},
      {"a section named twice is one", "[input]\nxkb_layout = us\n[core]\nx = 1\n[input]\nleft_handed_mode = false\n",
       {"/L"}, "[input]\nxkb_layout = us\n[core]\nx = 1\n[input]\nleft_handed_mode = true\n"},
      {"a value continued itself", "[input]\nleft_handed_mode = tr\\\nue\n", {}, "[input]\nleft_handed_mode = false\n"},
      {"a header with a comment", "[input] # mine\r\nleft_handed_mode = false\r\n", {"/L"},
       "[input] # mine\r\nleft_handed_mode = true\r\n"},
      {"an escaped # is no comment", "[input:Mouse \\#2]\nleft_handed_mode = false\n[input]\nleft_handed_mode = true\n",
       {"/L"}, "[input:Mouse \\#2]\nleft_handed_mode = true\n[input]\nleft_handed_mode = true\n"},
      {"a header at the very end", "[input]", {"/L"}, "[input]\nleft_handed_mode = true\n"},
      // wf-config reads "\#" as '#': the value is "#off", which is no boolean, and what
      // replaces it replaces the backslash too.
      {"a value that starts with an escaped #", "[input]\nleft_handed_mode = \\#off\n", {"/L"},
       "[input]\nleft_handed_mode = true\n"},
      {"a value that ends in an escaped #", "[input]\nleft_handed_mode = on\\#\n", {"/L"},
       "[input]\nleft_handed_mode = true\n"},
  };
  SetPointerMap(kNormal);
  for (const Case& c : cases) {
    fs::remove(kConfig);
    fs::create_directories(kConfig.parent_path());
    if (c.before) std::ofstream(kConfig, std::ios::binary) << *c.before;
    const ino_t inode = Inode(kConfig);
    const Finished tovik = RunTovik(c.arguments, WayfireSession());
    EXPECT_EQ(tovik.status, 0) << c.name << ": " << tovik.err;
    EXPECT_EQ(ReadFile(kConfig), c.after) << c.name;
    if (c.before) {
      EXPECT_NE(Inode(kConfig), inode) << c.name << ": written in place";
    }
  }
  EXPECT_EQ(GetPointerMap(), kNormal);
  const std::vector<fs::path> left = {fs::directory_iterator(kConfig.parent_path()), fs::directory_iterator()};
  EXPECT_EQ(left, std::vector<fs::path>{kConfig}) << "a temporary file was left";
}

TEST_F(TovikLinuxTest, WayfireFileThatNeedsNoChangeOrCannotBeReadStaysAsItIs) {
  fs::create_directories(kConfig.parent_path());
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> arguments;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {"/L when left-handed", "[input]\nleft_handed_mode = true\n", {"/L"}, 0, ""},
      {"/R when there is no such key", "[core]\nx = 1\n", {"/R"}, 0, ""},
      {"a line that is no option", "[input]\nleft_handed_mode = false\nthis is not ini\n", {"/L"}, 1,
       "tovik: cannot read Wayfire's " + kConfig.string() + ": a line there is no option, section or comment\n"},
      {"an unclosed section", "[input\nleft_handed_mode = false\n", {}, 1,
       "tovik: cannot read Wayfire's " + kConfig.string() + ": a line there is no option, section or comment\n"},
  };
  for (const Case& c : cases) {
    std::ofstream(kConfig) << c.text;
    const ino_t inode = Inode(kConfig);
    const Finished tovik = RunTovik(c.arguments, WayfireSession());
    EXPECT_EQ(tovik.status, c.status) << c.name;
    EXPECT_EQ(tovik.err, c.err) << c.name;
    EXPECT_EQ(ReadFile(kConfig), c.text) << c.name;
    EXPECT_EQ(Inode(kConfig), inode) << c.name;
  }
  fs::remove(kConfig);
}

mode_t Mode(const fs::path& path) {
  struct stat status {};
  stat(path.c_str(), &status);
  return status.st_mode & 07777;
}

// The user's file stays theirs: replaced with its mode; a read-only or hard-linked file is
// refused. So is a link (a dotfile manager's): Wayfire watches the file it leads to, and
// loses it once that is replaced (the real Wayfire 0.10 went on with the old layout, and
// ignored every later edit), so the line says what to set there.
TEST_F(TovikLinuxTest, WayfireFileKeepsItsModeAndRefusesLinksAndWhatTheUserLocked) {
  const fs::path dotfiles = kWorkDir / "dotfiles", target = dotfiles / "wayfire.ini";
  const std::string before = "[input]\nleft_handed_mode = false # by hand\n";
  const std::string after = "[input]\nleft_handed_mode = true # by hand\n";
  const std::string link_refused = "tovik: Wayfire's configuration " + kConfig.string() +
                                   " is a link, and Wayfire stops following a file that is replaced: set "
                                   "left_handed_mode = true in [input] of " + target.string() +
                                   " yourself, or load Wayfire's ipc plugin; nothing was changed\n";
  struct Case {
    const char* name;
    std::function<void()> make;
    fs::path file;  // that holds the text
    int status;
    std::string err, text;  // the err line, and the file's text afterwards
  };
  const auto plain = [&](const fs::path& file, mode_t mode) {
    std::ofstream(file) << before;
    fs::permissions(file, static_cast<fs::perms>(mode));
  };
  const Case cases[] = {
      {"mode 0600", [&] { plain(kConfig, 0600); }, kConfig, 0, "", after},
      {"mode 0640", [&] { plain(kConfig, 0640); }, kConfig, 0, "", after},
      {"a relative link", [&] { plain(target, 0600); fs::create_symlink("../dotfiles/wayfire.ini", kConfig); }, target,
       1, link_refused, before},
      {"a link to a link", [&] {
         plain(target, 0640);
         fs::create_symlink(target, dotfiles / "second");
         fs::create_symlink(dotfiles / "second", kConfig);
       }, target, 1, link_refused, before},
      {"read-only", [&] { plain(kConfig, 0444); }, kConfig, 1,
       "tovik: " + kConfig.string() + " is read-only; tovik leaves it as it is\n", before},
      {"a second hard link", [&] { plain(target, 0644); fs::create_hard_link(target, kConfig); }, target, 1,
       "tovik: " + kConfig.string() + " has another hard link, which a new file would part from; tovik leaves it as it "
       "is\n", before},
  };
  for (const Case& c : cases) {
    fs::remove_all(dotfiles);
    fs::remove_all(kConfig.parent_path());
    fs::create_directories(dotfiles);
    fs::create_directories(kConfig.parent_path());
    c.make();
    const mode_t mode = Mode(c.file);
    const fs::file_status link = fs::symlink_status(kConfig);
    const Finished tovik = RunTovik({"/L"}, WayfireSession());
    EXPECT_EQ(tovik.status, c.status) << c.name << ": " << tovik.err;
    EXPECT_EQ(tovik.err, c.err) << c.name;
    EXPECT_EQ(ReadFile(c.file), c.text) << c.name;
    EXPECT_EQ(fs::symlink_status(kConfig).type(), link.type()) << c.name << ": the link was replaced";
    EXPECT_EQ(Mode(c.file), mode) << c.name;
    for (const fs::path& folder : {dotfiles, kConfig.parent_path()}) {
      for (const auto& entry : fs::directory_iterator(folder)) {
        EXPECT_EQ(entry.path().filename().string().find(".tovik"), std::string::npos)
            << c.name << ": " << entry.path() << " was left";
      }
    }
  }
  fs::remove_all(dotfiles);
  fs::remove_all(kConfig.parent_path());
}

// Wayfire's IPC names an option "section/option", split at the first '/': a device section
// whose name holds one cannot be reached. Where it already says what is asked, the rest is
// set; otherwise nothing is, and the line names the section.
TEST_F(TovikLinuxTest, WayfireIpcNamesTheDeviceItCannotReach) {
  fs::create_directories(kConfig.parent_path());
  const std::string global = "input/left_handed_mode";
  struct Case {
    const char* name;
    std::string device_value;
    std::vector<std::string> arguments;
    int status;
    std::string err;
    nlohmann::json options_after;
  };
  const Case cases[] = {
      {"/L where the device says false", "false", {"/L"}, 1,
       "tovik: Wayfire's IPC cannot reach the section [input:SynPS/2 Synaptics TouchPad] (a '/' in a device's name "
       "ends the option's name): set left_handed_mode = true there in " + kConfig.string() + "; nothing was changed\n",
       {{global, "false"}}},
      {"/L where the device says true", "true", {"/L"}, 0, "", {{global, "true"}}},
      {"/R where the device says true", "true", {"/R"}, 1,
       "tovik: Wayfire's IPC cannot reach the section [input:SynPS/2 Synaptics TouchPad] (a '/' in a device's name "
       "ends the option's name): set left_handed_mode = false there in " + kConfig.string() + "; nothing was changed\n",
       {{global, "true"}}},
  };
  for (const Case& c : cases) {
    std::ofstream(kConfig) << "[input:SynPS/2 Synaptics TouchPad]\nleft_handed_mode = " << c.device_value << "\n";
    const nlohmann::json options = {{global, c.arguments[0] == "/L" ? "false" : "true"}};
    const WayfireRun run = RunAgainst("normal", options.dump(), c.arguments);
    EXPECT_EQ(run.tovik.status, c.status) << c.name;
    EXPECT_EQ(run.tovik.err, c.err) << c.name;
    EXPECT_EQ(run.options, c.options_after) << c.name;
    for (const nlohmann::json& message : run.messages) {
      EXPECT_EQ(message["data"].dump().find("SynPS"), std::string::npos) << c.name << ": " << message;
      if (c.status != 0) {
        EXPECT_NE(message["method"], "wayfire/set-config-options") << c.name;
      }
    }
  }
  fs::remove(kConfig);
}

// Wayfire 0.10 reads $XDG_CONFIG_HOME/wayfire/wayfire.ini where it exists, and names
// itself; 0.7 and 0.8 read $XDG_CONFIG_HOME/wayfire.ini.
TEST_F(TovikLinuxTest, WayfireFindsTheFileItReads) {
  const fs::path newer = kWorkDir / "config" / "wayfire" / "wayfire.ini", older = kWorkDir / "config" / "wayfire.ini";
  Environment environment = WayfireSession();
  environment["WAYFIRE_CONFIG_FILE"] = std::nullopt;
  environment["XDG_CURRENT_DESKTOP"] = "wayfire";
  EXPECT_EQ(RunTovik({"/L"}, environment).status, 0);
  EXPECT_EQ(ReadFile(older), "[input]\nleft_handed_mode = true\n");
  fs::create_directories(newer.parent_path());
  std::ofstream(newer) << "[input]\n";
  const ino_t older_inode = Inode(older);
  EXPECT_EQ(RunTovik({}, environment).status, 0);
  EXPECT_EQ(ReadFile(newer), "[input]\nleft_handed_mode = true\n");
  EXPECT_EQ(Inode(older), older_inode) << "the file 0.10 does not read was written";
  fs::remove_all(newer.parent_path());
  fs::remove(older);

  // Wayfire hands its -c on as given: a relative path is relative to the folder Wayfire,
  // and so the program it starts, runs in.
  const fs::path folder = kWorkDir / "wayfire-started-here";
  fs::create_directories(folder);
  std::ofstream(folder / "wf.ini") << "[input]\nleft_handed_mode = false\n";
  environment["WAYFIRE_CONFIG_FILE"] = "wf.ini";
  const Finished relative = RunProgram({"env", "-C", folder.string(), kTovik, "/L"}, environment);
  EXPECT_EQ(relative.status, 0) << relative.err;
  EXPECT_EQ(ReadFile(folder / "wf.ini"), "[input]\nleft_handed_mode = true\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << "a file was left";
  fs::remove_all(folder);
}

// One call over Wayfire's IPC socket: a message and its answer, each a 32-bit length in
// the machine's order and that many bytes of JSON.
nlohmann::json WayfireCall(const std::string& socket_path, const nlohmann::json& message) {
  const int peer = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  socket_path.copy(address.sun_path, sizeof address.sun_path - 1);
  if (connect(peer, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(peer);
    ADD_FAILURE() << "cannot reach Wayfire at " << socket_path;
    return nullptr;
  }
  const std::string body = message.dump();
  const uint32_t length = static_cast<uint32_t>(body.size());
  std::string answer;
  uint32_t answer_length = 0;
  bool whole = write(peer, &length, sizeof length) == sizeof length &&
               write(peer, body.data(), body.size()) == static_cast<ssize_t>(body.size()) &&
               read(peer, &answer_length, sizeof answer_length) == sizeof answer_length;
  answer.resize(whole ? answer_length : 0);
  for (size_t got = 0; whole && got < answer.size();) {
    const ssize_t part = read(peer, answer.data() + got, answer.size() - got);
    whole = part > 0;
    got += whole ? part : 0;
  }
  close(peer);
  EXPECT_TRUE(whole) << "Wayfire's answer to " << body << " was cut short";
  return whole ? nlohmann::json::parse(answer, nullptr, false) : nullptr;
}

// The real Wayfire 0.10, headless (HeadlessCompositor), with its IPC (the ipc and ipc-rules
// plugins) and a file with a device section. /L, a flip and /R over its IPC, read back over
// it; then, Wayfire stopped, /L, /R and a flip through its file, each read by a fresh
// Wayfire; then /R and a flip through the file of a running Wayfire, which reloads it, and
// the file behind a link refused. tovik runs
// in the environment Wayfire gives its programs (WAYFIRE_SOCKET, WAYFIRE_CONFIG_FILE,
// XDG_CURRENT_DESKTOP=wayfire). Wayfire 0.9 (Debian 13) cannot start without a DRM device.
TEST_F(TovikLinuxTest, RealWayfireTakesTheLayoutOverItsIpcAndFromItsFile) {
  if (FindInstalled({"wayfire"}).empty()) GTEST_SKIP() << "Wayfire is not installed";
  HeadlessCompositor wayfire;
  const fs::path config = wayfire.home() / "wayfire.ini";
  const std::string devices =
      "[input]\nleft_handed_mode = false\n\n[input:Logitech USB Receiver]\nleft_handed_mode = true\n";
  std::ofstream(config) << "[core]\nplugins = ipc ipc-rules autostart\nxwayland = false\n\n[autostart]\n"
                           "autostart_wf_shell = false\nenvironment = "
                        << wayfire.AutostartCommand() << "\n\n" << devices;
  if (!wayfire.Start({"wayfire", "-c", config.string()})) {
    if (wayfire.Log().find("Failed to get DRM file descriptor") != std::string::npos) {
      GTEST_SKIP() << "this Wayfire (before 0.10) cannot start without a DRM device, which this machine lacks";
    }
    FAIL() << "Wayfire did not start:\n" << wayfire.Log();
  }
  Environment session = wayfire.Session();
  ASSERT_EQ(session["XDG_CURRENT_DESKTOP"], "wayfire");
  ASSERT_EQ(session["WAYFIRE_CONFIG_FILE"], config.string());
  ASSERT_TRUE(session["WAYFIRE_SOCKET"]) << "Wayfire gave its programs no WAYFIRE_SOCKET";
  const std::string global = "input/left_handed_mode", logitech = "input:Logitech USB Receiver/left_handed_mode";
  const auto values = [&] {
    std::vector<nlohmann::json> read;
    for (const std::string& option : {global, logitech}) {
      read.push_back(WayfireCall(*session["WAYFIRE_SOCKET"], Get(option))["value"]);
    }
    return read;
  };
  ASSERT_EQ(values(), (std::vector<nlohmann::json>{"false", "true"}));

  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<nlohmann::json> after;  // the option, and the device's
  };
  const Case cases[] = {
      {"a flip of a mixed layout makes all left-handed", {}, {"true", "true"}},
      {"/R", {"/R"}, {"false", "false"}},
      {"a flip", {}, {"true", "true"}},
      {"/L, already left-handed", {"/L"}, {"true", "true"}},
      {"/R again", {"/R"}, {"false", "false"}},
  };
  const std::string file_before = ReadFile(config);
  for (const Case& c : cases) {
    const Finished tovik = wayfire.RunTovik(c.arguments, session);
    EXPECT_EQ(tovik.status, 0) << c.name << ": " << tovik.err;
    EXPECT_EQ(values(), c.after) << c.name;
  }
  EXPECT_EQ(ReadFile(config), file_before) << "a change over IPC wrote the file";

  // Without Wayfire, the file (still mixed: the changes over IPC did not write it); a fresh
  // Wayfire reads each change.
  const Case file_cases[] = {
      {"/L through the file", {"/L"}, {"true", "true"}},
      {"/R through the file", {"/R"}, {"false", "false"}},
      {"a flip through the file", {}, {"true", "true"}},
  };
  for (const Case& c : file_cases) {
    wayfire.Stop();
    Environment without_wayfire = session;
    without_wayfire["WAYFIRE_SOCKET"] = std::nullopt;
    const Finished tovik = wayfire.RunTovik(c.arguments, without_wayfire);
    EXPECT_EQ(tovik.status, 0) << c.name << ": " << tovik.err;
    ASSERT_TRUE(wayfire.Start({"wayfire", "-c", config.string()})) << "Wayfire did not start again:\n" << wayfire.Log();
    session = wayfire.Session();
    EXPECT_EQ(values(), c.after) << c.name;
  }

  // The running Wayfire (no change over IPC yet) reloads the file tovik replaces, at once:
  // tovik without the socket, as from a Wayfire without the ipc plugin.
  Environment file_only = session;
  file_only["WAYFIRE_SOCKET"] = std::nullopt;
  const Case running_cases[] = {
      {"/R through the file, Wayfire running", {"/R"}, {"false", "false"}},
      {"a flip through the file, Wayfire running", {}, {"true", "true"}},
  };
  for (const Case& c : running_cases) {
    const Finished tovik = wayfire.RunTovik(c.arguments, file_only);
    EXPECT_EQ(tovik.status, 0) << c.name << ": " << tovik.err;
    EXPECT_TRUE(Eventually([&] { return values() == c.after; }, 10)) << c.name << ": Wayfire did not reload the file";
  }
  // Through a link (a dotfile manager's) the file is refused: Wayfire would lose it.
  const fs::path dotfile = wayfire.home() / "dotfiles-wayfire.ini";
  fs::rename(config, dotfile);
  fs::create_symlink(dotfile, config);
  const std::string linked = ReadFile(dotfile);
  const Finished refused = wayfire.RunTovik({"/R"}, file_only);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find(config.string() + " is a link"), std::string::npos) << refused.err;
  EXPECT_EQ(ReadFile(dotfile), linked);
  EXPECT_EQ(values(), (std::vector<nlohmann::json>{"true", "true"}));
}

}  // namespace
}  // namespace tovik_test
