/*
 * Checks the rules that decide whether the pointer feels swapped. ButtonsExchanged turns the core
 * map's first and third button numbers into exchanged, normal or unknown. FeltSwapped combines the
 * core map with each device's own setting, and PlanLayerChange picks between exchanging the core
 * map and flipping single devices. The last test applies each plan and checks through FeltSwapped
 * that the requested layout results.
 */
#include "linux/pointer_layers.h"

#include <gtest/gtest.h>

#include <vector>

namespace tovik {
namespace {

// Exchanged when the first number is higher, or when the first button is disabled: {0, 3} is
// exchanged and {3, 0} is not. Equal numbers give no answer.
TEST(ButtonsExchangedTest, ReadsTheMapAsTheHandFeelsIt) {
  struct Case {
    int first, third;
    std::optional<bool> expected;
  };
  const Case cases[] = {
      {1, 3, false}, {3, 1, true}, {2, 3, false}, {3, 2, true},
      // A disabled button is no button number.
      {1, 0, false}, {0, 1, true}, {0, 3, true}, {3, 0, false},
      {0, 0, std::nullopt}, {2, 2, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ButtonsExchanged(static_cast<std::uint8_t>(c.first), static_cast<std::uint8_t>(c.third)), c.expected)
        << c.first << " " << c.third;
  }
}

// Swapped only when every device's own flag differs from the core map's. With devices that
// disagree the result is false whatever the core map says.
TEST(LayerTest, EveryDeviceMustFeelSwapped) {
  EXPECT_FALSE(FeltSwapped(false, {}));
  EXPECT_TRUE(FeltSwapped(true, {}));  // no device to ask: the core map alone
  EXPECT_TRUE(FeltSwapped(true, {false, false}));
  EXPECT_TRUE(FeltSwapped(false, {true, true}));
  EXPECT_FALSE(FeltSwapped(true, {true, true}));  // two swaps cancel out
  EXPECT_FALSE(FeltSwapped(false, {true, false}));
  EXPECT_FALSE(FeltSwapped(true, {true, false}));
}

// With mixed devices the core map is left alone and only the devices off the target are flipped.
// For example, a core map of false with {true, false, false} asked for swapped flips devices 1 and
// 2.
TEST(PlanLayerChangeTest, TouchesTheDevicesOnlyWhereTheCoreMapCannotDoIt) {
  struct Case {
    const char* name;
    bool core;
    std::vector<bool> own;
    bool swapped;
    bool exchange_core;
    std::vector<std::size_t> flip;
  };
  const Case cases[] = {
      {"no devices, swap", false, {}, true, true, {}},
      {"no devices, already swapped", true, {}, true, false, {}},
      {"devices agree, the core map does it", false, {false, false}, true, true, {}},
      {"devices agree on left-handed, /R swaps the core map", false, {true, true}, false, true, {}},
      {"devices agree on left-handed, /L changes nothing", false, {true, true}, true, false, {}},
      {"mixed devices, /L flips the right-handed ones", false, {true, false, false}, true, false, {1, 2}},
      {"mixed devices, /R flips the left-handed ones", false, {true, false, true}, false, false, {0, 2}},
      {"mixed devices under a swapped core map", true, {true, false}, true, false, {0}},
  };
  for (const Case& c : cases) {
    const LayerChange change = PlanLayerChange(c.core, c.own, c.swapped);
    EXPECT_EQ(change.exchange_core, c.exchange_core) << c.name;
    EXPECT_EQ(change.flip_devices, c.flip) << c.name;
    // Whatever the plan, every device then feels the layout asked for.
    std::vector<bool> own = c.own;
    // Applies the plan's flips to a copy of the devices' own settings.
    for (std::size_t i : change.flip_devices) own[i] = !own[i];
    // c.core != change.exchange_core is the core map after the plan: true exchanged once becomes
    // false.
    EXPECT_EQ(FeltSwapped(c.core != change.exchange_core, own), c.swapped) << c.name;
  }
}

}  // namespace
}  // namespace tovik
