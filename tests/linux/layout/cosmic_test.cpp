// tovik on COSMIC: its compositor's input settings files in a private configuration
// folder, with default files in a private data folder, as COSMIC keeps them. (COSMIC is
// not packaged for Debian 12; the files are its store, which its compositor watches.)
#include <sys/stat.h>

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
  EXPECT_EQ(tovik.err, "tovik: cannot write " + touchpad + ": Operation not permitted\n");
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

// The deadline passing while the files are written (a slow disk: strace holds an fsync
// past it): every file is as it was, no temporary file is left, and the line names the
// file system that was slow. The first fsync is the first file's, before anything the
// user reads has changed; the third is the folder's, after both files were replaced.
TEST_F(TovikLinuxTest, CosmicPutsEveryFileBackWhenTheDeadlinePassesMidChange) {
  const std::string default_path = (kUser / "input_default").string();
  struct Case {
    const char* name;
    const char* fsync;
    std::string err;
  };
  const Case cases[] = {
      {"while the new files are written", "1",
       "tovik: the file system holding " + default_path +
           " (COSMIC's input settings) did not answer within 5 seconds; nothing was changed\n"},
      {"after the files were replaced", "3",
       "tovik: the file system holding " + default_path +
           " (COSMIC's input settings) did not answer within 5 seconds; what was changed was put back\n"},
  };
  for (const Case& c : cases) {
    const Files before = {{"input_default", kMouse}, {"input_touchpad", kTouchpad}};
    Put(kUser, before);
    Put(kDefaults, {});
    std::map<std::string, ino_t> inodes;
    for (const auto& [name, text] : before) inodes[name] = Inode(kUser / name);
    const Finished tovik = RunProgram({"strace", "-f", "-o", "/dev/null", "-e", "trace=fsync", "-e",
                                       std::string("inject=fsync:delay_exit=6000000:when=") + c.fsync, kTovik, "/L"},
                                      CosmicSession());
    EXPECT_EQ(tovik.status, 1) << c.name;
    EXPECT_EQ(tovik.err, c.err) << c.name;
    EXPECT_EQ(Read(kUser), before) << c.name;
    for (const auto& [name, inode] : inodes) EXPECT_EQ(Inode(kUser / name), inode) << c.name << ": " << name;
    const std::vector<fs::path> left = {fs::directory_iterator(kUser), fs::directory_iterator()};
    EXPECT_EQ(left.size(), 2u) << c.name << ": a temporary file was left";
  }
}

}  // namespace
}  // namespace tovik_test
