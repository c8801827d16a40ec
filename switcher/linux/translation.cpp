/*
 * Sets up gettext for tovik's messages and formats translated text. StartTranslation binds the
 * domain once; Say and SayV look each format up before filling it in, measuring the length first
 * with a copy of the arguments.
 */
#include "linux/translation.h"

#include <unistd.h>

#include <clocale>
#include <cstdarg>
#include <cstdio>

namespace tovik {

void StartTranslation() {
  std::setlocale(LC_CTYPE, "");
  std::setlocale(LC_MESSAGES, "");
  // This program's folder, then the way from the installed program to its catalogues.
  std::string folder = TOVIK_LOCALE_DIR;
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  // A link that fills the buffer may be cut short, so it is not used, and TOVIK_LOCALE_DIR stays.
  if (length > 0 && static_cast<std::size_t>(length) < sizeof path) {
    const std::string program(path, static_cast<std::size_t>(length));
    folder = program.substr(0, program.rfind('/') + 1) + TOVIK_LOCALE_FROM_PROGRAM;
  }
  bindtextdomain("tovik", folder.c_str());
  textdomain("tovik");
}

std::string SayV(const char* format, va_list arguments) {
  const char* translated = gettext(format);
  va_list copy;
  va_copy(copy, arguments);
  const int size = std::vsnprintf(nullptr, 0, translated, copy);
  va_end(copy);
  std::string text(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
  // The size + 1 leaves room for the terminating NUL that vsnprintf writes, which std::string
  // holds.
  std::vsnprintf(text.data(), text.size() + 1, translated, arguments);
  return text;
}

std::string Say(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::string text = SayV(format, arguments);
  va_end(arguments);
  return text;
}

}  // namespace tovik
