// tovik on Hyprland, against a stand-in that speaks its request socket as Hyprland's own
// sources do (tests/hyprland_stand_in.py): Hyprland is not packaged for Debian 12. The X
// server stands in for XWayland: its map must stay as it is.
#include <nlohmann/json.hpp>

#include "private_session.h"

namespace tovik_test {
namespace {

constexpr char kSignature[] = "v0.45_1700000000_test";
// Prefix of a request that carries several commands at once, separated by ';', as the expected
// requests below are built.
const std::string kBatchOf = "[[BATCH]]";

struct HyprlandRun {
  Finished tovik;
  std::vector<std::string> requests;  // as the stand-in received them
  std::string state;                  // its state file afterwards
};

fs::path SocketFolder() { return kRuntimeDir / "hypr" / kSignature; }

// A Wayland session naming Hyprland, with the signature that points tovik at SocketFolder().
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
  kill(hyprland.pid(), SIGTERM);
  std::istringstream lines(hyprland.Wait().out);
  for (std::string line; std::getline(lines, line);) {
    // Only lines starting with "request " are kept; substr(8) drops that eight-character prefix
    // and leaves the quoted request.
    if (line.rfind("request ", 0) == 0) run.requests.push_back(line.substr(8));
  }
  run.state = ReadFile(state_file);
  return run;
}

// A request as the stand-in prints it: a JSON string.
std::string Quoted(const std::string& request) {
  // Only newline, double quote and backslash are escaped, so "a\nb" becomes "a\\nb" inside quotes;
  // any other character goes through as it is.
  std::string quoted = "\"";
  for (const char c : request) {
    if (c == '\n') quoted += "\\n";
    else if (c == '"' || c == '\\') quoted += std::string("\\") + c;
    else quoted += c;
  }
  return quoted + "\"";
}

// Two mice are always listed; `devices` is the body of the per-device object, e.g. State(0,
// "\"elan-touchpad\": 0") gives a global 0 with one device value.
std::string State(int global, const std::string& devices) {
  return "{\"left_handed\": " + std::to_string(global) +
         ", \"mice\": [\"logitech-usb-receiver\", \"elan-touchpad\"], \"devices\": {" + devices + "}}";
}

// Two mice, the second with a device block of its own: a change sets the global value and
// each mouse's own, so that both feel it; nothing is sent where the global value matches.
TEST_F(TovikLinuxTest, HyprlandSetsTheGlobalValueAndEachMouse) {
  // The two reads tovik sends first whenever it goes on to change anything: the global value, then
  // the device list.
  const std::string get = Quoted("j/getoption input:left_handed"), devices = Quoted("j/devices");
  // One batch sets the global value and then each listed mouse in order.
  const auto keywords = [](const char* value) {
    return Quoted(kBatchOf + "keyword input:left_handed " + value + ";keyword device[logitech-usb-receiver]:left_handed " +
                  value + ";keyword device[elan-touchpad]:left_handed " + value);
  };
  // The Lua form of the same change, expected after the keyword batch in the "lua" and "newest"
  // modes.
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
  // In the third case only the global value is read: it already equals the /L target, so no device
  // list is fetched and the state stays unchanged.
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
      {"a flip with a Lua configuration", "lua", State(0, "\"elan-touchpad\": 0"), {},
       {get, devices, keywords("1"), evals("true")},
       "{\"left_handed\": 1, \"mice\": [\"logitech-usb-receiver\", \"elan-touchpad\"], \"devices\": "
       "{\"elan-touchpad\": 1, \"logitech-usb-receiver\": 1}}"},
      {"/R on the newest Hyprland, which has no keyword", "newest", State(1, ""), {"/R"},
       {get, devices, keywords("0"), evals("false")},
       "{\"left_handed\": 0, \"mice\": [\"logitech-usb-receiver\", \"elan-touchpad\"], \"devices\": "
       "{\"logitech-usb-receiver\": 0, \"elan-touchpad\": 0}}"},
  };
  // The X pointer map stands in for XWayland's and is checked at the end to be untouched by every
  // case.
  SetPointerMap(kNormal);
  for (const Case& c : cases) {
    const HyprlandRun run = RunAgainst(c.mode, c.state, c.arguments);
    EXPECT_EQ(run.tovik.status, 0) << c.name << ": " << run.tovik.err;
    EXPECT_EQ(run.tovik.err, "") << c.name;
    EXPECT_EQ(run.requests, c.requests) << c.name;
    // Compared as parsed JSON, so key order does not matter; the "newest" case lists its devices
    // in another order.
    EXPECT_EQ(nlohmann::json::parse(run.state), nlohmann::json::parse(c.state_after)) << c.name;
  }
  EXPECT_EQ(GetPointerMap(), kNormal);
}

