// tovik --bind-keys and --unbind-keys on labwc: the three keybinds in the user's rc.xml,
// every other byte kept, then labwc told to reload. Against the stand-in that Debian 12
// needs (tests/fixtures/labwc_stand_in/labwc, which counts reloads), and where labwc is
// installed, the real one, headless, which must parse the binds (it prints what it parsed).
#include <signal.h>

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

// A key is taken as labwc takes it: its modifiers as labwc's parser names them, in any order,
// and the key by its keysym (an alias, a number, any case). A bind of another command on
// one of the three keys, however written, is refused in one line naming it; a bind labwc
// reads as another key, or drops, takes none of them.
TEST_F(TovikLinuxTest, LabwcKeysComparedAsLabwcReadsThem) {
  fs::remove_all(kUserFile.parent_path());
  fs::remove_all(kSystemFolder);
  LabwcStandIn labwc({});
  const Environment session = labwc.Session();
  const struct {
    const char* key;
    const char* hotkey;  // the one labwc takes it for, or null
  } kKeys[] = {
      {"Mod1-C-S-F10", "F10"}, {"C-A-S-L1", "F11"},   {"C-A-S-0xffc7", "F10"}, {"S-C-A-f12", "F12"},
      {"C-Mod1-S-f11", "F11"}, {"C-A-S-F10-", nullptr}, {"C-A-S-Mod2-F10", nullptr}, {"C-A-W-F10", nullptr},
      {"c-a-s-F10", nullptr},  {"C-A-S-F13", nullptr},  {"C-A-F10", nullptr},     {"C-A-S-NoSuchKey", nullptr},
  };
  int reloads = 0;
  for (const auto& [key, hotkey] : kKeys) {
    const std::string mine = std::string("<labwc_config><keyboard><keybind key=\"") + key +
                             "\"><action name=\"Execute\" command=\"foot\"/></keybind></keyboard></labwc_config>\n";
    WriteFile(kUserFile, mine);
    Finished tovik = RunTovik({"--bind-keys"}, session);
    if (hotkey) {
      EXPECT_EQ(tovik.status, 1) << key;
      EXPECT_EQ(tovik.err, std::string("tovik: Ctrl+Alt+Shift+") + hotkey + " is already bound to \"" + key +
                               "\" (foot) in labwc's key bindings (" + kUserFile.string() + "); nothing was changed\n");
      EXPECT_EQ(ReadFile(kUserFile), mine) << key;
      EXPECT_EQ(labwc.Reloads(reloads), reloads) << key;
    } else {
      EXPECT_EQ(tovik.status, 0) << key << ": " << tovik.err;
      EXPECT_NE(ReadFile(kUserFile).find("<keybind key=\"C-A-S-F12\">"), std::string::npos) << key;
      EXPECT_EQ(labwc.Reloads(++reloads), reloads) << key;
    }
  }
  // tovik's own bind, written in another spelling, is tovik's: already bound, on its key.
  WriteFile(kUserFile, "<labwc_config><keyboard><keybind key=\"Mod1-S-C-f10\"><action name=\"Execute\" command=\"" +
                           kTovik + "\"/></keybind></keyboard></labwc_config>\n");
  Finished tovik = RunTovik({"--bind-keys"}, session);
  EXPECT_EQ(tovik.status, 0) << tovik.err;
  EXPECT_NE(tovik.out.find(kTovik + ": already bound to <Control><Alt><Shift>F10\n"), std::string::npos) << tovik.out;
  fs::remove_all(kUserFile.parent_path());
}

