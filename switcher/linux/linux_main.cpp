// tovik: the switch on a Linux desktop. GNOME keeps the choice in its own setting and,
// on Wayland, ignores the X pointer map; other Wayland compositors keep it per input
// device; on X11 the X pointer map decides.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "linux_session.h"

namespace {

// Printed as is for kHelp; each line is written with its own newline, so fputs adds none.
constexpr char kUsage[] =
    "usage: tovik [/L | /R]...\n"
    "       tovik --help | --version\n"
    "\n"
    "Swaps the primary and secondary mouse buttons for the whole desktop. With no switch\n"
    "it flips them. /L (or -L) makes the right button primary, for the left hand; /R\n"
    "(or -R) the left button, for the right hand. The letter may be in either case, and\n"
    "switches count only at the start and back to back: /L/R ends right-handed, while in\n"
    "\"/R /L\" only /R counts. See tovik(1).\n";

// Never returns: tovik::Fail ends the process. An empty DesktopName gives the generic phrase;
// otherwise the temporary built from the name lives until the end of the full expression, so its
// c_str() is still valid inside Fail.
[[noreturn]] void RefuseWayland(const char* current_desktop) {
  const std::string desktop = tovik::DesktopName(current_desktop);
  tovik::Fail("cannot swap the buttons on %s: only X11 programs would follow the X pointer map",
       desktop.empty() ? "this Wayland compositor" : (desktop + "'s Wayland session").c_str());
}

}  // namespace

// Help and version print and exit 0, an unknown option exits 2, and only kSwitch goes on to choose
// a backend.
int main(int argc, char** argv) {
  switch (tovik::ReadRequest(argc, argv)) {
    case tovik::Request::kHelp:
      std::fputs(kUsage, stdout);
      return 0;
    case tovik::Request::kVersion:
      std::puts("tovik " TOVIK_VERSION);
      return 0;
    case tovik::Request::kUnknownOption:
      std::fprintf(stderr, "tovik: unknown option %s (see tovik --help)\n", argv[1]);
      return 2;
    case tovik::Request::kSwitch:
      break;
  }

  const std::u16string text = tovik::JoinArguments(argc, argv);
  const char* current_desktop = std::getenv("XDG_CURRENT_DESKTOP");
  // An unset variable reaches ChooseBackend as a null pointer.
  switch (tovik::ChooseBackend({current_desktop, std::getenv("XDG_SESSION_TYPE"),
                                std::getenv("WAYLAND_DISPLAY"), std::getenv("SWAYSOCK")})) {
    case tovik::Backend::kGnome:
      tovik::SwitchGnomeSetting(text);
      break;
    case tovik::Backend::kX11:
      tovik::SwitchX11PointerMap(text);
      break;
    // These three cases need no break: RefuseWayland never returns, so the return 0 below follows
    // only a GNOME or X11 switch that came back.
    case tovik::Backend::kKwin:
    case tovik::Backend::kSway:
    case tovik::Backend::kOtherWayland:
      RefuseWayland(current_desktop);
  }
  return 0;
}
