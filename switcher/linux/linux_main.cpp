// tovik: the switch on a Linux desktop. GNOME keeps the choice in its own setting and,
// on Wayland, ignores the X pointer map; everywhere else the X pointer map decides.
#include <cstdlib>

#include "linux_session.h"

int main(int argc, char** argv) {
  const std::u16string text = tovik::JoinArguments(argc, argv);
  if (tovik::NamesGnome(std::getenv("XDG_CURRENT_DESKTOP"))) {
    tovik::SwitchGnomeSetting(text);
  } else {
    tovik::SwitchX11PointerMap(text);
  }
  return 0;
}
