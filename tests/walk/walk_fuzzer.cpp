// Differential fuzz target: the production walk against the literal reading.
//
// Input: four bytes of start state (little-endian int32; missing bytes are 0), then the
// argument text as UTF-16LE code units, any unit at all (a lone last byte is dropped).
// Both walks run through recording platforms; any difference in their calls aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "walk/literal_walk.h"
#include "walk/recording_platform.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint8_t state_bytes[4] = {};
  std::memcpy(state_bytes, data, size < 4 ? size : 4);
  const auto start_state = static_cast<std::int32_t>(
      state_bytes[0] | state_bytes[1] << 8 | state_bytes[2] << 16 |
      static_cast<std::uint32_t>(state_bytes[3]) << 24);
  std::u16string text;
  for (std::size_t i = 4; i + 1 < size; i += 2) {
    text += static_cast<char16_t>(data[i] | data[i + 1] << 8);
  }

  tovik::RecordingPlatform production(start_state, text);
  tovik::RecordingPlatform literal(start_state, text);
  tovik::RunSwitcher(production);
  tovik::RunLiteralWalk(literal);
  if (production.calls != literal.calls) {
    std::fprintf(stderr, "start state %d, text of %zu units: the walks differ\n", start_state,
                 text.size());
    for (const auto* calls : {&production.calls, &literal.calls}) {
      std::fprintf(stderr, "%s:", calls == &production.calls ? "production" : "literal");
      for (const std::string& call : *calls) std::fprintf(stderr, " %s", call.c_str());
      std::fprintf(stderr, "\n");
    }
    std::abort();
  }
  return 0;
}