// labwc loads its own keys by itself only where no file it reads binds one: where none
// does (the user's file read alone, or every file of a merge), <default/> goes before
// tovik's binds, so that Alt-Tab and the rest stay; where one binds a key or holds
// <default/>, none is added.
TEST_F(TovikLinuxTest, LabwcDefaultKeysStay) {
  const std::string bound = "<?xml version=\"1.0\"?>\n<labwc_config>\n  <keyboard>\n" + Binds("    ", kTovik) +
                            "  </keyboard>\n</labwc_config>\n";
  const std::string with_defaults = "<?xml version=\"1.0\"?>\n<labwc_config>\n  <keyboard>\n    <default/>\n" +
                                    Binds("    ", kTovik) + "  </keyboard>\n</labwc_config>\n";
  const struct {
    const char* name;
    std::vector<std::string> options;
    const char* system;  // the system's file, or null
    const std::string& expected;
  } kCases[] = {
      {"merged, no file binds a key", {"-m"}, "<labwc_config><core><gap>2</gap></core></labwc_config>\n", with_defaults},
      {"merged, no system file", {"--merge-config"}, nullptr, with_defaults},
      {"merged, the system binds a key", {"-m"},
       "<labwc_config><keyboard><keybind key=\"W-Return\"><action name=\"Execute\" command=\"foot\"/></keybind>"
       "</keyboard></labwc_config>\n",
       bound},
      {"merged, the system loads the defaults", {"-m"},
       "<labwc_config><keyboard><default/></keyboard></labwc_config>\n", bound},
      {"alone", {}, nullptr, with_defaults},
  };
  for (const auto& test : kCases) {
    fs::remove_all(kUserFile.parent_path());
    fs::remove_all(kSystemFolder);
    if (test.system) WriteFile(kSystemFile, test.system);
    LabwcStandIn labwc(test.options);
    Finished tovik = RunTovik({"--bind-keys"}, labwc.Session());
    EXPECT_EQ(tovik.status, 0) << test.name << ": " << tovik.err;
    EXPECT_EQ(ReadFile(kUserFile), test.expected) << test.name;
    EXPECT_EQ(labwc.Reloads(1), 1) << test.name;
  }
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

// How often `text` stands in `log`.
std::size_t Count(const std::string& log, const std::string& text) {
  std::size_t count = 0;
  for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
  return count;
}

std::string Keybind(const std::string& key, const std::string& command) {
  return "<keybind key=\"" + key + "\"><action name=\"Execute\" command=\"" + command + "\"/></keybind>";
}

// The real labwc takes these spellings for tovik's keys: with a bind on the key as tovik
// writes it after the user's, it replaces the user's (its debug log says so). tovik refuses
// each, writing nothing.
TEST_F(TovikLinuxTest, RealLabwcKeysInOtherSpellingsAreTaken) {
  if (FindInstalled({"labwc"}).empty()) GTEST_SKIP() << "labwc is not installed (Debian 12 has no package)";
  HeadlessCompositor labwc;
  const fs::path user = labwc.config() / "labwc" / "rc.xml";
  WriteFile(user, "<labwc_config/>\n");
  std::ofstream(labwc.home() / "autostart.sh") << labwc.AutostartCommand() << "\n";
  ASSERT_TRUE(labwc.Start({"labwc", "-d", "-s", "sh " + (labwc.home() / "autostart.sh").string()}))
      << "labwc did not start:\n" << labwc.Log();
  Environment session = labwc.Session();
  const pid_t pid = static_cast<pid_t>(std::stol(session["LABWC_PID"].value_or("0")));
  ASSERT_GT(pid, 1);
  for (const auto& [key, hotkey] : {std::pair{"Mod1-C-S-F10", "F10"}, {"C-A-S-L1", "F11"}, {"C-A-S-0xffc7", "F10"}}) {
    const std::string mine = "<labwc_config><keyboard>" + Keybind(key, "foot") + "</keyboard></labwc_config>\n";
    WriteFile(user, mine);
    const std::size_t reads = LabwcReads(labwc, user);
    Finished tovik = labwc.RunTovik({"--bind-keys"}, session);
    EXPECT_EQ(tovik.status, 1) << key;
    EXPECT_EQ(tovik.err, std::string("tovik: Ctrl+Alt+Shift+") + hotkey + " is already bound to \"" + key +
                             "\" (foot) in labwc's key bindings (" + user.string() + "); nothing was changed\n");
    EXPECT_EQ(ReadFile(user), mine);
    // What labwc makes of the two binds together.
    const std::size_t replaced = Count(labwc.Log(), "Replaced 1 keybinds");
    WriteFile(user, "<labwc_config><keyboard>" + Keybind(key, "foot") +
                        Keybind(std::string("C-A-S-") + hotkey, "true") + "</keyboard></labwc_config>\n");
    ASSERT_EQ(kill(pid, SIGHUP), 0);
    EXPECT_TRUE(Eventually([&] { return LabwcReads(labwc, user) > reads &&
                                        Count(labwc.Log(), "Replaced 1 keybinds") > replaced; }, 10))
        << key << "\n" << labwc.Log();
  }
}

// Under merge, where no file binds a key, labwc loads its own keys (Alt-Tab, Alt-F4, the
// root menu's); after --bind-keys it still does, through the <default/> that tovik put
// first (labwc prints the element as it reads it).
TEST_F(TovikLinuxTest, RealLabwcMergedKeepsItsDefaultKeys) {
  if (FindInstalled({"labwc"}).empty()) GTEST_SKIP() << "labwc is not installed (Debian 12 has no package)";
  HeadlessCompositor labwc;
  const fs::path system = labwc.home() / "xdg";
  WriteFile(system / "labwc" / "rc.xml", "<labwc_config><core><gap>2</gap></core></labwc_config>\n");
  const fs::path user = labwc.config() / "labwc" / "rc.xml";
  fs::create_directories(user.parent_path());
  std::ofstream(labwc.home() / "autostart.sh") << labwc.AutostartCommand() << "\n";
  ASSERT_TRUE(labwc.Start({"env", "XDG_CONFIG_DIRS=" + system.string(), "LABWC_DEBUG_CONFIG_NODENAMES=1", "stdbuf",
                           "-oL", "labwc", "-m", "-V", "-s", "sh " + (labwc.home() / "autostart.sh").string()}))
      << "labwc did not start:\n" << labwc.Log();
  EXPECT_TRUE(Eventually([&] { return labwc.Log().find("load default key bindings") != std::string::npos; }, 10))
      << labwc.Log();
  EXPECT_EQ(Count(labwc.Log(), "default.keyboard"), 0u) << labwc.Log();
  Finished tovik = labwc.RunTovik({"--bind-keys"}, labwc.Session());
  ASSERT_EQ(tovik.status, 0) << tovik.err;
  EXPECT_TRUE(Eventually([&] { return LabwcReads(labwc, user) > 0 && Count(labwc.Log(), "C-A-S-F12") > 0; }, 10))
      << labwc.Log();
  EXPECT_GT(Count(labwc.Log(), "default.keyboard"), 0u) << labwc.Log();
  EXPECT_EQ(labwc.Log().find("error parsing config file"), std::string::npos) << labwc.Log();
}

}  // namespace
}  // namespace tovik_test
