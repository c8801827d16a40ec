// COSMIC's RON on made-up texts: reading never crashes or reads past the text, and where a
// text reads, writing either value reads back as that value in every struct, with the
// same number of structs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "linux/peers/ron.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto read = tovik::ReadOptionalBools(text, "left_handed");
  for (const bool value : {true, false}) {
    const auto written = tovik::WriteOptionalBools(text, "left_handed", value);
    if (written.has_value() != read.has_value()) std::abort();
    if (!written) continue;
    const auto again = tovik::ReadOptionalBools(*written, "left_handed");
    if (!again || again->size() != read->size()) std::abort();
    for (const tovik::OptionalBool each : *again) {
      if (each != (value ? tovik::OptionalBool::kTrue : tovik::OptionalBool::kFalse)) std::abort();
    }
  }
  return 0;
}
