/*
 * Reads how buttons 1 and 3 are exchanged across the core map and each device's own swap, and
 * plans the smallest change to reach a wanted layout. PlanLayerChange uses OwnSwapsDiffer to
 * choose between exchanging the core map and flipping single devices.
 */
#include "linux/pointer_layers.h"

namespace tovik {

std::optional<bool> ButtonsExchanged(std::uint8_t first, std::uint8_t third) {
  if (first == third) return std::nullopt;
  if (first == 0) return true;
  if (third == 0) return false;
  return first > third;
}

bool OwnSwapsDiffer(const std::vector<bool>& own_swaps) {
  for (const bool own : own_swaps) {
    if (own != own_swaps.front()) return true;
  }
  return false;
}

bool FeltSwapped(bool core_exchanged, const std::vector<bool>& own_swaps) {
  if (own_swaps.empty()) return core_exchanged;
  for (const bool own : own_swaps) {
    if (core_exchanged == own) return false;
  }
  return true;
}

LayerChange PlanLayerChange(bool core_exchanged, const std::vector<bool>& own_swaps, bool swapped) {
  LayerChange change;
  if (!OwnSwapsDiffer(own_swaps)) {
    const bool own = !own_swaps.empty() && own_swaps.front();
    // Core exchanged, all own swaps false, wanted swapped: (true != false) != true is false, so
    // the core map stays as it is.
    change.exchange_core = (core_exchanged != own) != swapped;
    return change;
  }
  for (std::size_t i = 0; i < own_swaps.size(); ++i) {
    if ((core_exchanged != own_swaps[i]) != swapped) change.flip_devices.push_back(i);
  }
  return change;
}

}  // namespace tovik
