// tovik --bind-keys and --unbind-keys on labwc: the three keybinds in the user's rc.xml,
// every other byte kept, then labwc told to reload. Against the stand-in that Debian 12
// needs (tests/fixtures/labwc_stand_in/labwc, which counts reloads), and where labwc is
// installed, the real one, headless, which must parse the binds (it prints what it parsed).
#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include "fixtures/labwc.h"

namespace tovik_test {
namespace {

const fs::path& kUserFile = kLabwcUserFile;
const fs::path& kSystemFolder = kLabwcSystemFolder;
const fs::path& kSystemFile = kLabwcSystemFile;

// The binds as tovik writes them, indented by `indent`, for tovik at `program`.
std::string Binds(const std::string& indent, const std::string& program) {
  std::string binds;
  for (const auto& [key, argument] : {std::pair{"F10", ""}, {"F11", " /L"}, {"F12", " /R"}}) {
    binds += indent + "<keybind key=\"C-A-S-" + key + "\">\n" + indent + "  <action name=\"Execute\" command=\"" +
             program + argument + "\"/>\n" + indent + "</keybind>\n";
  }
  return binds;
}

// --bind-keys adds the three binds, with <default/> first where labwc reads the file alone
// and it bound nothing; again, it says they are bound and writes nothing; --unbind-keys
// takes out only tovik's; a key that runs something else is refused, naming it.
TEST_F(TovikLinuxTest, LabwcBindsTheKeysInRcXml) {
  fs::remove_all(kUserFile.parent_path());
  fs::remove_all(kSystemFolder);
  std::optional<LabwcStandIn> labwc;
  labwc.emplace(std::vector<std::string>{});
  Environment session = labwc->Session();
  const std::string mine = "<?xml version=\"1.0\"?>\n<!-- mine -->\n<labwc_config>\n  <core><gap>4</gap></core>\n"
                           "</labwc_config>\n";
  WriteFile(kUserFile, mine);

  Finished tovik = RunTovik({"--bind-keys"}, session);
  ASSERT_EQ(tovik.status, 0) << tovik.err;
  EXPECT_EQ(tovik.out, "Ctrl+Alt+Shift+F10: " + kTovik + "\nCtrl+Alt+Shift+F11: " + kTovik +
                           " /L\nCtrl+Alt+Shift+F12: " + kTovik + " /R\n");
  const std::string bound = "<?xml version=\"1.0\"?>\n<!-- mine -->\n<labwc_config>\n  <core><gap>4</gap></core>\n"
                            "  <keyboard>\n    <default/>\n" + Binds("    ", kTovik) + "  </keyboard>\n"
                            "</labwc_config>\n";
  EXPECT_EQ(ReadFile(kUserFile), bound);
  EXPECT_EQ(labwc->Reloads(1), 1);

  tovik = RunTovik({"--bind-keys"}, session);
  ASSERT_EQ(tovik.status, 0) << tovik.err;
  EXPECT_EQ(tovik.out, kTovik + ": already bound to <Control><Alt><Shift>F10\n" + kTovik +
                           " /L: already bound to <Control><Alt><Shift>F11\n" + kTovik +
                           " /R: already bound to <Control><Alt><Shift>F12\n");
  EXPECT_EQ(ReadFile(kUserFile), bound);
  EXPECT_EQ(labwc->Reloads(1), 1);

  tovik = RunTovik({"--unbind-keys"}, session);
  ASSERT_EQ(tovik.status, 0) << tovik.err;
  EXPECT_EQ(tovik.out, "removed: " + kTovik + "\nremoved: " + kTovik + " /L\nremoved: " + kTovik + " /R\n");
  EXPECT_EQ(ReadFile(kUserFile), "<?xml version=\"1.0\"?>\n<!-- mine -->\n<labwc_config>\n  <core><gap>4</gap></core>\n"
                                 "  <keyboard>\n    <default/>\n  </keyboard>\n</labwc_config>\n");
  EXPECT_EQ(labwc->Reloads(2), 2);
  tovik = RunTovik({"--unbind-keys"}, session);
  EXPECT_EQ(tovik.status, 0) << tovik.err;
  EXPECT_EQ(labwc->Reloads(2), 2);

  // A key of the system's file (labwc merges it) that runs something else: nothing written.
  WriteFile(kSystemFile, "<openbox_config xmlns=\"http://openbox.org/3.4/rc\"><keyboard>"
                     "<keybind key=\"S-A-C-f11\"><action name=\"Execute\" command=\"lxterminal\"/></keybind>"
                     "</keyboard></openbox_config>\n");
  WriteFile(kUserFile, mine);
  labwc.emplace(std::vector<std::string>{"-m"});
  session = labwc->Session();
  tovik = RunTovik({"--bind-keys"}, session);
  EXPECT_EQ(tovik.status, 1);
  EXPECT_EQ(tovik.err, "tovik: Ctrl+Alt+Shift+F11 is already bound to \"S-A-C-f11\" (lxterminal) in labwc's key "
                       "bindings (" + kUserFile.string() + "); nothing was changed\n");
  EXPECT_EQ(ReadFile(kUserFile), mine);
  EXPECT_EQ(labwc->Reloads(0), 0);
  // Under merge, no <default/>: it would put labwc's defaults over the system's binds.
  WriteFile(kSystemFile, "<openbox_config><keyboard><default/></keyboard></openbox_config>\n");
  fs::remove(kUserFile);
  tovik = RunTovik({"--bind-keys"}, session);
  EXPECT_EQ(tovik.status, 0) << tovik.err;
  EXPECT_EQ(ReadFile(kUserFile), "<?xml version=\"1.0\"?>\n<labwc_config>\n  <keyboard>\n" + Binds("    ", kTovik) +
                                     "  </keyboard>\n</labwc_config>\n");
  labwc.reset();
  fs::remove_all(kUserFile.parent_path());
  fs::remove_all(kSystemFolder);
}

// The real labwc parses the three binds tovik wrote, and rereads the file without an error.
TEST_F(TovikLinuxTest, RealLabwcTakesTheBinds) {
  if (FindInstalled({"labwc"}).empty()) GTEST_SKIP() << "labwc is not installed (Debian 12 has no package)";
  HeadlessCompositor labwc;
  const fs::path user = labwc.config() / "labwc" / "rc.xml";
  WriteFile(user, "<?xml version=\"1.0\"?>\n<labwc_config>\n  <keyboard>\n    <keybind key=\"W-Return\">\n"
              "      <action name=\"Execute\" command=\"foot\"/>\n    </keybind>\n  </keyboard>\n</labwc_config>\n");
  std::ofstream(labwc.home() / "autostart.sh") << labwc.AutostartCommand() << "\n";
  ASSERT_TRUE(labwc.Start({"env", "LABWC_DEBUG_CONFIG_NODENAMES=1", "stdbuf", "-oL", "labwc", "-V", "-s",
                           "sh " + (labwc.home() / "autostart.sh").string()}))
      << "labwc did not start:\n" << labwc.Log();
  Environment session = labwc.Session();
  const std::string program = (labwc.home().parent_path() / "tovik").string();
  const auto reads = [&] { return LabwcReads(labwc, user); };
  const std::size_t before = reads();
  Finished tovik = labwc.RunTovik({"--bind-keys"}, session);
  ASSERT_EQ(tovik.status, 0) << tovik.err;
  // What it parsed, as it prints it (0.8 a value a line, 0.20 a binding with its content).
  // labwc logs that it reads the file before it parses it: the test waits for these too, or
  // it may read the log between the two (it once did, in Debian 13).
  const std::vector<std::string> parsed = {"C-A-S-F10", "C-A-S-F11", "C-A-S-F12", program + " /L\n"};
  const auto all_parsed = [&] {
    const std::string log = labwc.Log();
    return std::all_of(parsed.begin(), parsed.end(),
                       [&](const std::string& text) { return log.find(text) != std::string::npos; });
  };
  EXPECT_TRUE(Eventually([&] { return reads() > before && all_parsed(); }, 10)) << labwc.Log();
  const std::string log = labwc.Log();
  for (const std::string& text : parsed) {
    EXPECT_NE(log.find(text), std::string::npos) << text << "\n" << log;
  }
  EXPECT_EQ(log.find("error parsing config file"), std::string::npos) << log;
  EXPECT_EQ(log.find("parser error"), std::string::npos) << log;
  EXPECT_EQ(log.find("Invalid keybind"), std::string::npos) << log;
  // Again: already bound, nothing written, no reload.
  const std::string bound = ReadFile(user);
  const std::size_t after_bind = reads();
  tovik = labwc.RunTovik({"--bind-keys"}, session);
  EXPECT_EQ(tovik.status, 0) << tovik.err;
  EXPECT_NE(tovik.out.find(program + " /L: already bound"), std::string::npos) << tovik.out;
  EXPECT_EQ(ReadFile(user), bound);
  tovik = labwc.RunTovik({"--unbind-keys"}, session);
  EXPECT_EQ(tovik.status, 0) << tovik.err;
  EXPECT_EQ(ReadFile(user).find("C-A-S-"), std::string::npos);
  EXPECT_TRUE(Eventually([&] { return reads() > after_bind; }, 10)) << labwc.Log();
  // A key that runs something else: one line naming it, nothing written, no reload.
  const std::string other = "<labwc_config><keyboard><keybind key=\"C-A-S-F12\"><action name=\"Execute\" "
                            "command=\"foot\"/></keybind></keyboard></labwc_config>\n";
  WriteFile(user, other);
  const std::size_t before_conflict = reads();
  tovik = labwc.RunTovik({"--bind-keys"}, session);
  EXPECT_EQ(tovik.status, 1);
  EXPECT_EQ(tovik.err, "tovik: Ctrl+Alt+Shift+F12 is already bound to \"C-A-S-F12\" (foot) in labwc's key bindings (" +
                           user.string() + "); nothing was changed\n");
  EXPECT_EQ(ReadFile(user), other);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(reads(), before_conflict);
  EXPECT_EQ(labwc.Log().find("error parsing config file"), std::string::npos) << labwc.Log();
}

}  // namespace
}  // namespace tovik_test
