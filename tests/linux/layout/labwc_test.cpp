// tovik on labwc: the layout in rc.xml, every other byte kept, then labwc told to reload.
// Debian 12 has no labwc: there a stand-in (tests/fixtures/labwc_stand_in/labwc) is the
// process LABWC_PID names, which counts the reloads it is sent. Where labwc is installed
// (Debian 13's 0.8.3, sid's 0.20.2, in scripts/test-desktops.sh), the real one, headless:
// it must reread the file after each change, without a parse error, and read the values
// tovik wrote (LABWC_DEBUG_CONFIG_NODENAMES prints what it parsed).
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "fixtures/labwc.h"

namespace tovik_test {
namespace {

const fs::path& kUserFile = kLabwcUserFile;
const fs::path& kSystemFolder = kLabwcSystemFolder;
const fs::path& kSystemFile = kLabwcSystemFile;

// Raspberry Pi OS's own system file, in its shape: namespaced, keybinds, no <libinput>.
const std::string kPiSystemFile =
    "<?xml version=\"1.0\"?>\n<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n  <keyboard>\n    <default/>\n"
    "    <keybind key=\"C-A-t\">\n      <action name=\"Execute\" command=\"lxterminal\"/>\n    </keybind>\n"
    "  </keyboard>\n</openbox_config>\n";

void Clean() {
  fs::remove_all(kUserFile.parent_path());
  fs::remove_all(kSystemFolder);
}

std::string DefaultDevice(const char* indent, const char* value) {
  const std::string i = indent;
  return i + "<libinput>\n" + i + i + "<device category=\"default\">\n" + i + i + i + "<leftHanded>" + value +
         "</leftHanded>\n" + i + i + "</device>\n" + i + "</libinput>\n";
}

// Where labwc merges its files (-m, as Raspberry Pi OS starts it), a new user file holds
// only tovik's setting, and the system file stays as it is; each change is reloaded.
TEST_F(TovikLinuxTest, LabwcMergedGetsAUserFileOfItsOwn) {
  Clean();
  WriteFile(kSystemFile, kPiSystemFile);
  LabwcStandIn labwc({"-m"});
  struct Case {
    std::vector<std::string> arguments;
    const char* value;
    int reloads;
  };
  const Case cases[] = {{{"/L"}, "yes", 1}, {{}, "no", 2}, {{"/R"}, "no", 2}, {{}, "yes", 3}};
  for (const Case& c : cases) {
    const Finished tovik = RunTovik(c.arguments, labwc.Session());
    EXPECT_EQ(tovik.status, 0) << tovik.err;
    EXPECT_EQ(tovik.err, "");
    EXPECT_EQ(ReadFile(kUserFile), "<?xml version=\"1.0\"?>\n<labwc_config>\n" + DefaultDevice("  ", c.value) +
                                       "</labwc_config>\n");
    EXPECT_EQ(labwc.Reloads(c.reloads), c.reloads);
  }
  EXPECT_EQ(ReadFile(kSystemFile), kPiSystemFile);
  Clean();
}

// Where labwc reads one file alone, a new user file starts as a copy of the one it reads
// now, so that none of the system's keybinds is lost; -C and -c name the file.
TEST_F(TovikLinuxTest, LabwcAloneStartsTheUserFileAsACopy) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    fs::path file;  // the one tovik writes
  };
  const fs::path folder = kWorkDir / "labwc-folder";
  const Case cases[] = {
      {"no merge", {}, kUserFile},
      {"-C", {"-C", folder.string()}, folder / "rc.xml"},
      {"--config=", {"-d", "--config=" + (folder / "mine.xml").string()}, folder / "mine.xml"},
      {"-Cfolder, after -s", {"-s", "foot", "-C" + folder.string()}, folder / "rc.xml"},
  };
  for (const Case& c : cases) {
    Clean();
    fs::remove_all(folder);
    WriteFile(kSystemFile, kPiSystemFile);
    WriteFile(kUserFile.parent_path() / "empty-is-none", "");
    LabwcStandIn labwc(c.options);
    const Finished tovik = RunTovik({"/L"}, labwc.Session());
    EXPECT_EQ(tovik.status, 0) << c.name << ": " << tovik.err;
    const std::string expected =
        c.file == kUserFile
            ? kPiSystemFile.substr(0, kPiSystemFile.rfind("</openbox_config>")) + DefaultDevice("  ", "yes") +
                  "</openbox_config>\n"
            : "<?xml version=\"1.0\"?>\n<labwc_config>\n" + DefaultDevice("  ", "yes") + "</labwc_config>\n";
    EXPECT_EQ(ReadFile(c.file), expected) << c.name;
    EXPECT_EQ(labwc.Reloads(1), 1) << c.name;
    EXPECT_EQ(ReadFile(kSystemFile), kPiSystemFile) << c.name;
    if (c.file != kUserFile) {
      EXPECT_FALSE(fs::exists(kUserFile)) << c.name;
    }
  }
  // An empty user file hides nothing either: it is filled from the system's.
  Clean();
  WriteFile(kSystemFile, kPiSystemFile);
  WriteFile(kUserFile, "\n");
  LabwcStandIn labwc({});
  EXPECT_EQ(RunTovik({"/L"}, labwc.Session()).status, 0);
  EXPECT_EQ(ReadFile(kUserFile), kPiSystemFile.substr(0, kPiSystemFile.rfind("</openbox_config>")) +
                                     DefaultDevice("  ", "yes") + "</openbox_config>\n");
  Clean();
  fs::remove_all(folder);
}

