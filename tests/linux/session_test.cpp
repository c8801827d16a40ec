#include "linux/session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovik {
namespace {

std::u16string Join(std::vector<const char*> arguments) {
  arguments.insert(arguments.begin(), "tovik");
  return JoinArguments(static_cast<int>(arguments.size()), arguments.data());
}

TEST(JoinArgumentsTest, JoinsWithSingleSpacesAfterTheProgramName) {
  EXPECT_EQ(Join({}), u"");
  EXPECT_EQ(Join({"/L"}), u"/L");
  EXPECT_EQ(Join({"/R", "/L"}), u"/R /L");
  EXPECT_EQ(Join({"", "/L"}), u" /L");
  EXPECT_EQ(Join({"a  b", "\t"}), u"a  b \t");
}

TEST(JoinArgumentsTest, WidensEachByteSoNonAsciiNeverPassesForASwitch) {
  // "/Ł" in UTF-8 is 2F C5 81: no byte of the letter may read as 'L' or 'l'.
  EXPECT_EQ(Join({"/\xC5\x81"}), std::u16string({u'/', 0xC5, 0x81}));
}

TEST(NamesDesktopTest, FindsGnomeAmongTheDesktopNames) {
  EXPECT_TRUE(NamesDesktop("GNOME", "GNOME"));
  EXPECT_TRUE(NamesDesktop("ubuntu:GNOME", "GNOME"));
  EXPECT_TRUE(NamesDesktop("GNOME-Classic:GNOME", "GNOME"));
  EXPECT_TRUE(NamesDesktop("GNOME:Other", "GNOME"));
  EXPECT_FALSE(NamesDesktop(nullptr, "GNOME"));
  EXPECT_FALSE(NamesDesktop("", "GNOME"));
  EXPECT_FALSE(NamesDesktop("XFCE", "GNOME"));
  EXPECT_FALSE(NamesDesktop("GNOME-Flashback", "GNOME"));
  EXPECT_FALSE(NamesDesktop("gnome", "GNOME"));
  EXPECT_FALSE(NamesDesktop("KDE:NOTGNOME", "GNOME"));
  EXPECT_FALSE(NamesDesktop(":", "GNOME"));
}

}  // namespace
}  // namespace tovik

