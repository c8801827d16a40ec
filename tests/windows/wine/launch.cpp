// launch.exe START APPLICATION COMMAND-LINE-FILE
//
// Starts APPLICATION with the exact command line held in COMMAND-LINE-FILE (raw UTF-16LE,
// no terminator) through CreateProcessW, so that neither a shell nor Wine's own argument
// quoting can alter it. Before that it sets the mouse-button swap state to START ("0" or
// "1"; "keep" leaves it). It prints, one per line:
//   before <swap state>
//   thread <the child's main thread id, as Wine's debug channels write it>
//   exit <the child's exit code>
//   after <swap state>
// Each swap state is what probe.exe, beside this program, reads in a process of its own.
// The state lives in the wineserver, which stays up while this program waits.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <vector>

namespace {

constexpr DWORD kChildTimeoutMs = 30000;

int Fail(const char* what) {
  std::printf("error %s %lu\n", what, GetLastError());
  return 2;
}

// Runs a child to its end; false when it cannot start or does not end in time.
bool Run(const wchar_t* application, wchar_t* command_line, const char* label,
         DWORD* exit_code) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION child = {};
  if (!CreateProcessW(application, command_line, nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                      nullptr, nullptr, &startup, &child)) {
    std::printf("error start %lu\n", GetLastError());
    return false;
  }
  if (label) std::printf("%s %04lx\n", label, child.dwThreadId);
  std::fflush(stdout);
  ResumeThread(child.hThread);
  const bool ended = WaitForSingleObject(child.hProcess, kChildTimeoutMs) == WAIT_OBJECT_0;
  if (!ended) {
    TerminateProcess(child.hProcess, 99);
    std::printf("timeout\n");
  }
  GetExitCodeProcess(child.hProcess, exit_code);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  return ended;
}

// The swap state as a fresh process sees it, or -1 when the probe cannot run.
int ProbeSwapState() {
  wchar_t probe[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, probe, MAX_PATH);
  wchar_t* name = probe + length;
  while (name > probe && name[-1] != L'\\') --name;
  std::wcscpy(name, L"probe.exe");
  wchar_t command_line[] = L"probe.exe";
  DWORD state = 0;
  return Run(probe, command_line, nullptr, &state) ? static_cast<int>(state) : -1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: launch.exe 0|1|keep APPLICATION COMMAND-LINE-FILE\n");
    return 2;
  }
  FILE* file = _wfopen(argv[3], L"rb");
  if (!file) return Fail("open");
  std::vector<wchar_t> command_line;
  wchar_t unit;
  while (std::fread(&unit, sizeof unit, 1, file) == 1) command_line.push_back(unit);
  std::fclose(file);
  command_line.push_back(L'\0');  // CreateProcessW wants a writable, terminated buffer

  if (std::wcscmp(argv[1], L"keep") != 0) SwapMouseButton(std::wcscmp(argv[1], L"1") == 0);
  std::printf("before %d\n", ProbeSwapState());

  DWORD exit_code = 0;
  if (!Run(argv[2], command_line.data(), "thread", &exit_code)) return 3;
  std::printf("exit %lu\n", exit_code);
  std::printf("after %d\n", ProbeSwapState());
  return 0;
}
