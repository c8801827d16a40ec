#ifndef TOVIK_TESTS_SHORTCUT_KEYS_H_
#define TOVIK_TESTS_SHORTCUT_KEYS_H_

// The story every desktop's shortcut store is tested with, end to end on the desktop's
// own daemon: a user's own shortcut is there; tovik --bind-keys, twice; each key, pressed
// on the X server, switches the hand as it should; --unbind-keys; the keys no longer fire,
// and the store is as it was, byte for byte.
#include <functional>

#include "private_session.h"

namespace tovik_test {

// One desktop, as the story needs it.
struct KeysDesktop {
  Environment session;                // tovik's, the tools' and the daemons' environment
  std::function<bool()> left_handed;  // the layout, as the desktop keeps it
  std::function<std::string()> dump;  // the whole shortcut store, as text
  std::function<std::string()> log;   // what the daemon that grabs the keys said
};

// The lines --bind-keys prints where it adds all three.
inline std::string BoundLines() {
  return "Ctrl+Alt+Shift+F10: " + kTovik + "\n" + "Ctrl+Alt+Shift+F11: " + kTovik + " /L\n" +
         "Ctrl+Alt+Shift+F12: " + kTovik + " /R\n";
}

inline void PressKey(const KeysDesktop& desktop, const std::string& key) {
  const Finished pressed = RunProgram({"xdotool", "key", "ctrl+alt+shift+" + key}, desktop.session);
  EXPECT_EQ(pressed.status, 0) << pressed.err;
}

// Whether the layout becomes `left_handed` within `seconds`.
inline bool LayoutBecomes(const KeysDesktop& desktop, bool left_handed, double seconds) {
  for (int tries = 0; tries < seconds * 10; ++tries) {
    if (desktop.left_handed() == left_handed) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return desktop.left_handed() == left_handed;
}

inline void BindPressUnbind(const KeysDesktop& desktop) {
  const std::string before = desktop.dump();
  ASSERT_FALSE(desktop.left_handed()) << "the story starts right-handed";

  const Finished first = RunTovik({"--bind-keys"}, desktop.session);
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(first.out, BoundLines());
  const std::string bound = desktop.dump();
  EXPECT_NE(bound, before);

  const Finished second = RunTovik({"--bind-keys"}, desktop.session);
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(desktop.dump(), bound) << "a second --bind-keys changed the store";
  EXPECT_EQ(second.out.find("Ctrl+Alt+Shift+F10: "), std::string::npos) << second.out;
  EXPECT_NE(second.out.find(kTovik + " /L: already bound"), std::string::npos) << second.out;

  // The daemon grabs the keys as it sees the change: F11 (/L, harmless to repeat) is
  // pressed until it does.
  bool grabbed = false;
  for (int tries = 0; !grabbed && tries < 30; ++tries) {
    PressKey(desktop, "F11");
    grabbed = LayoutBecomes(desktop, true, 0.5);
  }
  ASSERT_TRUE(grabbed) << "Ctrl+Alt+Shift+F11 never made the mouse left-handed; the daemon said:\n"
                       << desktop.log();
  PressKey(desktop, "F12");
  EXPECT_TRUE(LayoutBecomes(desktop, false, 5)) << "Ctrl+Alt+Shift+F12";
  PressKey(desktop, "F10");
  EXPECT_TRUE(LayoutBecomes(desktop, true, 5)) << "Ctrl+Alt+Shift+F10, a flip";
  PressKey(desktop, "F10");
  EXPECT_TRUE(LayoutBecomes(desktop, false, 5)) << "Ctrl+Alt+Shift+F10, a flip back";
  EXPECT_EQ(desktop.dump(), bound) << "pressing the keys changed the store";

  const Finished unbind = RunTovik({"--unbind-keys"}, desktop.session);
  EXPECT_EQ(unbind.status, 0) << unbind.err;
  EXPECT_EQ(unbind.err, "");
  EXPECT_EQ(unbind.out, "removed: " + kTovik + "\nremoved: " + kTovik + " /L\nremoved: " + kTovik + " /R\n");
  EXPECT_EQ(desktop.dump(), before) << "the store is not as it was";

  // The daemon lets the keys go as it sees the change; then they do nothing.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  PressKey(desktop, "F11");
  EXPECT_FALSE(LayoutBecomes(desktop, true, 2)) << "Ctrl+Alt+Shift+F11 still fires";

  const Finished again = RunTovik({"--unbind-keys"}, desktop.session);
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, "");
}

}  // namespace tovik_test

#endif  // TOVIK_TESTS_SHORTCUT_KEYS_H_
