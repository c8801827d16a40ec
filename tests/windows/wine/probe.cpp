// probe.exe: exits with GetSystemMetrics(SM_SWAPBUTTON). Wine keeps system parameters
// cached in each process, so only a process started after a change sees it.
#include <windows.h>

int main() { return GetSystemMetrics(SM_SWAPBUTTON); }