// A user's own file: comments, CRLF, an entity, the attribute form, named and non-touch
// categories and a touch one; each pointer category gets the value, every other byte
// stays. A mixed file reads as right-handed, so a flip makes it all left-handed.
TEST_F(TovikLinuxTest, LabwcKeepsEveryOtherByteOfTheUsersFile) {
  Clean();
  const auto file = [](const char* a, const char* b, const char* c, const char* d) {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!-- my labwc -->\r\n"
                       "<!DOCTYPE labwc_config [ <!ENTITY term \"foot &amp; more\"> ]>\r\n<labwc_config>\r\n"
                       "\t<keyboard><keybind key=\"W-Return\"><action name=\"Execute\" command=\"&term;\"/></keybind>"
                       "</keyboard>\r\n\t<libinput>\r\n"
                       "\t\t<device category=\"default\" leftHanded=\"") +
           a + "\"/>\r\n\t\t<device category=\"non-touch\"><!-- mice --><leftHanded>" + b +
           "</leftHanded></device>\r\n\t\t<device category=\"Logitech M705\">\r\n\t\t\t<naturalScroll>yes"
           "</naturalScroll>\r\n" + c + "\t\t</device>\r\n\t\t<device category=\"touch\"><leftHanded>" + d +
           "</leftHanded></device>\r\n\t</libinput>\r\n</labwc_config>\r\n";
  };
  WriteFile(kUserFile, file("no", "yes", "", "yes"));
  fs::permissions(kUserFile, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  LabwcStandIn labwc({});
  Finished tovik = RunTovik({}, labwc.Session());
  EXPECT_EQ(tovik.status, 0) << tovik.err;
  EXPECT_EQ(ReadFile(kUserFile), file("yes", "yes", "\t\t\t<leftHanded>yes</leftHanded>\r\n", "yes"));
  EXPECT_EQ(fs::status(kUserFile).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // Taken before the next one is sent: two SIGHUPs close together are one to a process.
  EXPECT_EQ(labwc.Reloads(1), 1);
  tovik = RunTovik({}, labwc.Session());
  EXPECT_EQ(tovik.status, 0) << tovik.err;
  EXPECT_EQ(ReadFile(kUserFile), file("no", "no", "\t\t\t<leftHanded>no</leftHanded>\r\n", "yes"));
  EXPECT_EQ(labwc.Reloads(2), 2);
  Clean();
}

// A file whose one <device> holds `open`, 5,000 references to an entity of 100 kB, and
// `close`; or, with `attribute`, whose <device>'s `attribute` holds them.
std::string EntityBomb(const std::string& open, const std::string& close, const std::string& attribute = "") {
  std::string references;
  for (int i = 0; i < 5000; ++i) references += "&e;";
  const std::string device = attribute.empty() ? "<device>" + open + references + close + "</device>"
                                               : "<device " + attribute + "=\"" + references + "\"/>";
  return "<!DOCTYPE labwc_config [<!ENTITY e \"" + std::string(100000, 'y') + "\">]>\n<labwc_config><libinput>" +
         device + "</libinput></labwc_config>\n";
}

// What tovik does not change, each with one line: the file stays, labwc is not signalled.
TEST_F(TovikLinuxTest, LabwcRefusalsChangeNothing) {
  struct Case {
    const char* name;
    std::vector<std::string> options;  // labwc's
    std::function<void()> make;        // the files
    std::function<void(Environment&)> session;
    std::string err;                  // the line, from its start
  };
  const std::string pi = kPiSystemFile;
  pid_t other = -1;
  const Case cases[] = {
      {"malformed", {}, [] { WriteFile(kUserFile, "<labwc_config>\n<libinput>\n</labwc_config>\n"); }, nullptr,
       "tovik: " + kUserFile.string() + " is not XML that labwc can read (line 4: Premature end of data in tag "
       "labwc_config line 1); tovik leaves it as it is\n"},
      {"a system category tovik cannot override", {"--merge-config"},
       [] {
         WriteFile(kSystemFile, "<labwc_config><libinput><device category=\"touchpad\"><tap>no</tap></device>"
                            "</libinput></labwc_config>");
       },
       nullptr,
       "tovik: labwc also reads " + kSystemFile.string() + ", whose <device category=\"touchpad\"> would keep that "
       "pointer right-handed, and tovik changes only " + kUserFile.string() + ": set leftHanded there; nothing was "
       "changed\n"},
      {"read-only", {}, [] {
         WriteFile(kUserFile, "<labwc_config/>\n");
         fs::permissions(kUserFile, fs::perms::owner_read);
       }, nullptr, "tovik: " + kUserFile.string()},
      {"LABWC_PID of another program", {}, [] { WriteFile(kUserFile, "<labwc_config/>\n"); },
       [&other](Environment& environment) { environment["LABWC_PID"] = std::to_string(other); },
       "tovik: LABWC_PID (" + std::string("OTHER") + ") is not a labwc of this user; tovik signals no other process; "
       "nothing was changed\n"},
      // 5,000 references to a 100 kB entity: a file of 115 kB that would take half a
      // gigabyte to read; refused at once, naming the file.
      {"entities past 64 kB in a value", {}, [] { WriteFile(kUserFile, EntityBomb("<leftHanded>", "</leftHanded>")); },
       nullptr,
       "tovik: cannot read " + kUserFile.string() + ": its entities make the values tovik reads longer than 64 kB; "
       "tovik leaves it as it is\n"},
      {"entities past 64 kB in an attribute", {},
       [] { WriteFile(kUserFile, EntityBomb("", "", "category")); }, nullptr,
       "tovik: cannot read " + kUserFile.string() + ": its entities make the values tovik reads longer than 64 kB; "
       "tovik leaves it as it is\n"},
      {"LABWC_PID not a number", {}, [] { WriteFile(kUserFile, "<labwc_config/>\n"); },
       [](Environment& environment) { environment["LABWC_PID"] = "12 "; },
       "tovik: LABWC_PID (12 ) is not a process number; nothing was changed\n"},
  };
  for (const Case& c : cases) {
    Clean();
    c.make();
    LabwcStandIn labwc(c.options);
    Child sleeper({"/bin/sleep", "60"}, PrivateHomes());
    other = sleeper.pid();
    Environment environment = labwc.Session();
    if (c.session) c.session(environment);
    const std::string user_before = fs::exists(kUserFile) ? ReadFile(kUserFile) : "(none)";
    const std::string system_before = fs::exists(kSystemFile) ? ReadFile(kSystemFile) : "(none)";
    const Finished tovik = RunTovik({"/L"}, environment);
    EXPECT_EQ(tovik.status, 1) << c.name;
    std::string err = c.err;
    if (const std::size_t at = err.find("OTHER"); at != std::string::npos) err.replace(at, 5, std::to_string(other));
    EXPECT_EQ(tovik.err.substr(0, err.size()), err) << c.name;
    EXPECT_EQ(std::count(tovik.err.begin(), tovik.err.end(), '\n'), 1) << c.name << ": " << tovik.err;
    EXPECT_EQ(fs::exists(kUserFile) ? ReadFile(kUserFile) : "(none)", user_before) << c.name;
    EXPECT_EQ(fs::exists(kSystemFile) ? ReadFile(kSystemFile) : "(none)", system_before) << c.name;
    EXPECT_EQ(labwc.Reloads(0), 0) << c.name;
    siginfo_t ended{};
    EXPECT_EQ(waitid(P_PID, sleeper.pid(), &ended, WEXITED | WNOHANG | WNOWAIT), 0);
    EXPECT_EQ(ended.si_pid, 0) << c.name << ": the other program was signalled";
    sleeper.Stop();
    if (fs::exists(kUserFile)) fs::permissions(kUserFile, fs::perms::owner_all);
  }
  Clean();
}

// A file that takes longer to open than the deadline (strace holds each open of it, as a
// stalled network file system would): the line names the file, not the desktop; nothing
// changed, no reload.
TEST_F(TovikLinuxTest, LabwcDeadlineWhileReadingNamesTheFile) {
  Clean();
  const std::string mine = "<labwc_config/>\n";
  WriteFile(kUserFile, mine);
  LabwcStandIn labwc({});
  const Finished tovik = RunProgram({"strace", "-f", "-o", "/dev/null", "-P", kUserFile.string(), "-e",
                                     "inject=openat:delay_exit=6000000", kTovik, "/L"},
                                    labwc.Session());
  EXPECT_EQ(tovik.status, 1);
  EXPECT_EQ(tovik.err, "tovik: the file system holding " + kUserFile.string() +
                           " (labwc's configuration) did not answer within 5 seconds\n");
  EXPECT_EQ(ReadFile(kUserFile), mine);
  EXPECT_EQ(labwc.Reloads(0), 0);
  Clean();
}

// A termination signal once the change stands (strace sends it as tovik opens labwc's pidfd
// to signal it, or as it removes the old file's second link): the change stays, one line
// says what stands and what was not done, nothing of tovik's is left beside the file, and
// the signal ends tovik.
TEST_F(TovikLinuxTest, LabwcSaysWhatStandsWhenStoppedAfterTheChange) {
  const struct {
    const char* name;
    std::string injection;
    std::string err;
  } kCases[] = {
      {"before labwc is told", "pidfd_open:signal=SIGTERM:when=1",
       "tovik: stopped by SIGTERM; " + kUserFile.string() + " was changed, but labwc was not told to reload it\n"},
      {"as the old file's second link goes", "unlink:signal=SIGTERM:when=2",
       "tovik: stopped by SIGTERM; the change was made\n"},
      {"before the old file's second link goes", "unlink:error=EINTR:signal=SIGTERM:when=2",
       "tovik: stopped by SIGTERM; the change was made\n"},
  };
  for (const auto& c : kCases) {
    Clean();
    WriteFile(kUserFile, "<labwc_config/>\n");
    LabwcStandIn labwc({});
    const Finished tovik = RunProgram(UnderStrace(c.injection, {"/L"}), labwc.Session());
    EXPECT_EQ(tovik.status, -1) << c.name << ": not ended by the signal";
    EXPECT_EQ(tovik.err, c.err) << c.name;
    EXPECT_EQ(ReadFile(kUserFile), "<labwc_config>\n" + DefaultDevice("  ", "yes") + "</labwc_config>\n") << c.name;
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(kUserFile.parent_path())) {
      if (entry.path() != kUserFile) left.push_back(entry.path().filename());
    }
    EXPECT_EQ(left, std::vector<std::string>()) << c.name;
    EXPECT_EQ(labwc.Reloads(0), 0) << c.name;
  }
  Clean();
}