// A refused command: what Hyprland took is put back (the mice to the global value they
// were taken to have), and one line says what was refused.
TEST_F(TovikLinuxTest, HyprlandPutsBackWhatItTookWhenACommandIsRefused) {
  // put_back is the last request expected; err is tovik's whole standard error.
  struct Case {
    const char* name;
    std::string mode;
    std::vector<std::string> put_back;
    std::string err;
  };
  // The hyprlang message shows the refusal's line break as the two characters backslash and n, so
  // it still fits on one line.
  const Case cases[] = {
      {"hyprlang", "hyprlang,refuse:elan-touchpad",
       {kBatchOf + "keyword input:left_handed 0;keyword device[logitech-usb-receiver]:left_handed 0"},
       "tovik: Hyprland refused \"keyword device[elan-touchpad]:left_handed 1\": error: device elan-touchpad is "
       "busy\\nreally; the settings it had changed were put back\n"},
      {"Lua", "lua,refuse:elan-touchpad",
       {kBatchOf + "eval hl.config({input={left_handed=false}});eval hl.device({name=\"logitech-usb-receiver\", "
                   "left_handed=false})"},
       "tovik: Hyprland refused \"eval hl.device({name=\"elan-touchpad\", left_handed=true})\": error: device "
       "elan-touchpad is busy; the settings it had changed were put back\n"},
  };
  for (const Case& c : cases) {
    // Every case starts with the global value and elan-touchpad at 0 and asks for left-handed, so
    // the refused elan-touchpad is the last mouse set.
    const HyprlandRun run = RunAgainst(c.mode, State(0, "\"elan-touchpad\": 0"), {"/L"});
    EXPECT_EQ(run.tovik.status, 1) << c.name;
    EXPECT_EQ(run.tovik.err, c.err) << c.name;
    ASSERT_FALSE(run.requests.empty()) << c.name;
    // The put-back batch covers only what was taken before the refusal: the global value and
    // logitech-usb-receiver, not the refused mouse.
    EXPECT_EQ(run.requests.back(), Quoted(c.put_back[0])) << c.name;
    const nlohmann::json state = nlohmann::json::parse(run.state);
    EXPECT_EQ(state["left_handed"], 0) << c.name;
    EXPECT_EQ(state["devices"]["logitech-usb-receiver"], 0) << c.name;
    EXPECT_EQ(state["devices"]["elan-touchpad"], 0) << c.name;
  }
}

// A mouse whose name holds ';' would be split by a batch: its command goes alone.
TEST_F(TovikLinuxTest, HyprlandSendsACommandHoldingASemicolonAlone) {
  const HyprlandRun run = RunAgainst(
      "lua", "{\"left_handed\": 0, \"mice\": [\"odd;mouse\", \"plain\"], \"devices\": {}}", {"/L"});
  EXPECT_EQ(run.tovik.status, 0) << run.tovik.err;
  // Checked first, so taking the last three requests cannot step before begin().
  ASSERT_GE(run.requests.size(), 3u);
  // Without the batch prefix: the odd name and its neighbour each go as a request of their own.
  EXPECT_EQ(std::vector<std::string>(run.requests.end() - 3, run.requests.end()),
            (std::vector<std::string>{Quoted("eval hl.config({input={left_handed=true}})"),
                                      Quoted("eval hl.device({name=\"odd;mouse\", left_handed=true})"),
                                      Quoted("eval hl.device({name=\"plain\", left_handed=true})")}));
  const nlohmann::json state = nlohmann::json::parse(run.state);
  EXPECT_EQ(state["devices"]["odd;mouse"], 1);
  EXPECT_EQ(state["devices"]["plain"], 1);
}

TEST_F(TovikLinuxTest, HyprlandThatStallsOrIsMissingGetsOneLine) {
  const HyprlandRun stalled = RunAgainst("hyprlang,stall", State(0, ""), {"/L"});
  EXPECT_EQ(stalled.tovik.status, 1);
  EXPECT_EQ(stalled.tovik.err, "tovik: Hyprland at " + (SocketFolder() / ".socket.sock").string() +
                                   " did not answer within 5 seconds\n");
  // The bound of seven leaves room for starting up past the five-second wait.
  EXPECT_LT(stalled.tovik.seconds, 7);

  Environment environment = HyprlandSession();
  // nullopt removes the variable from tovik's environment rather than setting it empty.
  environment["HYPRLAND_INSTANCE_SIGNATURE"] = std::nullopt;
  Finished tovik = RunTovik({"/L"}, environment);
  EXPECT_EQ(tovik.status, 1);
  EXPECT_EQ(tovik.err, "tovik: cannot reach Hyprland: HYPRLAND_INSTANCE_SIGNATURE is not set\n");
  // A signature that climbs out of the runtime folder is refused before any connection is tried.
  environment["HYPRLAND_INSTANCE_SIGNATURE"] = "../../etc";
  tovik = RunTovik({"/L"}, environment);
  EXPECT_EQ(tovik.err, "tovik: HYPRLAND_INSTANCE_SIGNATURE names no instance: ../../etc\n");
  environment["HYPRLAND_INSTANCE_SIGNATURE"] = "gone";
  tovik = RunTovik({"/L"}, environment);
  EXPECT_EQ(tovik.status, 1);
  // Only the start of the message is checked, since the error text after it may go on.
  EXPECT_EQ(tovik.err.rfind("tovik: cannot reach Hyprland at " + (kRuntimeDir / "hypr/gone/.socket.sock").string() +
                                ": No such file or directory",
                            0),
            0u)
      << tovik.err;
}

}  // namespace
}  // namespace tovik_test
