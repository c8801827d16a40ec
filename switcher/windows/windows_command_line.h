// The argument text of a Windows command line: everything that follows the program's
// own name, exactly as it stands. The name ends at its closing quotation mark when it
// starts with one, otherwise at the first space or tab, the same boundary Windows itself
// draws for argv[0]. Nothing else is skipped, so a tab or a quotation mark in front of a
// switch stays in the text (the C runtime's lpCmdLine would swallow leading tabs).
// Platform-free, so that the host tests can run it.
#ifndef TOVIK_SWITCHER_WINDOWS_COMMAND_LINE_H_
#define TOVIK_SWITCHER_WINDOWS_COMMAND_LINE_H_

#include <string_view>

namespace tovik {

inline std::u16string_view ArgumentsAfterProgramName(std::u16string_view command_line) {
  std::size_t end;
  if (!command_line.empty() && command_line.front() == u'"') {
    end = command_line.find(u'"', 1);
    if (end != std::u16string_view::npos) ++end;  // the closing quotation mark is the name's
  } else {
    end = command_line.find_first_of(u" \t");
  }
  if (end == std::u16string_view::npos) return {};
  command_line.remove_prefix(end);
  return command_line;
}

}  // namespace tovik

#endif  // TOVIK_SWITCHER_WINDOWS_COMMAND_LINE_H_