// A user file that is a link (a dotfile manager's) stays a link; the file it leads to
// gets the value.
TEST_F(TovikLinuxTest, LabwcKeepsALinkedFileALink) {
  Clean();
  const fs::path dotfiles = kWorkDir / "dotfiles" / "rc.xml";
  fs::remove_all(dotfiles.parent_path());
  WriteFile(dotfiles, "<labwc_config>\n</labwc_config>\n");
  fs::create_directories(kUserFile.parent_path());
  fs::create_symlink(dotfiles, kUserFile);
  LabwcStandIn labwc({});
  const Finished tovik = RunTovik({"/L"}, labwc.Session());
  EXPECT_EQ(tovik.status, 0) << tovik.err;
  EXPECT_TRUE(fs::is_symlink(kUserFile));
  EXPECT_EQ(ReadFile(dotfiles), "<labwc_config>\n" + DefaultDevice("  ", "yes") + "</labwc_config>\n");
  EXPECT_EQ(labwc.Reloads(1), 1);
  Clean();
  fs::remove_all(dotfiles.parent_path());
}

// The real labwc, headless, as nobody: after each change it rereads the user's file
// without an error. (What the values mean to labwc is its rules, which the cases above and
// the editor's own tests hold tovik to: a headless labwc has no pointer to show them on.)
struct RealCase {
  const char* name;
  std::vector<std::string> options;  // labwc's, before -V; "{home}" stands for its home
  std::string system;                // the system file ("" none)
  std::string user;                  // the user's file ("" none)
  const char* file;                  // where the user's file is, in its home
};

