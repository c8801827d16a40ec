// The real Tovik.exe, run under Wine from exact command lines.
//
// launch.exe sets the start state, starts Tovik.exe through CreateProcessW with the
// command line byte for byte, and reads the state afterwards through probe.exe. Wine's
// relay channel, narrowed to the two user32 functions, shows every call Tovik.exe makes,
// so each case checks the whole sequence of SwapMouseButton values, not only the end.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kWindowsBin = TOVIK_WINDOWS_BIN;
const fs::path kWinePrefix = TOVIK_WINE_PREFIX;
const fs::path kWorkDir = TOVIK_TEST_WORK_DIR;
const std::string kWine = TOVIK_WINE;
const std::string kWineServer = TOVIK_WINESERVER;
const std::string kObjdump = TOVIK_OBJDUMP;

// Where the suite installs a copy of Tovik.exe inside the prefix, for a path with spaces.
const std::u16string kInstalledExe = u"C:\\Program Files\\Tovik Test\\Tovik.exe";

std::string Quote(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += (c == '\'') ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs a shell command and returns its standard output; fails the test on a bad status.
std::string RunCommand(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    ADD_FAILURE() << "cannot run " << command;
    return {};
  }
  std::string output;
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  const int status = pclose(pipe);
  EXPECT_EQ(status, 0) << command << "\n" << output;
  return output;
}

std::string WineEnvironment(const std::string& debug) {
  return "env -u DISPLAY -u WAYLAND_DISPLAY WINEPREFIX=" + Quote(kWinePrefix.string()) +
         " WINEDLLOVERRIDES='mscoree,mshtml=;winemenubuilder.exe=d' WINEDEBUG=" + debug + " ";
}

std::string WindowsPath(const fs::path& path) {
  std::string text = "Z:" + path.string();
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  return text;
}

// The lines a Windows helper printed, without the CR of msvcrt's text mode.
std::vector<std::string> Lines(const std::string& output) {
  std::vector<std::string> lines;
  std::istringstream stream(output);
  for (std::string line; std::getline(stream, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The code units as four hex digits each, as the Windows helpers print texts.
std::string Hex(const std::u16string& text) {
  std::string hex;
  for (char16_t unit : text) {
    char digits[5];
    std::snprintf(digits, sizeof digits, "%04x", static_cast<unsigned>(unit));
    hex += digits;
  }
  return hex;
}

std::string Utf8(const std::u16string& text) {
  std::string out;
  for (char16_t unit : text) {
    if (unit < 0x80) {
      out += static_cast<char>(unit);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\u%04x", static_cast<unsigned>(unit));
      out += hex;
    }
  }
  return out;
}

struct Outcome {
  int before = -1;
  int after = -1;
  long exit_code = -1;
  std::vector<std::int32_t> sets;             // SwapMouseButton arguments, in order
  std::vector<std::uint32_t> metric_queries;  // GetSystemMetrics indexes, in order
  std::vector<std::string> launcher_lines;
};

// Runs `application` with exactly `command_line` from the start state (0, 1 or -1 to keep).
Outcome Launch(int start_state, const std::u16string& application,
               const std::u16string& command_line, const char* case_name) {
  const fs::path line_file = kWorkDir / (std::string(case_name) + ".cmdline");
  const fs::path relay_file = kWorkDir / (std::string(case_name) + ".relay");
  {
    std::ofstream out(line_file, std::ios::binary);
    for (char16_t unit : command_line) {
      out.put(static_cast<char>(unit & 0xFF));
      out.put(static_cast<char>(unit >> 8));
    }
  }
  std::string application_utf8;
  for (char16_t unit : application) application_utf8 += static_cast<char>(unit);
  const std::string output =
      RunCommand(WineEnvironment("+relay") + Quote(kWine) + " " + Quote((kWindowsBin / "launch.exe").string()) +
          " " + (start_state < 0 ? "keep" : std::to_string(start_state)) + " " +
          Quote(application_utf8) + " " + Quote(WindowsPath(line_file)) + " 2>" +
          Quote(relay_file.string()));

  Outcome outcome;
  std::string thread;
  outcome.launcher_lines = Lines(output);
  for (const std::string& line : outcome.launcher_lines) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (key == "before") words >> outcome.before;
    if (key == "after") words >> outcome.after;
    if (key == "exit") words >> outcome.exit_code;
    if (key == "thread") words >> thread;
  }
  EXPECT_FALSE(thread.empty()) << output;

  const std::regex call(thread + R"(:Call user32\.(\w+)\(([0-9a-f]{8})\))");
  std::ifstream relay(relay_file);
  for (std::string line; std::getline(relay, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, call)) continue;
    const auto value = static_cast<std::uint32_t>(std::stoul(m[2], nullptr, 16));
    if (m[1] == "SwapMouseButton") outcome.sets.push_back(static_cast<std::int32_t>(value));
    if (m[1] == "GetSystemMetrics") outcome.metric_queries.push_back(value);
  }
  return outcome;
}

class TovikExeTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    fs::create_directories(kWorkDir);
    if (!fs::exists(kWinePrefix / ".update-timestamp")) {  // written once wineboot is done
      RunCommand(WineEnvironment("-all") + "wineboot -i >/dev/null 2>&1");
    }
    RunCommand(WineEnvironment("-all") + Quote(kWine) +
        " reg add 'HKCU\\Software\\Wine\\Debug' /v RelayInclude /t REG_SZ /d "
        "'user32.SwapMouseButton;user32.GetSystemMetrics' /f >/dev/null 2>&1");
    const fs::path installed = kWinePrefix / "drive_c/Program Files/Tovik Test";
    fs::create_directories(installed);
    fs::copy_file(kWindowsBin / "Tovik.exe", installed / "Tovik.exe",
                  fs::copy_options::overwrite_existing);
  }
  static void TearDownTestSuite() {
    RunCommand(WineEnvironment("-all") + Quote(kWineServer) + " -k 2>/dev/null || true");
  }
};

