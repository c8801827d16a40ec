// tovik in a sway session: a stand-in with devices and the real headless sway.
#include <fstream>
#include <thread>

#include "fixtures/private_session.h"

namespace tovik_test {
namespace {

std::string SwayInput(const char* type, const char* left_handed, const char* identifier = "1:2:Test") {
  return std::string(R"({"identifier": ")") + identifier + R"(", "name": "Test", "type": ")" + type +
         R"(", "libinput": {"send_events": "enabled", "natural_scroll": "disabled", "left_handed": ")" +
         left_handed + R"("}})";
}

// tovik with `arguments` in a sway session, against the stand-in answering `inputs` and
// `replies`; `stand_in` receives what the stand-in printed.
Finished RunTovikWithSway(const std::string& inputs, const std::string& replies,
                          const std::vector<std::string>& arguments, Finished* stand_in) {
  const std::string socket = (kRuntimeDir / "sway-stand-in.sock").string();
  Child sway({"/usr/bin/python3", kSwayStandIn, socket, inputs, replies}, PrivateHomes());
  EXPECT_TRUE(WaitForLine(sway, "ready")) << "the stand-in did not start";
  Environment environment = PrivateHomes();
  environment["DISPLAY"] = PrivateDesktop::display;
  environment["XDG_CURRENT_DESKTOP"] = "sway";
  environment["WAYLAND_DISPLAY"] = "wayland-1";
  environment["SWAYSOCK"] = socket;
  const Finished tovik = RunTovik(arguments, environment);
  *stand_in = sway.Stop();
  return tovik;
}

