// A MouseButtonPlatform that answers from fixed values and records every call in order.
#ifndef TOVIK_TESTS_WALK_RECORDING_PLATFORM_H_
#define TOVIK_TESTS_WALK_RECORDING_PLATFORM_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "switch_walk.h"

namespace tovik {

class RecordingPlatform final : public MouseButtonPlatform {
 public:
  RecordingPlatform(std::int32_t swap_state, std::u16string argument_text)
      : swap_state_(swap_state), argument_text_(std::move(argument_text)) {}

  std::int32_t SwapState() override {
    calls.push_back("query");
    return swap_state_;
  }
  void SetSwapState(std::int32_t layout) override {
    calls.push_back("set " + std::to_string(layout));
    set_values.push_back(layout);
  }
  std::u16string_view ArgumentText() override {
    calls.push_back("text");
    return argument_text_;
  }

  std::vector<std::string> calls;         // every call, in order
  std::vector<std::int32_t> set_values;  // only what SetSwapState received

 private:
  std::int32_t swap_state_;
  std::u16string argument_text_;
};

}  // namespace tovik

#endif  // TOVIK_TESTS_WALK_RECORDING_PLATFORM_H_