std::string InHome(std::string text, const fs::path& home) {
  if (const std::size_t at = text.find("{home}"); at != std::string::npos) text.replace(at, 6, home.string());
  return text;
}

class RealLabwc : public TovikLinuxTest, public testing::WithParamInterface<RealCase> {};

TEST_P(RealLabwc, RereadsEachChangeWithoutAnError) {
  if (FindInstalled({"labwc"}).empty()) GTEST_SKIP() << "labwc is not installed (Debian 12 has no package)";
  const RealCase& c = GetParam();
  HeadlessCompositor labwc;
  const fs::path system = labwc.home() / "xdg", user = labwc.home() / c.file;
  if (!c.system.empty()) WriteFile(system / "labwc" / "rc.xml", c.system);
  if (!c.user.empty()) WriteFile(user, c.user);
  std::ofstream(labwc.home() / "autostart.sh") << labwc.AutostartCommand() << "\n";
  // Its standard output, where it prints what it parsed, line by line.
  std::vector<std::string> argv = {"env", "XDG_CONFIG_DIRS=" + system.string(), "LABWC_DEBUG_CONFIG_NODENAMES=1",
                                   "stdbuf", "-oL", "labwc"};
  for (const std::string& option : c.options) argv.push_back(InHome(option, labwc.home()));
  argv.insert(argv.end(), {"-V", "-s", "sh " + (labwc.home() / "autostart.sh").string()});
  ASSERT_TRUE(labwc.Start(argv)) << "labwc did not start:\n" << labwc.Log();
  Environment session = labwc.Session();
  ASSERT_EQ(session["XDG_CURRENT_DESKTOP"], "labwc:wlroots");
  ASSERT_TRUE(session["LABWC_PID"]);
  const auto reads = [&] { return LabwcReads(labwc, user); };
  // Each a change: a flip (of a mixed file: all left-handed), /R, /L, a flip.
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{{}, {"/R"}, {"/L"}, {}}) {
    const std::size_t before = reads();
    const std::string file_before = fs::exists(user) ? ReadFile(user) : "";
    const Finished tovik = labwc.RunTovik(arguments, session);
    ASSERT_EQ(tovik.status, 0) << tovik.err << "\n" << labwc.Log();
    EXPECT_NE(ReadFile(user), file_before);
    EXPECT_TRUE(Eventually([&] { return reads() > before; }, 10))
        << "labwc did not reread " << user << ":\n" << labwc.Log();
  }
  const std::string log = labwc.Log();
  EXPECT_EQ(log.find("error parsing config file"), std::string::npos) << log;
  EXPECT_EQ(log.find("parser error"), std::string::npos) << log;
  EXPECT_EQ(log.find("is not a boolean value"), std::string::npos) << log;
  if (!c.system.empty()) {
    EXPECT_EQ(ReadFile(system / "labwc" / "rc.xml"), c.system);
  }
  // The user's comments stay, those inside a value too.
  for (std::size_t at = c.user.find("<!--"); at != std::string::npos; at = c.user.find("<!--", at + 1)) {
    const std::string comment = c.user.substr(at, c.user.find("-->", at) + 3 - at);
    EXPECT_NE(ReadFile(user).find(comment), std::string::npos) << comment << "\n" << ReadFile(user);
  }
  if (c.options.empty() && !c.system.empty()) {
    // Read alone, the user's file keeps the system's keybind.
    EXPECT_NE(ReadFile(user).find("<keybind key=\"C-A-t\">"), std::string::npos) << ReadFile(user);
  }
}

