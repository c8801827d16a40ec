// How the hand feels the buttons on X11, where two layers can each exchange them: the
// core pointer map, shared by every device, and each device's own swap, which is its
// libinput driver's left-handed property or, for other drivers, its own XInput button
// map. Desktops that make each device left-handed (KDE Plasma, MATE, Xfce, Cinnamon) set
// the device's own; xmodmap and tovik before them set the core map. A device feels
// swapped when an odd number of the layers exchange its buttons.
//
// Platform-free, so that the host tests can run it.
#ifndef TOVIK_SWITCHER_LINUX_POINTER_LAYERS_H_
#define TOVIK_SWITCHER_LINUX_POINTER_LAYERS_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tovik {

// Whether a button map exchanges physical buttons 1 and 3, given the logical buttons
// they give (0: the button is disabled). A disabled button counts as above every other,
// so that the map reads as the hand feels it: 1 2 0 is right-handed, 0 2 1 left-handed.
// None where the map cannot tell: both disabled, or both giving the same button.
std::optional<bool> ButtonsExchanged(std::uint8_t first, std::uint8_t third);

// What a change touches: the core map, or the devices at these indices (their own swap
// flipped), never both.
struct LayerChange {
  bool exchange_core = false;
  std::vector<std::size_t> flip_devices;
};

// Whether the devices' own swaps differ, so that they feel different layouts whatever the
// core map.
bool OwnSwapsDiffer(const std::vector<bool>& own_swaps);

// The layout the hand feels: swapped when every device feels swapped; with no device
// to ask, the core map alone.
bool FeltSwapped(bool core_exchanged, const std::vector<bool>& own_swaps);

// The change that makes every device feel `swapped`. Where the devices' own swaps agree,
// the core map does it alone; where they differ, no core map can, and the devices that
// feel the other layout get their own swap flipped, the core map staying as it is.
LayerChange PlanLayerChange(bool core_exchanged, const std::vector<bool>& own_swaps, bool swapped);

}  // namespace tovik

#endif  // TOVIK_SWITCHER_LINUX_POINTER_LAYERS_H_
