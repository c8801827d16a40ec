// tovik in the user's language: the program as installed (its catalogues where the install
// puts them) under a Japanese locale says its usage, its one-line failures and its
// --bind-keys lines in Japanese, with the same exit statuses and the same escaping; what it
// writes for a peer stays as it is; the C locale stays English.
#include <iconv.h>
#include <locale.h>

#include <algorithm>
#include <tuple>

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

// The Japanese locale `name` in `charmap` (ja_JP.SJIS in SHIFT_JIS), made by localedef in
// the work directory, never in the system's locale archive.
Environment JapaneseLocaleIn(const std::string& name, const std::string& charmap) {
  const fs::path folder = kWorkDir / "locales";
  if (!fs::exists(folder / name / "LC_CTYPE")) {
    fs::create_directories(folder);
    // Shift-JIS is not ASCII-compatible (0x5C is the yen sign): localedef warns of it.
    const Finished made =
        RunProgram({"localedef", "--no-warnings=ascii", "-i", "ja_JP", "-f", charmap, (folder / name).string()}, {});
    EXPECT_EQ(made.status, 0) << made.err;
  }
  return {{"LANG", name}, {"LC_ALL", std::nullopt}, {"LC_MESSAGES", std::nullopt}, {"LC_CTYPE", std::nullopt},
          {"LANGUAGE", std::nullopt}, {"LOCPATH", folder.string()}};
}

// `text` from `charset` into UTF-8, by glibc's iconv; "(not CHARSET)" where it is not.
std::string ToUtf8(const std::string& text, const char* charset) {
  iconv_t converter = iconv_open("UTF-8", charset);
  if (converter == reinterpret_cast<iconv_t>(-1)) return "(no converter)";
  std::string in = text, out(text.size() * 4 + 16, '\0');
  char* from = in.data();
  char* to = out.data();
  std::size_t left = in.size(), room = out.size();
  const std::size_t done = iconv(converter, &from, &left, &to, &room);
  iconv_close(converter);
  if (done == static_cast<std::size_t>(-1)) return std::string("(not ") + charset + ")";
  out.resize(out.size() - room);
  return out;
}

// In a Japanese locale of another encoding than UTF-8 (Shift-JIS, EUC-JP), the line is the
// translation in that encoding, whole: its characters' bytes are never escaped (0x5C is the
// second byte of ソ in Shift-JIS), so that, decoded, it is the UTF-8 locale's line. Outside
// text is escaped as everywhere: a backslash in a path is doubled, a newline written \n.
TEST_F(TovikLinuxTest, JapaneseInOtherEncodingsIsWhole) {
  const std::string folder = "/tmp/" + std::string(120, 'x');
  const Environment sway = {{"XDG_CURRENT_DESKTOP", "sway"}, {"XDG_SESSION_TYPE", "wayland"},
                            {"WAYLAND_DISPLAY", "wayland-1"}, {"SWAYSOCK", folder + "/sway.sock"}};
  const Finished utf8 = RunProgram({kInstalled, "/L"}, With(With(PrivateHomes(), sway), JapaneseLocale()));
  EXPECT_EQ(utf8.status, 1);
  EXPECT_EQ(utf8.err, "tovik: sway のソケットのパス " + folder + "/sway.sock が長すぎます\n");
  for (const auto& [name, charmap, charset] :
       {std::tuple{"ja_JP.SJIS", "SHIFT_JIS", "SHIFT_JIS"}, {"ja_JP.eucJP", "EUC-JP", "EUC-JP"}}) {
    const Environment locale = JapaneseLocaleIn(name, charmap);
    const Finished tovik = RunProgram({kInstalled, "/L"}, With(With(PrivateHomes(), sway), locale));
    EXPECT_EQ(tovik.status, 1) << name;
    EXPECT_EQ(ToUtf8(tovik.err, charset), utf8.err) << name;
    // A backslash and a newline of the path's own, escaped; the rest of the line as before.
    const Finished escaped = RunProgram(
        {kInstalled, "/L"}, With(With(With(PrivateHomes(), sway), locale), {{"SWAYSOCK", folder + "/a\\b\nc"}}));
    const std::string line = ToUtf8(tovik.err, charset);
    const std::string path = folder + "/a\\\\b\\nc";  // as written: a\\b\nc
    EXPECT_EQ(escaped.err.find(path), tovik.err.find(folder)) << name << ": " << escaped.err;
    EXPECT_EQ(escaped.err.substr(0, escaped.err.find(folder)), tovik.err.substr(0, tovik.err.find(folder))) << name;
    EXPECT_EQ(std::count(escaped.err.begin(), escaped.err.end(), '\n'), 1) << name;
    EXPECT_NE(line.find("ソケット"), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace tovik_test
