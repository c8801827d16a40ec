// show_command_line.exe: prints its own command line as hex UTF-16 code units, so that
// the tests can see what a child started by launch.exe really receives.
#include <windows.h>

#include <cstdio>

int main() {
  std::printf("command-line ");
  for (const wchar_t* unit = GetCommandLineW(); *unit; ++unit) {
    std::printf("%04x", static_cast<unsigned>(*unit));
  }
  std::printf("\n");
  return 0;
}