namespace tovik {
namespace {

TEST(ReadRequestTest, ReadsOnlyTheFirstArgumentAndOnlyDoubleDashOptions) {
  struct Case {
    std::vector<const char*> arguments;
    Request expected;
  };
  const Case cases[] = {
      {{}, Request::kSwitch},
      {{"/L"}, Request::kSwitch},
      {{"--help"}, Request::kHelp},
      {{"-h"}, Request::kHelp},
      {{"--version"}, Request::kVersion},
      {{"--bind-keys"}, Request::kBindKeys},
      {{"--unbind-keys"}, Request::kUnbindKeys},
      {{"--bind-keys=all"}, Request::kUnknownOption},
      {{"/L", "--bind-keys"}, Request::kSwitch},
      {{"--help", "/L"}, Request::kHelp},
      {{"--verbose"}, Request::kUnknownOption},
      {{"--"}, Request::kUnknownOption},
      {{"/L", "--help"}, Request::kSwitch},  // only the first argument is an option
      {{"-help"}, Request::kSwitch},
      {{"-H"}, Request::kSwitch},
      {{"-"}, Request::kSwitch},
      {{"-L"}, Request::kSwitch},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = c.arguments;
    argv.insert(argv.begin(), "tovik");
    EXPECT_EQ(ReadRequest(static_cast<int>(argv.size()), argv.data()), c.expected)
        << (c.arguments.empty() ? "(none)" : c.arguments[0]);
  }
}

TEST(ChooseBackendTest, PicksWhereTheLayoutLivesInThisSession) {
  struct Case {
    // XDG_CURRENT_DESKTOP, XDG_SESSION_TYPE, WAYLAND_DISPLAY, a sway socket, and the
    // markers of Hyprland, Wayfire, niri and labwc
    Session session;
    Backend expected;
  };
  const Case cases[] = {
      {{"ubuntu:GNOME", "wayland", "wayland-0", false}, Backend::kGnome},
      {{"GNOME", "x11", nullptr, false}, Backend::kGnome},
      {{"KDE", "wayland", "wayland-0", false}, Backend::kKwin},
      {{"KDE", nullptr, "wayland-0", false}, Backend::kKwin},
      {{"KDE", "wayland", nullptr, false}, Backend::kKwin},
      {{"KDE", "x11", nullptr, false}, Backend::kX11},
      {{"sway", "wayland", "wayland-1", true}, Backend::kSway},
      {{nullptr, nullptr, "wayland-1", true}, Backend::kSway},
      {{"sway", nullptr, "wayland-1", false}, Backend::kSway},
      {{"Hyprland", "wayland", "wayland-1", false, true}, Backend::kHyprland},
      {{"Hyprland", "wayland", "wayland-1", false}, Backend::kHyprland},  // it then says what is missing
      {{nullptr, "wayland", "wayland-1", false, true}, Backend::kHyprland},
      {{"wayfire", "wayland", "wayland-1", false, false, true}, Backend::kWayfire},
      {{"Wayfire", nullptr, "wayland-1", false}, Backend::kWayfire},
      {{nullptr, "wayland", "wayland-1", false, false, true}, Backend::kWayfire},  // 0.7 to 0.9 name none
      {{"COSMIC", "wayland", "wayland-1", false}, Backend::kCosmic},
      {{"COSMIC", "x11", nullptr, false}, Backend::kCosmic},
      {{"niri", "wayland", "wayland-1", false, false, false, true}, Backend::kNiri},
      {{nullptr, "wayland", "wayland-1", false, false, false, true}, Backend::kNiri},
      {{"labwc:wlroots", "wayland", "wayland-1", false, false, false, false, true}, Backend::kLabwc},
      {{nullptr, "wayland", "wayland-1", false, false, false, false, true}, Backend::kLabwc},
      {{nullptr, nullptr, "wayland-0", false}, Backend::kOtherWayland},
      {{"weston", "wayland", "wayland-1", false}, Backend::kOtherWayland},
      // A compositor's marker left behind in another compositor's session says nothing.
      {{"weston", "wayland", "wayland-1", false, true, true, true, true}, Backend::kOtherWayland},
      {{"GNOME", "wayland", "wayland-1", false, true, true, true, true}, Backend::kGnome},
      // nor in an X11 session.
      {{"LXDE", "x11", nullptr, false, true, true, true, true}, Backend::kX11},
      {{"XFCE", "x11", nullptr, false}, Backend::kXfce},
      {{"LXDE", "x11", nullptr, false}, Backend::kX11},
      {{nullptr, nullptr, nullptr, false}, Backend::kX11},
      // Desktops that keep the layout in a store of their own, on X11 and Wayland alike.
      {{"MATE", "x11", nullptr, false}, Backend::kMate},
      {{"X-Cinnamon", "x11", nullptr, false}, Backend::kCinnamon},
      {{"X-Cinnamon", "wayland", "wayland-0", false}, Backend::kCinnamon},
      {{"XFCE", "wayland", "wayland-1", false}, Backend::kXfce},
      {{"Pantheon", "x11", nullptr, false}, Backend::kGnome},
      {{"Unity:Unity7:ubuntu", "x11", nullptr, false}, Backend::kGnome},
      {{"Budgie:GNOME", "x11", nullptr, false}, Backend::kGnome},
      {{"Budgie", "wayland", "wayland-0", false}, Backend::kGnome},
      {{"Cinnamon", "x11", nullptr, false}, Backend::kX11},  // Cinnamon names itself X-Cinnamon
      {{nullptr, "tty", "", false}, Backend::kX11},
      // A sway socket left in the environment of an X11 session says nothing.
      {{"LXDE", "x11", nullptr, true}, Backend::kX11},
      // An explicit session type wins over a WAYLAND_DISPLAY that an X11 session may carry.
      {{"LXDE", "x11", "wayland-0", false}, Backend::kX11},
      {{nullptr, "x11", "wayland-0", true}, Backend::kX11},
      {{"KDE", "x11", "wayland-0", false}, Backend::kX11},
      // Any other session type leaves it to WAYLAND_DISPLAY.
      {{"sway", "tty", "wayland-1", true}, Backend::kSway},
      // A stale sway socket in another compositor's session is not sway.
      {{"Hyprland", "wayland", "wayland-1", true, true}, Backend::kHyprland},
      {{"weston", nullptr, "wayland-1", true}, Backend::kOtherWayland},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseBackend(c.session), c.expected)
        << (c.session.current_desktop ? c.session.current_desktop : "(no desktop)") << " "
        << (c.session.session_type ? c.session.session_type : "(no type)") << " "
        << (c.session.wayland_display ? c.session.wayland_display : "(no Wayland display)");
  }
}

TEST(DesktopNameTest, IsTheFirstNameInTheList) {
  EXPECT_EQ(DesktopName("Hyprland"), "Hyprland");
  EXPECT_EQ(DesktopName("ubuntu:GNOME"), "ubuntu");
  EXPECT_EQ(DesktopName(""), "");
  EXPECT_EQ(DesktopName(nullptr), "");
}

// A desktop that records what tovik asks of it.
class RecordingBackend final : public MouseBackend {
 public:
  explicit RecordingBackend(bool swapped, bool mixed = false) : swapped_(swapped), mixed_(mixed) {}
  bool Swapped() override {
    ++reads;
    return swapped_;
  }
  bool Mixed() override { return mixed_; }
  void SetSwapped(bool swapped) override {
    sets.push_back(swapped);
    swapped_ = swapped;
    mixed_ = false;
  }
  int reads = 0;
  std::vector<bool> sets;