const RealCase kRealCases[] = {
    {"PiMerged", {"-m"}, kPiSystemFile, "", "config/labwc/rc.xml"},
    {"Alone", {}, kPiSystemFile, "", "config/labwc/rc.xml"},
    {"ConfigFolder", {"-C", "{home}/mine"}, kPiSystemFile, "", "mine/rc.xml"},
    {"UsersOwn", {},  "",
     "<?xml version=\"1.0\"?>\r\n<!-- mine -->\r\n"
     "<labwc_config>\r\n<keyboard><keybind key=\"W-Return\"><action name=\"Execute\" command=\"foot &amp;&#x26; true\"/>"
     "</keybind>"
     "</keyboard>\r\n<libinput>\r\n<device category=\"non-touch\" leftHanded=\"yes\"/>\r\n"
     "<device category=\"Logitech M705\"><naturalScroll>yes</naturalScroll></device>\r\n"
     "<device category=\"default\"><leftHanded>no</leftHanded></device>\r\n</libinput>\r\n</labwc_config>\r\n",
     "config/labwc/rc.xml"},
    // A comment in the value (a script's note) stays where it is; labwc reads the value.
    {"CommentInTheValue", {}, "",
     "<labwc_config>\n  <libinput>\n    <device category=\"default\">\n      <leftHanded>no<!-- set by my-script -->"
     "</leftHanded>\n    </device>\n  </libinput>\n</labwc_config>\n",
     "config/labwc/rc.xml"},
};

