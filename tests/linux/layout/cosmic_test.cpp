// tovik on COSMIC: its compositor's input settings files in a private configuration
// folder, with default files in a private data folder, as COSMIC keeps them. (COSMIC is
// not packaged for Debian 12; the files are its store, which its compositor watches.)
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <fstream>

#include "fixtures/private_session.h"

namespace tovik_test {
namespace {

const fs::path kUser = kWorkDir / "config" / "cosmic" / "com.system76.CosmicComp" / "v1";
const fs::path kData = kWorkDir / "cosmic-data";
const fs::path kDefaults = kData / "cosmic" / "com.system76.CosmicComp" / "v1";

constexpr char kMouse[] =
    "(\n"
    "    state: Enabled,\n"
    "    acceleration: Some((\n"
    "        profile: Some(Flat),\n"
    "        speed: 0.0,\n"
    "    )),\n"
    "    left_handed: None,\n"
    "    scroll_config: None,\n"
    ")";
constexpr char kTouchpad[] =
    "(\n"
    "    state: Enabled,\n"
    "    click_method: Some(Clickfinger),\n"
    "    disable_while_typing: Some(true),\n"
    "    tap_config: Some((\n"
    "        enabled: true,\n"
    "        button_map: Some(LeftRightMiddle),\n"
    "        drag: true,\n"
    "        drag_lock: false,\n"
    "    )),\n"
    ")";

Environment CosmicSession() {
  Environment environment = WaylandSession("COSMIC");
  environment["XDG_DATA_DIRS"] = (kWorkDir / "empty").string() + ":" + kData.string();
  return environment;
}

std::string With(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

ino_t Inode(const fs::path& path) {
  struct stat status {};
  stat(path.c_str(), &status);
  return status.st_ino;
}

// The files as a case has them: name to text, absent where there is none.
using Files = std::map<std::string, std::optional<std::string>>;

void Put(const fs::path& folder, const Files& files) {
  fs::remove_all(folder);
  fs::create_directories(folder);
  for (const auto& [name, text] : files) {
    if (text) std::ofstream(folder / name, std::ios::binary) << *text;
  }
}

Files Read(const fs::path& folder) {
  Files files;
  for (const char* name : {"input_default", "input_touchpad", "input_devices"}) {
    if (fs::exists(folder / name)) files[name] = ReadFile(folder / name);
  }
  return files;
}

// What tovik left in `folder`: files of its own beside the user's.
std::vector<std::string> Leftovers(const fs::path& folder) {
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().find(".tovik") != std::string::npos) left.push_back(entry.path().filename());
  }
  return left;
}

// Whether a file named NAME.tovik-KIND (a temporary file, an old file's second link) is in
// the user's folder.
bool Made(const std::string& name, const std::string& kind) {
  for (const std::string& file : Leftovers(kUser)) {
    if (file.rfind(name + ".tovik-" + kind, 0) == 0) return true;
  }
  return false;
}

TEST_F(TovikLinuxTest, CosmicSetsLeftHandedInEachFileAndKeepsTheRest) {
  const std::string touchpad_right = With(kTouchpad, "    tap_config", "    left_handed: Some(false),\n    tap_config");
  const std::string devices = "{\n    \"Logitech USB Receiver\": (\n        state: Enabled,\n        left_handed: "
                              "Some(false),\n    ),\n    \"Trackball\": (\n        state: Enabled,\n    ),\n}\n";
  struct Case {
    const char* name;
    Files user, defaults;
    std::vector<std::string> arguments;
    Files after;
  };
  const Case cases[] = {
      {"a flip", {{"input_default", kMouse}, {"input_touchpad", touchpad_right}}, {}, {},
       {{"input_default", With(kMouse, "None,\n    scroll", "Some(true),\n    scroll")},
        {"input_touchpad", With(touchpad_right, "Some(false),\n    tap", "Some(true),\n    tap")}}},
      {"/R: Some(false), never None",
       {{"input_default", With(kMouse, "left_handed: None", "left_handed: Some(true)")},
        {"input_touchpad", With(touchpad_right, "Some(false),\n    tap", "Some(true),\n    tap")}},
       {}, {"/R"},
       {{"input_default", With(kMouse, "left_handed: None", "left_handed: Some(false)")},
        {"input_touchpad", touchpad_right}}},
      // A new user file replaces the default one whole: it carries the default's fields.
      {"no user files: the defaults carried over", {}, {{"input_default", kMouse}, {"input_touchpad", kTouchpad}},
       {"/L"},
       {{"input_default", With(kMouse, "left_handed: None", "left_handed: Some(true)")},
        {"input_touchpad", With(kTouchpad, "    )),\n)", "    )),\n    left_handed: Some(true),\n)")}}},
      // With no file anywhere, cosmic-comp's own defaults: for touchpads, tap-to-click among them.
      {"no files at all", {}, {}, {"/L"},
       {{"input_default", "(\n    state: Enabled,\n    left_handed: Some(true),\n)\n"},
        {"input_touchpad", With(kTouchpad, "    )),\n)", "    )),\n    left_handed: Some(true),\n)") + "\n"}}},
      // An empty file is none to cosmic-config, which then reads the default one.
      {"an empty input_default", {{"input_default", ""}, {"input_touchpad", kTouchpad}}, {{"input_default", kMouse}},
       {"/L"},
       {{"input_default", With(kMouse, "left_handed: None", "left_handed: Some(true)")},
        {"input_touchpad", With(kTouchpad, "    )),\n)", "    )),\n    left_handed: Some(true),\n)")}}},
      {"an empty input_default and no default file", {{"input_default", "\n"}}, {}, {"/L"},
       {{"input_default", "(\n    state: Enabled,\n    left_handed: Some(true),\n)\n"},
        {"input_touchpad", With(kTouchpad, "    )),\n)", "    )),\n    left_handed: Some(true),\n)") + "\n"}}},
      {"each device of input_devices",
       {{"input_default", kMouse}, {"input_touchpad", touchpad_right}, {"input_devices", devices}}, {}, {"/L"},
       {{"input_default", With(kMouse, "left_handed: None", "left_handed: Some(true)")},
        {"input_touchpad", With(touchpad_right, "Some(false),\n    tap", "Some(true),\n    tap")},
        {"input_devices", With(With(devices, "Some(false)", "Some(true)"), "Enabled,\n    ),\n}",
                               "Enabled,\n        left_handed: Some(true),\n    ),\n}")}}},
  };
  SetPointerMap(kNormal);
  for (const Case& c : cases) {
    Put(kUser, c.user);
    Put(kDefaults, c.defaults);
    std::map<std::string, ino_t> inodes;
    for (const auto& [name, text] : c.user) inodes[name] = Inode(kUser / name);
    const Finished tovik = RunTovik(c.arguments, CosmicSession());
    EXPECT_EQ(tovik.status, 0) << c.name << ": " << tovik.err;
    EXPECT_EQ(tovik.err, "") << c.name;
    EXPECT_EQ(Read(kUser), c.after) << c.name;
    for (const auto& [name, inode] : inodes) EXPECT_NE(Inode(kUser / name), inode) << c.name << ": " << name;
    EXPECT_EQ(Read(kDefaults), c.defaults) << c.name << ": the defaults were touched";
    const std::vector<fs::path> left = {fs::directory_iterator(kUser), fs::directory_iterator()};
    EXPECT_EQ(left.size(), c.after.size()) << c.name << ": a temporary file was left";
  }
  EXPECT_EQ(GetPointerMap(), kNormal);
}

TEST_F(TovikLinuxTest, CosmicFilesThatNeedNoChangeOrCannotBeReadStayAsTheyAre) {
  const std::string left = With(kMouse, "left_handed: None", "left_handed: Some(true)");
  struct Case {
    const char* name;
    Files user;
    std::vector<std::string> arguments;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {"/L when every file says left", {{"input_default", left}, {"input_touchpad", left}}, {"/L"}, 0, ""},
      {"/R when every file says None", {{"input_default", kMouse}, {"input_touchpad", kTouchpad}}, {"/R"}, 0, ""},
      {"a file that is not RON", {{"input_default", kMouse}, {"input_touchpad", "[input]\nleft_handed = 1\n"}}, {}, 1,
       "tovik: cannot read left_handed in " + (kUser / "input_touchpad").string() +
           ": it is not the RON COSMIC writes\n"},
      {"a value that is no Option<bool>", {{"input_default", With(kMouse, "None,\n    scroll", "Some(2),\n    scroll")}},
       {"/L"}, 1,
       "tovik: cannot read left_handed in " + (kUser / "input_default").string() +
           ": it is not the RON COSMIC writes\n"},
  };
  for (const Case& c : cases) {
    Put(kUser, c.user);
    Put(kDefaults, {});
    std::map<std::string, ino_t> inodes;
    for (const auto& [name, text] : c.user) inodes[name] = Inode(kUser / name);
    const Finished tovik = RunTovik(c.arguments, CosmicSession());
    EXPECT_EQ(tovik.status, c.status) << c.name;
    EXPECT_EQ(tovik.err, c.err) << c.name;
    EXPECT_EQ(Read(kUser), c.user) << c.name;
    for (const auto& [name, inode] : inodes) EXPECT_EQ(Inode(kUser / name), inode) << c.name << ": " << name;
  }
}

// A file that cannot be replaced (immutable here): no file is changed, and one line says
// which.
TEST_F(TovikLinuxTest, CosmicChangesNoFileWhereOneCannotBeReplaced) {
  Put(kUser, {{"input_default", kMouse}, {"input_touchpad", kTouchpad}});
  Put(kDefaults, {});
  const std::string touchpad = (kUser / "input_touchpad").string();
  if (RunProgram({"chattr", "+i", touchpad}, PrivateHomes()).status != 0) {
    GTEST_SKIP() << "this file system keeps no immutable flag";
  }
  const Finished tovik = RunTovik({"/L"}, CosmicSession());
  RunProgram({"chattr", "-i", touchpad}, PrivateHomes());
  EXPECT_EQ(tovik.status, 1);
  EXPECT_EQ(tovik.err, "tovik: " + touchpad + " is read-only; tovik leaves it as it is\n");
  EXPECT_EQ(Read(kUser), (Files{{"input_default", kMouse}, {"input_touchpad", kTouchpad}}));
  const std::vector<fs::path> left = {fs::directory_iterator(kUser), fs::directory_iterator()};
  EXPECT_EQ(left.size(), 2u) << "a temporary file was left";
}

// A file kept by a dotfile manager is a link: it stays one, and the file it leads to gets
// the change, with its mode.
TEST_F(TovikLinuxTest, CosmicKeepsALinkedFileALink) {
  const fs::path dotfiles = kWorkDir / "cosmic-dotfiles";
  fs::remove_all(dotfiles);
  fs::create_directories(dotfiles);
  Put(kUser, {{"input_touchpad", kTouchpad}});
  Put(kDefaults, {});
  std::ofstream(dotfiles / "input_default") << kMouse;
  fs::permissions(dotfiles / "input_default", fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink(dotfiles / "input_default", kUser / "input_default");
  const Finished tovik = RunTovik({"/L"}, CosmicSession());
  EXPECT_EQ(tovik.status, 0) << tovik.err;
  EXPECT_TRUE(fs::is_symlink(kUser / "input_default"));
  EXPECT_EQ(ReadFile(dotfiles / "input_default"), With(kMouse, "left_handed: None", "left_handed: Some(true)"));
  EXPECT_EQ(fs::status(dotfiles / "input_default").permissions(), fs::perms::owner_read | fs::perms::owner_write);
  const std::vector<fs::path> left = {fs::directory_iterator(dotfiles), fs::directory_iterator()};
  EXPECT_EQ(left.size(), 1u) << "a temporary file was left";
  fs::remove_all(dotfiles);
}

// Both files, as a change starts from them; their inodes.
std::map<std::string, ino_t> PutBoth() {
  Put(kUser, {{"input_default", kMouse}, {"input_touchpad", kTouchpad}});
  Put(kDefaults, {});
  return {{"input_default", Inode(kUser / "input_default")}, {"input_touchpad", Inode(kUser / "input_touchpad")}};
}

// Both files as PutBoth left them, the same files, and nothing of tovik's beside them.
void ExpectUntouched(const char* name, const std::map<std::string, ino_t>& inodes) {
  EXPECT_EQ(Read(kUser), (Files{{"input_default", kMouse}, {"input_touchpad", kTouchpad}})) << name;
  for (const auto& [file, inode] : inodes) EXPECT_EQ(Inode(kUser / file), inode) << name << ": " << file;
  EXPECT_EQ(Leftovers(kUser), std::vector<std::string>()) << name;
}

// The deadline passing while the files are written (a slow disk: strace holds a system
// call past it): every file is as it was, no temporary file is left, and the line names the
// file system that was slow. The first fsync is the first file's, before anything the user
// reads has changed; the third is the folder's, after both files were replaced; the second
// rename puts the second file in place (renameat2 where the file system can exchange two
// files), the deadline passing as it returns.
TEST_F(TovikLinuxTest, CosmicPutsEveryFileBackWhenTheDeadlinePassesMidChange) {
  const std::string default_path = (kUser / "input_default").string();
  struct Case {
    const char* name;
    const char* injection;
    std::string err;
  };
  const Case cases[] = {
      {"while the new files are written", "fsync:delay_exit=6000000:when=1",
       "tovik: the file system holding " + default_path +
           " (COSMIC's input settings) did not answer within 5 seconds; nothing was changed\n"},
      {"after the files were replaced", "fsync:delay_exit=6000000:when=3",
       "tovik: the file system holding " + default_path +
           " (COSMIC's input settings) did not answer within 5 seconds; what was changed was put back\n"},
      {"as the second file is put in place", "rename,renameat2:delay_exit=6000000:when=2",
       "tovik: the file system holding " + default_path +
           " (COSMIC's input settings) did not answer within 5 seconds; what was changed was put back\n"},
  };
  for (const Case& c : cases) {
    const std::map<std::string, ino_t> inodes = PutBoth();
    const Finished tovik = RunProgram(UnderStrace(c.injection, {"/L"}), CosmicSession());
    EXPECT_EQ(tovik.status, 1) << c.name;
    EXPECT_EQ(tovik.err, c.err) << c.name;
    ExpectUntouched(c.name, inodes);
  }
}

// A termination signal while the files are changed (strace holds an fsync: the first
// file's, before anything the user reads has changed, or the folder's, after both files
// were replaced): every file is as it was, no file of tovik's is left, one line says so, and
// the signal ends tovik as it would have.
TEST_F(TovikLinuxTest, CosmicPutsEveryFileBackWhenStoppedMidChange) {
  const fs::path default_file = kUser / "input_default";
  ino_t default_inode = 0;
  const std::function<bool()> writing = [] { return Made("input_touchpad", "new-"); };
  const std::function<bool()> replaced = [&] { return Inode(default_file) != default_inode; };
  struct Case {
    const char* name;
    int signal;
    const char* fsync;
    const std::function<bool()>& reached;
    std::string err;
  };
  const Case cases[] = {
      {"SIGTERM while the new files are written", SIGTERM, "2", writing,
       "tovik: stopped by SIGTERM; nothing was changed\n"},
      {"SIGINT after the files were replaced", SIGINT, "3", replaced,
       "tovik: stopped by SIGINT; what was changed was put back\n"},
      {"SIGHUP after the files were replaced", SIGHUP, "3", replaced,
       "tovik: stopped by SIGHUP; what was changed was put back\n"},
  };
  for (const Case& c : cases) {
    const std::map<std::string, ino_t> inodes = PutBoth();
    default_inode = inodes.at("input_default");
    Child strace(UnderStrace(std::string("fsync:delay_exit=3000000:when=") + c.fsync, {"/L"}), CosmicSession());
    const bool reached = Eventually(c.reached, 10);
    const pid_t tovik = TracedChild(strace);
    EXPECT_TRUE(reached && tovik > 0) << c.name << ": tovik never got there";
    if (reached && tovik > 0) kill(tovik, c.signal);
    const Finished stopped = strace.Wait();
    EXPECT_EQ(stopped.status, -1) << c.name << ": not ended by the signal";
    EXPECT_EQ(stopped.err, c.err) << c.name;
    ExpectUntouched(c.name, inodes);
  }
}

// A tovik killed mid-change (SIGKILL, or a power cut) leaves its temporary file and a second
// link to the old file, which a later start would take for the user's own hard link: the
// next start removes them, and switches.
TEST_F(TovikLinuxTest, CosmicRemovesWhatAKilledStartLeft) {
  Put(kUser, {{"input_default", kMouse}, {"input_touchpad", kTouchpad}});
  Put(kDefaults, {});
  Child strace(UnderStrace("fsync:delay_exit=3000000:when=2", {"/L"}), CosmicSession());
  const bool reached = Eventually([] { return Made("input_touchpad", "new-"); }, 10);
  const pid_t tovik = TracedChild(strace);
  ASSERT_TRUE(reached && tovik > 0) << "tovik never got there";
  kill(tovik, SIGKILL);
  strace.Wait();
  EXPECT_EQ(Leftovers(kUser).size(), 4u) << "what a killed start leaves";
  const Finished next = RunTovik({"/L"}, CosmicSession());
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(Read(kUser),
            (Files{{"input_default", With(kMouse, "left_handed: None", "left_handed: Some(true)")},
                   {"input_touchpad", With(kTouchpad, "    )),\n)", "    )),\n    left_handed: Some(true),\n)")}}));
  EXPECT_EQ(Leftovers(kUser), std::vector<std::string>());
}

// Another program writing a file between tovik's reading it and putting the new one in its
// place (strace holds tovik there): that program's file stays as it wrote it, every other
// file as it was, and one line says so.
TEST_F(TovikLinuxTest, CosmicLeavesAFileAnotherProgramChangedMeanwhile) {
  const std::string theirs = With(kMouse, "    scroll_config: None,\n", "    scroll_config: Some((method: None)),\n");
  const fs::path default_file = kUser / "input_default", touchpad_file = kUser / "input_touchpad";
  struct Case {
    const char* name;
    Files before;
    std::string injection;
    std::function<bool()> reached;
    std::function<void()> write;
    Files after;
    fs::path changed;
    std::string consequence;
  };
  const Case cases[] = {
      {"replaced by a rename", {{"input_default", kMouse}, {"input_touchpad", kTouchpad}},
       "link:delay_exit=2000000:when=1", [] { return Made("input_default", "old-"); },
       [&] {
         std::ofstream(kUser / "theirs") << theirs;
         fs::rename(kUser / "theirs", default_file);
       },
       {{"input_default", theirs}, {"input_touchpad", kTouchpad}}, default_file, ""},
      {"written in place", {{"input_default", kMouse}, {"input_touchpad", kTouchpad}},
       "link:delay_exit=2000000:when=1", [] { return Made("input_default", "old-"); },
       [&] { std::ofstream(default_file, std::ios::trunc) << theirs; },
       {{"input_default", theirs}, {"input_touchpad", kTouchpad}}, default_file, ""},
      {"made where there was none", {{"input_default", kMouse}}, "fsync:delay_exit=2000000:when=2",
       [] { return Made("input_touchpad", "new-"); }, [&] { std::ofstream(touchpad_file) << theirs; },
       {{"input_default", kMouse}, {"input_touchpad", theirs}}, touchpad_file,
       "; the files changed before it were put back"},
  };
  for (const Case& c : cases) {
    Put(kUser, c.before);
    Put(kDefaults, {});
    Child strace(UnderStrace(c.injection, {"/L"}), CosmicSession());
    const bool reached = Eventually(c.reached, 10);
    EXPECT_TRUE(reached) << c.name << ": tovik never got there";
    if (reached) c.write();
    const Finished tovik = strace.Wait();
    EXPECT_EQ(tovik.status, 1) << c.name;
    EXPECT_EQ(tovik.err, "tovik: " + c.changed.string() +
                             " was changed by another program while tovik was changing it; tovik leaves it as that "
                             "program wrote it" + c.consequence + "\n")
        << c.name;
    EXPECT_EQ(Read(kUser), c.after) << c.name;
    EXPECT_EQ(Leftovers(kUser), std::vector<std::string>()) << c.name;
  }
}

// Two of the files linked to one (the touchpads' to the mice's): that file is changed once,
// and the link stays.
TEST_F(TovikLinuxTest, CosmicTakesAFileLinkedTwiceAsOne) {
  Put(kUser, {{"input_default", kMouse}});
  Put(kDefaults, {});
  fs::create_symlink("input_default", kUser / "input_touchpad");
  const Finished tovik = RunTovik({"/L"}, CosmicSession());
  EXPECT_EQ(tovik.status, 0) << tovik.err;
  EXPECT_EQ(tovik.err, "");
  EXPECT_EQ(ReadFile(kUser / "input_default"), With(kMouse, "left_handed: None", "left_handed: Some(true)"));
  EXPECT_TRUE(fs::is_symlink(kUser / "input_touchpad"));
  EXPECT_EQ(Leftovers(kUser), std::vector<std::string>());
}

// What no setting is kept in is not read: a device, a FIFO (whose opening would wait for a
// writer), a file far larger than any setting's. One line, nothing changed.
TEST_F(TovikLinuxTest, CosmicRefusesWhatNoSettingIsKeptIn) {
  const fs::path devices = kUser / "input_devices";
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string err;
  };
  const Case cases[] = {
      {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", devices); },
       "tovik: " + devices.string() + " is not a plain file; tovik leaves it as it is\n"},
      {"a FIFO", [&] { ASSERT_EQ(mkfifo(devices.c_str(), 0600), 0); },
       "tovik: " + devices.string() + " is not a plain file; tovik leaves it as it is\n"},
      {"a file of 2 GiB", [&] {
         std::ofstream(devices) << "{";
         fs::resize_file(devices, std::uintmax_t{2} << 30);
       },
       "tovik: " + devices.string() + " is larger than 1 MiB, which no setting's file is; tovik leaves it as it is\n"},
  };
  for (const Case& c : cases) {
    const std::map<std::string, ino_t> inodes = PutBoth();
    c.make();
    const Finished tovik = RunTovik({"/L"}, CosmicSession());
    EXPECT_EQ(tovik.status, 1) << c.name;
    EXPECT_EQ(tovik.err, c.err) << c.name;
    fs::remove(devices);
    ExpectUntouched(c.name, inodes);
  }
}

// The folder comes from XDG_CONFIG_HOME where it is an absolute path, else from HOME; a
// relative one counts for nothing, and the line says which is missing and why.
TEST_F(TovikLinuxTest, CosmicSaysWhyItHasNoFolder) {
  struct Case {
    const char* name;
    std::optional<std::string> config, home;
    std::string err;
  };
  const std::string home = *CosmicSession().at("HOME");
  const Case cases[] = {
      {"a relative XDG_CONFIG_HOME", "rel", std::nullopt,
       "tovik: XDG_CONFIG_HOME is not an absolute path (rel) and HOME is not set: no folder for COSMIC's input "
       "settings\n"},
      {"a relative HOME", std::nullopt, "rel",
       "tovik: XDG_CONFIG_HOME is not set and HOME is not an absolute path (rel): no folder for COSMIC's input "
       "settings\n"},
      {"neither", std::nullopt, std::nullopt,
       "tovik: neither XDG_CONFIG_HOME nor HOME is set: no folder for COSMIC's input settings\n"},
      {"a relative XDG_CONFIG_HOME, and HOME", "rel", home, ""},
  };
  for (const Case& c : cases) {
    fs::remove_all(fs::path(home) / ".config" / "cosmic");
    Environment session = CosmicSession();
    session["XDG_CONFIG_HOME"] = c.config;
    session["HOME"] = c.home;
    const Finished tovik = RunTovik({"/L"}, session);
    EXPECT_EQ(tovik.status, c.err.empty() ? 0 : 1) << c.name;
    EXPECT_EQ(tovik.err, c.err) << c.name;
    EXPECT_EQ(fs::exists(fs::path(home) / ".config" / "cosmic" / "com.system76.CosmicComp" / "v1" / "input_default"),
              c.err.empty())
        << c.name;
  }
  fs::remove_all(fs::path(home) / ".config" / "cosmic");
}

// A file in the user's folder that the user may not write (root's, mode 0644) is not the
// user's to replace, though the folder would let tovik rename another over it: tovik, run as
// the user nobody, leaves it as it is. (Where the kernel protects hard links, as Debian's
// does, the old file's second link would be refused too; where it does not, only this check
// keeps the file.)
TEST_F(TovikLinuxTest, CosmicLeavesAFileTheUserMayNotWrite) {
  constexpr uid_t kNobody = 65534;  // nobody, nogroup
  char made[] = "/tmp/tovik-cosmic-XXXXXX";
  ASSERT_NE(mkdtemp(made), nullptr);
  const fs::path top = made, folder = top / "config" / "cosmic" / "com.system76.CosmicComp" / "v1";
  fs::create_directories(folder);
  fs::create_directories(top / "runtime");
  std::ofstream(folder / "input_touchpad") << kTouchpad;
  for (const fs::path& path : {top, top / "config", top / "config" / "cosmic", folder.parent_path(), folder,
                               top / "runtime", folder / "input_touchpad"}) {
    ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0) << path;
  }
  fs::permissions(top / "runtime", fs::perms::owner_all);
  std::ofstream(folder / "input_default") << kMouse;  // root's, 0644
  fs::permissions(folder / "input_default", static_cast<fs::perms>(0644));
  Environment session = CosmicSession();
  session["HOME"] = top.string();
  session["XDG_CONFIG_HOME"] = (top / "config").string();
  session["XDG_RUNTIME_DIR"] = (top / "runtime").string();
  const Finished tovik = RunProgram(
      {"setpriv", "--reuid=" + std::to_string(kNobody), "--regid=" + std::to_string(kNobody), "--clear-groups", kTovik,
       "/L"},
      session);
  EXPECT_EQ(tovik.status, 1);
  EXPECT_EQ(tovik.err, "tovik: " + (folder / "input_default").string() + " is read-only; tovik leaves it as it is\n");
  EXPECT_EQ(Read(folder), (Files{{"input_default", kMouse}, {"input_touchpad", kTouchpad}}));
  struct stat status {};
  EXPECT_EQ(stat((folder / "input_default").c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 0u) << "the file is no longer root's";
  EXPECT_EQ(Leftovers(folder), std::vector<std::string>());
  fs::remove_all(top);
}

// A file's extended attributes and its access control list (an extended attribute too)
// stay with it.
TEST_F(TovikLinuxTest, CosmicKeepsAFilesExtendedAttributes) {
  Put(kUser, {{"input_default", kMouse}, {"input_touchpad", kTouchpad}});
  Put(kDefaults, {});
  const std::string file = (kUser / "input_default").string();
  if (setxattr(file.c_str(), "user.origin", "dotfiles", 8, 0) != 0) {
    GTEST_SKIP() << "this file system keeps no extended attributes";
  }
  ASSERT_EQ(RunProgram({"setfacl", "-m", "u:nobody:rw", file}, PrivateHomes()).status, 0);
  const std::string acl = RunProgram({"getfacl", "-c", file}, PrivateHomes()).out;
  ASSERT_NE(acl.find("user:nobody:rw-"), std::string::npos) << acl;
  const ino_t inode = Inode(file);
  const Finished tovik = RunTovik({"/L"}, CosmicSession());
  EXPECT_EQ(tovik.status, 0) << tovik.err;
  EXPECT_NE(Inode(file), inode);
  EXPECT_EQ(ReadFile(file), With(kMouse, "left_handed: None", "left_handed: Some(true)"));
  char value[16] = {};
  EXPECT_EQ(getxattr(file.c_str(), "user.origin", value, sizeof value), 8);
  EXPECT_STREQ(value, "dotfiles");
  EXPECT_EQ(RunProgram({"getfacl", "-c", file}, PrivateHomes()).out, acl);
}

}  // namespace
}  // namespace tovik_test
