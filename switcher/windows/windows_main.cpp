// Tovik.exe: the Windows side of the switch. It runs without the C runtime: the process
// starts in TovikStart, and the executable imports nothing but the four functions it
// calls, so it cannot open a window or print.
#include <windows.h>

#include "switch_walk.h"
#include "windows_command_line.h"

namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows text is UTF-16");

class User32Mouse final : public tovik::MouseButtonPlatform {
 public:
  std::int32_t SwapState() override { return GetSystemMetrics(SM_SWAPBUTTON); }

  // The previous state that SwapMouseButton returns is of no use here.
  void SetSwapState(std::int32_t layout) override { SwapMouseButton(layout); }

  // The command line belongs to the process and lives until it ends. Reading it as
  // char16_t is sound because this target is built with -fno-strict-aliasing.
  std::u16string_view ArgumentText() override {
    return tovik::ArgumentsAfterProgramName(
        reinterpret_cast<const char16_t*>(GetCommandLineW()));
  }
};

}  // namespace

extern "C" [[noreturn]] void WINAPI TovikStart() {
  User32Mouse mouse;
  tovik::RunSwitcher(mouse);
  ExitProcess(0);
}
