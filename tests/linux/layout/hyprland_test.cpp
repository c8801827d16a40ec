// tovik on Hyprland, against a stand-in that speaks its request socket as Hyprland's own
// sources do (tests/fixtures/hyprland_stand_in.py): Hyprland is not packaged for Debian 12,
// and sid's Hyprland 0.57 cannot start without a DRM device, which the test machines lack
// (its backend aborts: "CBackend::create() failed!"; it has no headless mode as wlroots'
// compositors do). The X server stands in for XWayland: its map must stay as it is.
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

#include "fixtures/private_session.h"

namespace tovik_test {
namespace {

constexpr char kSignature[] = "v0.45_1700000000_test";
const std::string kBatchOf = "[[BATCH]]";

struct HyprlandRun {
  Finished tovik;
  std::vector<std::string> requests;  // as the stand-in received them
  std::string state;                  // its state file afterwards
};

fs::path SocketFolder() { return kRuntimeDir / "hypr" / kSignature; }

Environment HyprlandSession() {
  Environment environment = WaylandSession("Hyprland");
  environment["HYPRLAND_INSTANCE_SIGNATURE"] = kSignature;
  return environment;
}

// tovik with `arguments` against the stand-in in `mode`, which starts from `state`.
HyprlandRun RunAgainst(const std::string& mode, const std::string& state, const std::vector<std::string>& arguments,
                       const Environment& environment = HyprlandSession()) {
  fs::create_directories(SocketFolder());
  const fs::path state_file = kWorkDir / "hyprland-state.json";
  std::ofstream(state_file) << state;
  Child hyprland({"/usr/bin/python3", TOVIK_HYPRLAND_STAND_IN, (SocketFolder() / ".socket.sock").string(),
                  state_file.string(), mode},
                 PrivateHomes());
  EXPECT_TRUE(WaitForLine(hyprland, "ready")) << "the stand-in did not start";
  HyprlandRun run{RunTovik(arguments, environment), {}, ""};
  std::istringstream lines(hyprland.Stop().out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("request ", 0) == 0) run.requests.push_back(line.substr(8));
  }
  run.state = ReadFile(state_file);
  return run;
}

// A request as the stand-in prints it: a JSON string.
std::string Quoted(const std::string& request) {
  std::string quoted = "\"";
  for (const char c : request) {
    if (c == '\n') quoted += "\\n";
    else if (c == '"' || c == '\\') quoted += std::string("\\") + c;
    else quoted += c;
  }
  return quoted + "\"";
}

std::string State(int global, const std::string& devices) {
  return "{\"left_handed\": " + std::to_string(global) +
         ", \"mice\": [\"logitech-usb-receiver\", \"elan-touchpad\"], \"devices\": {" + devices + "}}";
}

// Two mice, the second with a device block of its own: a change sets the global value and
// each mouse's own, so that both feel it; nothing is sent where the global value matches.
TEST_F(TovikLinuxTest, HyprlandSetsTheGlobalValueAndEachMouse) {
  const std::string get = Quoted("j/getoption input:left_handed"), devices = Quoted("j/devices");
  const auto keywords = [](const char* value) {
    return Quoted(kBatchOf + "keyword input:left_handed " + value + ";keyword device[logitech-usb-receiver]:left_handed " +
                  value + ";keyword device[elan-touchpad]:left_handed " + value);
  };
  const auto evals = [](const char* value) {
    return Quoted(kBatchOf + "eval hl.config({input={left_handed=" + value +
                  "}});eval hl.device({name=\"logitech-usb-receiver\", left_handed=" + value +
                  "});eval hl.device({name=\"elan-touchpad\", left_handed=" + value + "})");
  };
  struct Case {
    const char* name;
    std::string mode, state;
    std::vector<std::string> arguments;
    std::vector<std::string> requests;
    std::string state_after;
  };
  const Case cases[] = {
      {"a flip", "hyprlang", State(0, "\"elan-touchpad\": 0"), {}, {get, devices, keywords("1")},
       "{\"left_handed\": 1, \"mice\": [\"logitech-usb-receiver\", \"elan-touchpad\"], \"devices\": "
       "{\"elan-touchpad\": 1, \"logitech-usb-receiver\": 1}}"},
      {"/R", "hyprlang", State(1, "\"elan-touchpad\": 1"), {"/R"}, {get, devices, keywords("0")},
       "{\"left_handed\": 0, \"mice\": [\"logitech-usb-receiver\", \"elan-touchpad\"], \"devices\": "
       "{\"elan-touchpad\": 0, \"logitech-usb-receiver\": 0}}"},
      // A device's own value cannot be read: the global one is trusted, and nothing is sent.
      {"/L when already left-handed", "hyprlang", State(1, "\"elan-touchpad\": 0"), {"-l"}, {get},
       State(1, "\"elan-touchpad\": 0")},
      // Hyprland reports a Lua configuration's option as a boolean: no keyword is tried.
      {"a flip with a Lua configuration", "lua", State(0, "\"elan-touchpad\": 0"), {},
       {get, devices, evals("true")},
       "{\"left_handed\": 1, \"mice\": [\"logitech-usb-receiver\", \"elan-touchpad\"], \"devices\": "
       "{\"elan-touchpad\": 1, \"logitech-usb-receiver\": 1}}"},
      {"/R on the newest Hyprland, which has no keyword", "newest", State(1, ""), {"/R"},
       {get, devices, evals("false")},
       "{\"left_handed\": 0, \"mice\": [\"logitech-usb-receiver\", \"elan-touchpad\"], \"devices\": "
       "{\"logitech-usb-receiver\": 0, \"elan-touchpad\": 0}}"},
  };
  SetPointerMap(kNormal);
  for (const Case& c : cases) {
    const HyprlandRun run = RunAgainst(c.mode, c.state, c.arguments);
    EXPECT_EQ(run.tovik.status, 0) << c.name << ": " << run.tovik.err;
    EXPECT_EQ(run.tovik.err, "") << c.name;
    EXPECT_EQ(run.requests, c.requests) << c.name;
    EXPECT_EQ(nlohmann::json::parse(run.state), nlohmann::json::parse(c.state_after)) << c.name;
  }
  EXPECT_EQ(GetPointerMap(), kNormal);
}

// A refused command, or a batch answered short: the global value is put back as it was;
// what a mouse's own block said cannot be read over the socket, so no mouse is claimed as
// put back: the line names those that Hyprland took (or may have taken), and how they stay.
TEST_F(TovikLinuxTest, HyprlandPutsBackWhatItCanAndSaysWhatItCannot) {
  struct Case {
    const char* name;
    std::string mode;
    std::string put_back;
    std::string err;
    nlohmann::json devices_after;
  };
  const std::string keywords = kBatchOf +
                               "keyword input:left_handed 1;keyword device[logitech-usb-receiver]:left_handed 1;"
                               "keyword device[elan-touchpad]:left_handed 1";
  const Case cases[] = {
      {"hyprlang", "hyprlang,refuse:elan-touchpad", "keyword input:left_handed 0",
       "tovik: Hyprland refused \"keyword device[elan-touchpad]:left_handed 1\": error: device elan-touchpad is "
       "busy\\nreally; the global setting was put back; the own setting of logitech-usb-receiver (which Hyprland "
       "does not report) stays left-handed\n",
       {{"logitech-usb-receiver", 1}}},
      {"Lua", "lua,refuse:elan-touchpad", "eval hl.config({input={left_handed=false}})",
       "tovik: Hyprland refused \"eval hl.device({name=\"elan-touchpad\", left_handed=true})\": error: device "
       "elan-touchpad is busy; the global setting was put back; the own setting of logitech-usb-receiver (which "
       "Hyprland does not report) stays left-handed\n",
       {{"logitech-usb-receiver", 1}}},
      {"a batch answered one short", "hyprlang,short", "keyword input:left_handed 0",
       "tovik: Hyprland did not answer \"keyword input:left_handed 1\": answered 3 commands with 2 answers: "
       "ok\\n\\n\\nok; the global setting was put back; the own setting of logitech-usb-receiver, elan-touchpad "
       "(which Hyprland does not report) stays left-handed\n",
       {{"logitech-usb-receiver", 1}, {"elan-touchpad", 1}}},
  };
  for (const Case& c : cases) {
    // The first mouse has a block of its own saying left-handed; the other has none.
    const HyprlandRun run = RunAgainst(c.mode, State(0, "\"logitech-usb-receiver\": 1"), {"/L"});
    EXPECT_EQ(run.tovik.status, 1) << c.name;
    EXPECT_EQ(run.tovik.err, c.err) << c.name;
    ASSERT_FALSE(run.requests.empty()) << c.name;
    EXPECT_EQ(run.requests.back(), Quoted(c.put_back)) << c.name;
    const nlohmann::json state = nlohmann::json::parse(run.state);
    EXPECT_EQ(state["left_handed"], 0) << c.name;
    EXPECT_EQ(state["devices"], c.devices_after) << c.name;
  }
}

// Names a keyword cannot hold: with hyprlang, refused before anything is sent; with Lua,
// eval carries them, and a name holding a backslash goes in a request of its own, which
// Hyprland does not unescape as it does a batch.
TEST_F(TovikLinuxTest, HyprlandCarriesEveryMouseNameEvalCan) {
  const std::string state = "{\"left_handed\": 0, \"mice\": [\"[odd] mouse\", \"back\\\\slash\", \"plain\"], "
                            "\"devices\": {}}";
  const HyprlandRun hyprlang = RunAgainst("hyprlang", state, {"/L"});
  EXPECT_EQ(hyprlang.tovik.status, 1);
  EXPECT_EQ(hyprlang.tovik.err,
            "tovik: Hyprland has a mouse whose name a keyword cannot hold: [odd] mouse; nothing was changed\n");
  EXPECT_EQ(hyprlang.requests.size(), 2u) << "a change was sent";
  EXPECT_EQ(nlohmann::json::parse(hyprlang.state), nlohmann::json::parse(state));

  const HyprlandRun lua = RunAgainst("lua", state, {"/L"});
  EXPECT_EQ(lua.tovik.status, 0) << lua.tovik.err;
  ASSERT_GE(lua.requests.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(lua.requests.end() - 3, lua.requests.end()),
            (std::vector<std::string>{
                Quoted(kBatchOf + "eval hl.config({input={left_handed=true}});eval hl.device({name=\"[odd] mouse\", "
                                  "left_handed=true})"),
                Quoted("eval hl.device({name=\"back\\\\slash\", left_handed=true})"),
                Quoted("eval hl.device({name=\"plain\", left_handed=true})")}));
  const nlohmann::json after = nlohmann::json::parse(lua.state);
  EXPECT_EQ(after["left_handed"], 1);
  EXPECT_EQ(after["devices"], (nlohmann::json{{"[odd] mouse", 1}, {"back\\slash", 1}, {"plain", 1}}));
}

// A mouse whose name holds ';' would be split by a batch: its command goes alone.
TEST_F(TovikLinuxTest, HyprlandSendsACommandHoldingASemicolonAlone) {
  const HyprlandRun run = RunAgainst(
      "lua", "{\"left_handed\": 0, \"mice\": [\"odd;mouse\", \"plain\"], \"devices\": {}}", {"/L"});
  EXPECT_EQ(run.tovik.status, 0) << run.tovik.err;
  ASSERT_GE(run.requests.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(run.requests.end() - 3, run.requests.end()),
            (std::vector<std::string>{Quoted("eval hl.config({input={left_handed=true}})"),
                                      Quoted("eval hl.device({name=\"odd;mouse\", left_handed=true})"),
                                      Quoted("eval hl.device({name=\"plain\", left_handed=true})")}));
  const nlohmann::json state = nlohmann::json::parse(run.state);
  EXPECT_EQ(state["devices"]["odd;mouse"], 1);
  EXPECT_EQ(state["devices"]["plain"], 1);
}

// A termination signal while Hyprland holds the batch unanswered: one line says what may be
// left changed, and the signal ends tovik.
TEST_F(TovikLinuxTest, HyprlandStoppedMidChangeSaysWhatMayBeChanged) {
  fs::create_directories(SocketFolder());
  const fs::path state_file = kWorkDir / "hyprland-state.json";
  std::ofstream(state_file) << State(0, "");
  Child hyprland({"/usr/bin/python3", TOVIK_HYPRLAND_STAND_IN, (SocketFolder() / ".socket.sock").string(),
                  state_file.string(), "hyprlang,stall-batch"},
                 PrivateHomes());
  ASSERT_TRUE(WaitForLine(hyprland, "ready")) << "the stand-in did not start";
  const Finished stopped = RunTovikStoppedWhen(hyprland, kBatchOf, {"/L"}, HyprlandSession());
  hyprland.Stop();
  EXPECT_EQ(stopped.status, -1) << "not ended by the signal";
  EXPECT_EQ(stopped.err, "tovik: stopped by SIGTERM; left-handed use may be changed on some mice\n");
}

TEST_F(TovikLinuxTest, HyprlandThatStallsOrIsMissingGetsOneLine) {
  const HyprlandRun stalled = RunAgainst("hyprlang,stall", State(0, ""), {"/L"});
  EXPECT_EQ(stalled.tovik.status, 1);
  EXPECT_EQ(stalled.tovik.err, "tovik: Hyprland at " + (SocketFolder() / ".socket.sock").string() +
                                   " did not answer within 5 seconds\n");
  EXPECT_LT(stalled.tovik.seconds, 7);

  Environment environment = HyprlandSession();
  environment["HYPRLAND_INSTANCE_SIGNATURE"] = std::nullopt;
  Finished tovik = RunTovik({"/L"}, environment);
  EXPECT_EQ(tovik.status, 1);
  EXPECT_EQ(tovik.err, "tovik: cannot reach Hyprland: HYPRLAND_INSTANCE_SIGNATURE is not set\n");
  environment["HYPRLAND_INSTANCE_SIGNATURE"] = "../../etc";
  tovik = RunTovik({"/L"}, environment);
  EXPECT_EQ(tovik.err, "tovik: HYPRLAND_INSTANCE_SIGNATURE names no instance: ../../etc\n");
  environment["HYPRLAND_INSTANCE_SIGNATURE"] = "gone";
  tovik = RunTovik({"/L"}, environment);
  EXPECT_EQ(tovik.status, 1);
  EXPECT_EQ(tovik.err.rfind("tovik: cannot reach Hyprland at " + (kRuntimeDir / "hypr/gone/.socket.sock").string() +
                                ": No such file or directory",
                            0),
            0u)
      << tovik.err;
}

}  // namespace
}  // namespace tovik_test
