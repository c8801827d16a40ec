// tovik in the user's language: the program as installed (its catalogues where the install
// puts them) under a Japanese locale says its usage, its one-line failures and its
// --bind-keys lines in Japanese, with the same exit statuses and the same escaping; what it
// writes for a peer stays as it is; the C locale stays English.
#include <locale.h>

#include "fixtures/private_session.h"

namespace tovik_test {
namespace {

const std::string kInstalled = TOVIK_INSTALLED;

// ja_JP.UTF-8: the system's, or one that localedef makes in the work directory (LOCPATH).
Environment JapaneseLocale() {
  Environment locale = {{"LANG", "ja_JP.UTF-8"}, {"LC_ALL", std::nullopt}, {"LC_MESSAGES", std::nullopt},
                        {"LC_CTYPE", std::nullopt}, {"LANGUAGE", std::nullopt}};
  if (locale_t present = newlocale(LC_ALL_MASK, "ja_JP.UTF-8", nullptr)) {
    freelocale(present);
    return locale;
  }
  const fs::path folder = kWorkDir / "locales";
  if (!fs::exists(folder / "ja_JP.UTF-8" / "LC_CTYPE")) {
    fs::create_directories(folder);
    const Finished made = RunProgram({"localedef", "-i", "ja_JP", "-f", "UTF-8", (folder / "ja_JP.UTF-8").string()}, {});
    EXPECT_EQ(made.status, 0) << made.err;
  }
  locale["LOCPATH"] = folder.string();
  return locale;
}

Environment With(Environment session, const Environment& changes) {
  for (const auto& [name, value] : changes) session[name] = value;
  return session;
}

TEST_F(TovikLinuxTest, TheInstalledProgramSpeaksJapanese) {
  struct Case {
    std::vector<std::string> arguments;
    Environment session;
    int status;
    std::string out_starts, err;
  };
  const Environment x11 = X11Session();
  const Environment sway = With(x11, {{"XDG_CURRENT_DESKTOP", "sway"}});
  const Environment no_display = With(x11, {{"DISPLAY", std::nullopt}, {"XDG_CURRENT_DESKTOP", std::nullopt}});
  const Case cases[] = {
      {{"--help"}, x11, 0, "使い方: tovik [/L | /R]...\n        tovik --bind-keys | --unbind-keys\n", ""},
      {{"/L"}, no_display, 1, "",
       "tovik: ディスプレイがありません: DISPLAY が設定されておらず、GNOME のセッションでもありません\n"},
      // Outside text is still escaped, on the one line.
      {{"--a\nb\x1b[0m"}, x11, 2, "", "tovik: 不明なオプション --a\\nb\\x1b[0m です (tovik --help を参照してください)\n"},
      // The lines for sway's configuration are sway's to read: they stay as they are.
      {{"--bind-keys"}, sway, 1, "bindsym Ctrl+Alt+Shift+F10 exec " + kInstalled + "\n",
       "tovik: sway ではキーを割り当てられません: 上の行を sway の設定ファイル (~/.config/sway/config) に追加してください\n"},
  };
  SetPointerMap(kNormal);
  for (const Case& c : cases) {
    std::vector<std::string> argv = {kInstalled};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    const Finished japanese = RunProgram(argv, With(c.session, JapaneseLocale()));
    EXPECT_EQ(japanese.status, c.status) << c.arguments[0];
    EXPECT_EQ(japanese.out.rfind(c.out_starts, 0), 0u) << japanese.out;
    if (c.out_starts.empty()) {
      EXPECT_EQ(japanese.out, "");
    }
    EXPECT_EQ(japanese.err, c.err);
    // The same in English under the C locale: the same status, and the same output for peers.
    const Finished english = RunProgram(argv, With(c.session, {{"LANG", "C.UTF-8"}, {"LC_ALL", std::nullopt},
                                                               {"LANGUAGE", std::nullopt}, {"LOCPATH", std::nullopt}}));
    EXPECT_EQ(english.status, c.status);
    EXPECT_EQ(english.err.find_first_of("\x80\xff"), std::string::npos) << english.err;
    if (c.arguments[0] == "--bind-keys") {
      EXPECT_EQ(english.out, japanese.out);
    }
  }
  EXPECT_EQ(GetPointerMap(), kNormal);
}

// --bind-keys' and --unbind-keys' lines in Japanese, while the shortcuts stored in GNOME's
// settings are the same as an English start stores.
TEST_F(TovikLinuxTest, KeysLinesInJapaneseStoreTheSameShortcuts) {
  const Environment session = With(DesktopSession("GNOME"), JapaneseLocale());
  const std::string folder = "/org/gnome/settings-daemon/plugins/media-keys/";
  const auto dump = [&] { return RunProgram({"dconf", "dump", folder}, session).out; };
  ASSERT_EQ(RunProgram({"dconf", "reset", "-f", folder}, session).status, 0);

  const Finished bind = RunProgram({kInstalled, "--bind-keys"}, session);
  EXPECT_EQ(bind.status, 0) << bind.err;
  EXPECT_EQ(bind.out, "Ctrl+Alt+Shift+F10: " + kInstalled + "\nCtrl+Alt+Shift+F11: " + kInstalled +
                          " /L\nCtrl+Alt+Shift+F12: " + kInstalled + " /R\n");
  const std::string japanese_store = dump();
  const Finished again = RunProgram({kInstalled, "--bind-keys"}, session);
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, kInstalled + ": <Control><Alt><Shift>F10 に割り当て済み\n" + kInstalled +
                           " /L: <Control><Alt><Shift>F11 に割り当て済み\n" + kInstalled +
                           " /R: <Control><Alt><Shift>F12 に割り当て済み\n");
  const Finished unbind = RunProgram({kInstalled, "--unbind-keys"}, session);
  EXPECT_EQ(unbind.status, 0) << unbind.err;
  EXPECT_EQ(unbind.out, "削除: " + kInstalled + "\n削除: " + kInstalled + " /L\n削除: " + kInstalled + " /R\n");
  EXPECT_EQ(dump(), "");

  const Finished english = RunProgram({kInstalled, "--bind-keys"}, With(session, {{"LANG", "C.UTF-8"}}));
  EXPECT_EQ(english.status, 0) << english.err;
  EXPECT_EQ(dump(), japanese_store);
  EXPECT_EQ(RunProgram({"dconf", "reset", "-f", folder}, session).status, 0);
}

}  // namespace
}  // namespace tovik_test