struct ExeCase {
  const char* name;
  int start_state;
  std::u16string command_line;  // as CreateProcessW receives it, program name included
  std::vector<std::int32_t> expected_sets;
  int expected_after;
};

void PrintTo(const ExeCase& c, std::ostream* os) { *os << c.name; }

class TovikExeCaseTest : public TovikExeTest, public testing::WithParamInterface<ExeCase> {};

const ExeCase kExeCases[] = {
    {"NoArgumentsFromNormal", 0, u"Tovik.exe", {-1}, 1},
    {"NoArgumentsFromSwapped", 1, u"Tovik.exe", {0}, 0},
    {"OnlySpaces", 0, u"Tovik.exe    ", {-1}, 1},
    {"SlashL", 0, u"Tovik.exe /L", {-1, -1}, 1},
    {"SlashR", 0, u"Tovik.exe /R", {-1, 0}, 0},
    {"SlashRFromSwapped", 1, u"Tovik.exe /R", {0, 0}, 0},
    {"LowerDashLFromSwapped", 1, u"Tovik.exe -l", {0, -1}, 1},
    {"Padded", 0, u"Tovik.exe     /L     ", {-1, -1}, 1},
    {"TabBeforeSwitch", 0, u"Tovik.exe\t/L", {-1}, 1},
    {"SpaceAndTabBeforeSwitch", 1, u"Tovik.exe \t/R", {0}, 0},
    {"QuotedSwitch", 0, u"Tovik.exe \"/R\"", {-1}, 1},
    {"SpaceBetweenSwitches", 0, u"Tovik.exe /R /L", {-1, 0}, 0},
    {"Chain", 0, u"Tovik.exe -L-R-L", {-1, -1, 0, -1}, 1},
    {"ChainFromSwapped", 1, u"Tovik.exe /l/r", {0, -1, 0}, 0},
    {"LetterBehindSwitch", 0, u"Tovik.exe /LR", {-1, -1}, 1},
    {"DoubleSlash", 1, u"Tovik.exe //L", {0}, 0},
    {"FullWidthSwitch", 0, u"Tovik.exe \uFF0F\uFF32", {-1}, 1},
    {"IdeographicSpace", 0, u"Tovik.exe \u3000/R", {-1}, 1},
    {"UnpairedSurrogateEndsChain", 0, u"Tovik.exe /L\xD800/R", {-1, -1}, 1},
    {"QuotedPathWithSpaces", 0, u"\"" + kInstalledExe + u"\" /R", {-1, 0}, 0},
    {"QuotedPathWithSpacesNoGap", 0, u"\"" + kInstalledExe + u"\"-l", {-1, -1}, 1},
    {"QuotedPathWithSpacesAndTab", 0, u"\"" + kInstalledExe + u"\"\t/R", {-1}, 1},
};