// Device-level behaviour over sway's IPC, against a stand-in that speaks it
// (tests/fixtures/sway_stand_in.py): headless sway has no input devices. The X server stands in for
// XWayland: its map must stay as it is.
TEST_F(TovikLinuxTest, SwayChangesEveryMouseAndTouchpadThroughItsIpc) {
  const std::string mouse_off = SwayInput("pointer", "disabled"), mouse_on = SwayInput("pointer", "enabled");
  const std::string pad_off = SwayInput("touchpad", "disabled"), pad_on = SwayInput("touchpad", "enabled");
  const std::string keyboard = R"({"identifier": "1:1:Keys", "name": "Keys", "type": "keyboard"})";
  const std::string both_on = "input type:pointer left_handed enabled; input type:touchpad left_handed enabled";
  const std::string both_off = "input type:pointer left_handed disabled; input type:touchpad left_handed disabled";
  const std::string chain = "/R/L/R/L/R/L/R/L";
  const std::string ok2 = R"([{"success": true}, {"success": true}])", ok1 = R"([{"success": true}])";
  const std::string refused_pad =
      R"([{"success": true}, {"success": false, "error": "touchpad \u001b[31mbusy\nreally"}])";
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
      {"/R from a mixed state makes every device right-handed", "[" + mouse_on + "," + pad_off + "]", ok2, {"/R"},
       {both_off}, 0, ""},
      {"a chain sends one command", "[" + mouse_off + "]", ok1, {chain},
       {"input type:pointer left_handed enabled"}, 0, ""},
      {"no mouse or touchpad", "[" + keyboard + "]", ok1, {"/L"}, {}, 1,
       "tovik: sway has no mouse or touchpad that can be made left-handed\n"},
      {"a refused command", "[" + mouse_off + "]", R"([{"success": false, "error": "no such input"}])",
       {"/L"}, {"input type:pointer left_handed enabled"}, 1,
       "tovik: sway refused \"input type:pointer left_handed enabled\": no such input\n"},
      {"an answer short of one result per command", "[" + mouse_off + "," + pad_off + "]", ok1, {},
       {both_on}, 1, "tovik: sway answered \"" + both_on + "\" with [{\"success\": true}]\n"},
      // All or nothing: a refusal part-way puts back the types already changed. sway's
      // own text is shown on one line, its control characters escaped.
      {"a refusal part-way puts the mice back", "[" + mouse_off + "," + pad_off + "]",
       refused_pad + "\n" + ok1, {}, {both_on, "input type:pointer left_handed disabled"}, 1,
       "tovik: sway refused \"" + both_on + "\": touchpad \\x1b[31mbusy\\nreally\n"},
      {"mice set differently are put back one by one",
       "[" + mouse_on + "," + SwayInput("pointer", "disabled", "3:4:Other") + "," + pad_off + "]",
       refused_pad + "\n" + ok2, {},
       {both_on, R"(input "1:2:Test" left_handed enabled; input "3:4:Other" left_handed disabled)"}, 1,
       "tovik: sway refused \"" + both_on + "\": touchpad \\x1b[31mbusy\\nreally\n"},
      {"putting back refused too", "[" + mouse_off + "," + pad_off + "]",
       refused_pad + "\n" + R"([{"success": false, "error": "no"}])", {},
       {both_on, "input type:pointer left_handed disabled"}, 1,
       "tovik: sway refused \"" + both_on + "\": touchpad \\x1b[31mbusy\\nreally; the devices it had "
       "changed could not all be put back\n"},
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
  for (const Case& c : cases) {
    Finished stand_in;
    const Finished tovik = RunTovikWithSway(c.inputs, c.reply, c.arguments, &stand_in);
    std::string commands = "ready\n";
    for (const std::string& command : c.commands) commands += "command " + command + "\n";
    EXPECT_EQ(tovik.status, c.status) << c.name;
    EXPECT_EQ(tovik.err, c.err) << c.name;
    EXPECT_EQ(stand_in.out, commands) << c.name << "\n" << stand_in.err;
    EXPECT_EQ(GetPointerMap(), kNormal) << c.name;
  }
}

// sway that stalls, closes, or answers with a document nested far too deep: one line and
// status 1 within the deadline, never a hang, a death by signal or a crash.
TEST_F(TovikLinuxTest, SwayThatMisbehavesGetsOneLineWithinTheDeadline) {
  const std::string mouse_off = SwayInput("pointer", "disabled");
  struct Case {
    const char* name;
    std::string inputs, reply;
    std::string err;  // a pattern
  };
  const std::string at = "sway at " + (kRuntimeDir / "sway-stand-in.sock").string();
  const Case cases[] = {
      {"no answer to GET_INPUTS", "@stall", "", at + " did not answer within 5 seconds"},
      {"no answer to the command", "[" + mouse_off + "]", "@stall",
       at + " did not answer within 5 seconds; left-handed use may be changed on some devices"},
      // Whether tovik's write or its read meets the closed end first is a race.
      {"closed before the command", "[" + mouse_off + "]", "@close",
       "(" + at + " closed the connection|cannot write to " + at + ": Broken pipe)"},
      {"JSON nested 200,000 deep", "@deep:200000", "", "sway's answer nests deeper than 32 levels: \\[{80}"},
  };
  for (const Case& c : cases) {
    Finished stand_in;
    const Finished tovik = RunTovikWithSway(c.inputs, c.reply, {"/L"}, &stand_in);
    EXPECT_EQ(tovik.status, 1) << c.name;
    EXPECT_TRUE(FullMatch(tovik.err, "tovik: " + c.err + "\n")) << c.name << ": " << tovik.err;
    EXPECT_LT(tovik.seconds, 7) << c.name;
  }
}

// A termination signal while sway holds the batch of commands unanswered: one line says
// what may be left changed, and the signal ends tovik.
TEST_F(TovikLinuxTest, SwayStoppedMidChangeSaysWhatMayBeChanged) {
  const std::string socket = (kRuntimeDir / "sway-stand-in.sock").string();
  Child sway({"/usr/bin/python3", kSwayStandIn, socket, "[" + SwayInput("pointer", "disabled") + "]", "@stall"},
             PrivateHomes());
  ASSERT_TRUE(WaitForLine(sway, "ready")) << "the stand-in did not start";
  Environment environment = PrivateHomes();
  environment["XDG_CURRENT_DESKTOP"] = "sway";
  environment["WAYLAND_DISPLAY"] = "wayland-1";
  environment["SWAYSOCK"] = socket;
  const Finished stopped = RunTovikStoppedWhen(sway, "command ", {"/L"}, environment);
  sway.Stop();
  EXPECT_EQ(stopped.status, -1) << "not ended by the signal";
  EXPECT_EQ(stopped.err, "tovik: stopped by SIGTERM; left-handed use may be changed on some devices\n");
}

TEST_F(TovikLinuxTest, SwayWithoutItsSocketFailsInOneLine) {
  Environment environment = X11Session();
  environment["XDG_CURRENT_DESKTOP"] = "sway";
  environment["WAYLAND_DISPLAY"] = "wayland-1";
  Finished tovik = RunProgram({kTovik}, environment);
  EXPECT_EQ(tovik.status, 1);
  EXPECT_EQ(tovik.err, "tovik: cannot reach sway: SWAYSOCK is not set\n");
  environment["SWAYSOCK"] = (kRuntimeDir / "no-such.sock").string();
  tovik = RunProgram({kTovik}, environment);
  EXPECT_EQ(tovik.status, 1);
  EXPECT_EQ(tovik.err, "tovik: cannot reach sway at " + *environment["SWAYSOCK"] +
                           ": No such file or directory\n");
}

// The real sway, headless (HeadlessCompositor), run by nobody as it refuses root. Headless,
// it has no input devices: tovik, started in the environment sway gives its programs, must
// say so rather than succeed.
TEST_F(TovikLinuxTest, RealHeadlessSwayWithoutDevicesIsRefused) {
  HeadlessCompositor sway;
  const fs::path config = sway.home() / "sway-config";
  std::ofstream(config) << "xwayland disable\nexec " << sway.AutostartCommand() << "\n";
  ASSERT_TRUE(sway.Start({"sway", "-c", config.string()})) << "sway did not start:\n" << sway.Log();
  const Environment session = sway.Session();
  ASSERT_TRUE(session.count("SWAYSOCK") && session.at("SWAYSOCK")) << "sway gave its programs no SWAYSOCK";
  const Finished tovik = sway.RunTovik({"/L"}, session);
  EXPECT_EQ(tovik.status, 1);
  EXPECT_EQ(tovik.err, "tovik: sway has no mouse or touchpad that can be made left-handed\n");
}

}  // namespace
}  // namespace tovik_test