 private:
  bool swapped_;
  bool mixed_;
};

TEST(SwitchOnceTest, ChangesTheDesktopAtMostOnceToTheLayoutTheWalkEndsOn) {
  struct Case {
    bool swapped;
    std::u16string text;
    std::vector<bool> expected_sets;
  };
  const Case cases[] = {
      {false, u"", {true}},           // the flip
      {true, u"", {false}},
      {false, u"   ", {true}},
      {false, u"/L", {true}},         // flip and /L agree: one change
      {false, u"/R", {}},             // the flip undone by /R: nothing to change
      {true, u"/R", {false}},
      {true, u"-l", {}},
      {false, u"/L/R", {}},
      {false, u"-L-R-L", {true}},
      {false, u"/R /L", {}},          // the space ends the walk: /R decides
      {true, u"/LR", {}},
      {false, u"x/L", {true}},        // no switch: only the flip
  };
  for (const Case& c : cases) {
    RecordingBackend backend(c.swapped);
    SwitchOnce(backend, c.text);
    EXPECT_EQ(backend.reads, 1);
    EXPECT_EQ(backend.sets, c.expected_sets)
        << "from " << (c.swapped ? "swapped" : "normal") << " with " << c.text.size() << " units";
  }
}

// Devices that feel different layouts read as normal; /R then makes them all feel it.
TEST(SwitchOnceTest, MixedDevicesAreChangedToEitherLayout) {
  struct Case {
    std::u16string text;
    std::vector<bool> expected_sets;
  };
  const Case cases[] = {{u"", {true}}, {u"/R", {false}}, {u"/L", {true}}, {u"/L/R", {false}}};
  for (const Case& c : cases) {
    RecordingBackend backend(false, /*mixed=*/true);
    SwitchOnce(backend, c.text);
    EXPECT_EQ(backend.sets, c.expected_sets) << c.text.size() << " units";
  }
}

TEST(SwitchOnceTest, TwentyThousandSwitchesMakeOneChange) {
  std::u16string text;
  for (int i = 0; i < 10000; ++i) text += u"/R/L";
  RecordingBackend backend(false);
  SwitchOnce(backend, text);
  EXPECT_EQ(backend.reads, 1);
  EXPECT_EQ(backend.sets, std::vector<bool>{true});
}

}  // namespace
}  // namespace tovik

namespace tovik {
namespace {

TEST(EscapeControlsTest, KeepsOutsideTextOnOneLine) {
  struct Case {
    std::string text, expected;
  };
  const Case cases[] = {
      {"plain text, /L and ümlauts", "plain text, /L and ümlauts"},
      {"Evil\n\x1b[31mDesk", "Evil\\n\\x1b[31mDesk"},
      {"tab\there\r", "tab\\there\\x0d"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      {"del\x7f", "del\\x7f"},
      {"back\\slash", "back\\\\slash"},  // so that an escape in the text is not read as ours
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeControls(c.text), c.expected) << c.expected;
}

}  // namespace
}  // namespace tovik

namespace tovik {
namespace {

// All or nothing over several devices: the line says whether what was changed is back.
TEST(ChangeEachTest, PutsBackWhatWasChangedBeforeTheFailure) {
  struct Case {
    std::size_t failing;
    bool put_back_works;
    const char* line;
  };
  const Case cases[] = {
      {0, true, "tovik: device 0 refused\n"},
      {2, true, "tovik: device 2 refused; the devices changed before it were put back\n"},
      {2, false, "tovik: device 2 refused; the devices changed before it could not all be put back\n"},
  };
  for (const Case& c : cases) {
    const auto run = [&] {
      ChangeEach(
          4,
          [&](std::size_t i, std::string* failure) {
            *failure = "device " + std::to_string(i) + " refused";
            return i != c.failing;
          },
          [&](std::size_t) { return c.put_back_works; }, false);
    };
    EXPECT_EXIT(run(), testing::ExitedWithCode(1), std::string("^") + c.line + "$") << c.line;
  }
}

}  // namespace
}  // namespace tovik