TEST_P(TovikExeCaseTest, MakesTheExpectedCallsAndPrintsNothing) {
  const ExeCase& c = GetParam();
  const Outcome outcome = Launch(c.start_state, kInstalledExe, c.command_line, c.name);

  EXPECT_EQ(outcome.before, c.start_state);
  EXPECT_EQ(outcome.metric_queries, (std::vector<std::uint32_t>{23}));  // SM_SWAPBUTTON, once
  EXPECT_EQ(outcome.sets, c.expected_sets);
  EXPECT_EQ(outcome.after, c.expected_after);
  EXPECT_EQ(outcome.exit_code, 0);
  // before, thread, exit, after: Tovik.exe itself wrote nothing to its inherited output.
  EXPECT_EQ(outcome.launcher_lines.size(), 4u);
}

INSTANTIATE_TEST_SUITE_P(Cases, TovikExeCaseTest, testing::ValuesIn(kExeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The longest command line Windows accepts (32,766 units and the terminator).
TEST_F(TovikExeTest, LongestCommandLineOfSwitches) {
  std::u16string command_line = u"Tovik.exe ";
  while (command_line.size() + 4 <= 32766) command_line += u"/L-r";
  command_line.resize(32766, u'/');
  const Outcome outcome = Launch(1, kInstalledExe, command_line, "LongestSwitches");

  const std::size_t pairs = (32766 - 10) / 4;
  ASSERT_EQ(outcome.sets.size(), 1 + 2 * pairs);
  EXPECT_EQ(outcome.sets.front(), 0);
  for (std::size_t i = 0; i < pairs; ++i) {
    ASSERT_EQ(outcome.sets[1 + 2 * i], -1) << i;
    ASSERT_EQ(outcome.sets[2 + 2 * i], 0) << i;
  }
  EXPECT_EQ(outcome.after, 0);
  EXPECT_EQ(outcome.exit_code, 0);
}

TEST_F(TovikExeTest, LongestCommandLineOfJunk) {
  std::mt19937 random(20261213);
  std::u16string command_line = u"Tovik.exe /r";
  while (command_line.size() < 32766) {
    const auto unit = static_cast<char16_t>(1 + random() % 0xFFFF);  // any unit but NUL
    command_line += unit;
  }
  const Outcome outcome = Launch(1, kInstalledExe, command_line, "LongestJunk");

  // The flip, then /r, then whatever follows may or may not be a switch; the pairs
  // behind /r decide, exactly as the walk reads them.
  std::vector<std::int32_t> expected = {0, 0};
  for (std::size_t i = 12; i + 1 < command_line.size(); i += 2) {
    const char16_t mark = command_line[i], letter = command_line[i + 1];
    if (mark != u'/' && mark != u'-') break;
    if (letter == u'R' || letter == u'r') {
      expected.push_back(0);
    } else if (letter == u'L' || letter == u'l') {
      expected.push_back(-1);
    } else {
      break;
    }
  }
  EXPECT_EQ(outcome.sets, expected);
  EXPECT_EQ(outcome.exit_code, 0);
}

// The harness itself: the child receives the command line exactly as written.
TEST_F(TovikExeTest, LauncherPassesTheCommandLineUnchanged) {
  const std::u16string command_line =
      u"\"C:\\odd dir\\show.exe\"\t \"/L\" \\\"x\\\\\" \xD800 \uFF0F\uFF2C   ";
  std::u16string application;
  for (char c : WindowsPath(kWindowsBin / "show_command_line.exe")) application += c;
  const Outcome outcome = Launch(-1, application, command_line, "ShowCommandLine");

  bool seen = false;
  for (const std::string& line : outcome.launcher_lines) {
    if (line.rfind("command-line ", 0) == 0) {
      EXPECT_EQ(line.substr(13), Hex(command_line)) << Utf8(command_line);
      seen = true;
    }
  }
  EXPECT_TRUE(seen);
}

// The version block and the icon as Explorer reads them, through Windows' own APIs.
TEST_F(TovikExeTest, ImageReadsAsWindowsShowsIt) {
  const std::string output =
      RunCommand(WineEnvironment("-all") + Quote(kWine) + " " +
                 Quote((kWindowsBin / "image_probe.exe").string()) + " " +
                 Quote(WindowsPath(kWindowsBin / "Tovik.exe")));
  const std::vector<std::string> expected = {
      "fixed signature=feef04bd file=1.0.0.5 product=1.0.0.5 mask=0 flags=0 os=4 type=1 "
      "subtype=0 date=0.0",
      "translation 0411 04b0",
      "string Comments " + Hex(u"マウスのボタンを入れ替え"),
      "string CompanyName " + Hex(u"Tovik contributors"),
      "string LegalCopyright " + Hex(u"Copyright (C) 2026 Tovik contributors"),
      "string ProductName " + Hex(u"Tovik"),
      "string FileVersion " + Hex(u"1.00.0005"),
      "string ProductVersion " + Hex(u"1.00.0005"),
      "string InternalName " + Hex(u"Tovik"),
      "string OriginalFilename " + Hex(u"Tovik.exe"),
      "string FileDescription missing",
      "icon-groups 1",
      "icons 30001 30002",
      "versions 1",
      "manifests 1",
      "icon 32: image 30001 bytes=744 width=32 height=64 planes=1 bits=4 created=32x32",
      "icon 16: image 30002 bytes=296 width=16 height=32 planes=1 bits=4 created=16x16",
  };
  EXPECT_EQ(Lines(output), expected);
}

// What the image says about the program: 32-bit, GUI, and nothing to import that could
// print, open a window or pull a runtime DLL in beside it.
TEST(TovikExeImageTest, IsA32BitGuiProgramImportingOnlyWhatItCalls) {
  const std::string headers = RunCommand(Quote(kObjdump) + " -p " + Quote((kWindowsBin / "Tovik.exe").string()));
  EXPECT_NE(headers.find("file format pei-i386"), std::string::npos);
  EXPECT_NE(headers.find("Magic\t\t\t010b\t(PE32)"), std::string::npos);
  EXPECT_NE(headers.find("(Windows GUI)"), std::string::npos);

  std::vector<std::string> imports;
  const std::regex dll(R"(DLL Name: (\S+))");
  const std::regex function(R"(^\s+[0-9a-f]+\s+\d+\s+(\w+)\s*$)");
  std::istringstream lines(headers);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_search(line, m, dll)) imports.push_back(m[1]);
    else if (!imports.empty() && std::regex_match(line, m, function)) imports.push_back(m[1]);
  }
  EXPECT_EQ(imports, (std::vector<std::string>{"KERNEL32.dll", "ExitProcess", "GetCommandLineW",
                                               "USER32.dll", "GetSystemMetrics",
                                               "SwapMouseButton"}));
}

}  // namespace