// The real labwc, with what tovik refuses: each leaves the file and labwc as they were (no
// reload); then a user file that is a link, which stays one and which labwc rereads.
TEST_F(TovikLinuxTest, RealLabwcRefusalsAndALinkedFile) {
  if (FindInstalled({"labwc"}).empty()) GTEST_SKIP() << "labwc is not installed (Debian 12 has no package)";
  HeadlessCompositor labwc;
  const fs::path user = labwc.config() / "labwc" / "rc.xml", target = labwc.home() / "dotfiles" / "rc.xml";
  const std::string good = "<?xml version=\"1.0\"?>\n<labwc_config>\n</labwc_config>\n";
  WriteFile(user, good);
  std::ofstream(labwc.home() / "autostart.sh") << labwc.AutostartCommand() << "\n";
  ASSERT_TRUE(labwc.Start({"labwc", "-V", "-s", "sh " + (labwc.home() / "autostart.sh").string()}))
      << "labwc did not start:\n" << labwc.Log();
  const Environment session = labwc.Session();
  const auto reads = [&] { return LabwcReads(labwc, user); };
  const std::size_t started = reads();
  struct Case {
    const char* name;
    std::string text;
    fs::perms mode;
    std::optional<std::string> pid;  // LABWC_PID instead of labwc's
    std::string err;                 // a part of the line
  };
  const Case cases[] = {
      {"malformed", "<labwc_config>\n<libinput>\n</labwc_config>\n", fs::perms::owner_read | fs::perms::owner_write,
       std::nullopt, "is not XML that labwc can read"},
      {"read-only", good, fs::perms::owner_read, std::nullopt, user.string()},
      {"LABWC_PID of another program", good, fs::perms::owner_read | fs::perms::owner_write,
       std::to_string(getpid()), "is not a labwc of this user"},
  };
  for (const Case& c : cases) {
    WriteFile(user, c.text);
    fs::permissions(user, c.mode);
    Environment environment = session;
    if (c.pid) environment["LABWC_PID"] = *c.pid;
    const Finished tovik = labwc.RunTovik({"/L"}, environment);
    EXPECT_EQ(tovik.status, 1) << c.name;
    EXPECT_NE(tovik.err.find(c.err), std::string::npos) << c.name << ": " << tovik.err;
    EXPECT_EQ(ReadFile(user), c.text) << c.name;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(reads(), started) << c.name << ": labwc was told to reload";
  }
  fs::permissions(user, fs::perms::owner_read | fs::perms::owner_write);
  fs::remove(user);
  WriteFile(target, good);
  fs::create_symlink(target, user);
  EXPECT_EQ(lchown(user.c_str(), 65534, 65534), 0);
  EXPECT_EQ(chown(target.parent_path().c_str(), 65534, 65534), 0);
  EXPECT_EQ(chown(target.c_str(), 65534, 65534), 0);
  const Finished tovik = labwc.RunTovik({"/L"}, session);
  EXPECT_EQ(tovik.status, 0) << tovik.err;
  EXPECT_TRUE(fs::is_symlink(user));
  EXPECT_NE(ReadFile(target).find("<leftHanded>yes</leftHanded>"), std::string::npos) << ReadFile(target);
  EXPECT_TRUE(Eventually([&] { return reads() > started; }, 10)) << labwc.Log();
  EXPECT_EQ(labwc.Log().find("error parsing config file"), std::string::npos) << labwc.Log();
}

INSTANTIATE_TEST_SUITE_P(Labwc, RealLabwc, testing::ValuesIn(kRealCases),
                         [](const testing::TestParamInfo<RealCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tovik_test
