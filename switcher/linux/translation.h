// The language of what tovik says to people: its usage, its one-line failures, the lines
// of --bind-keys. Each text is looked up in the catalogue of the domain "tovik" for the
// user's locale (LC_MESSAGES, LANGUAGE), English where there is none. Text a peer reads (a
// command written into a shortcut store, a value in a file) is never looked up.
#ifndef TOVIK_LINUX_TRANSLATION_H_
#define TOVIK_LINUX_TRANSLATION_H_

#include <libintl.h>

#include <cstdarg>
#include <string>

// `text` in the user's language. xgettext collects the texts marked so, and Say's and
// Fail's formats.
#define _(text) gettext(text)
// Marks `text` for the catalogue where it is defined; _() finds it where it is said.
#define N_(text) text

namespace tovik {

// Takes the language and the encoding of messages from the locale (LC_MESSAGES and
// LC_CTYPE only: numbers and everything else keep the C locale's rules), and the
// catalogues from the installed `share/locale` folder: the one beside this program's own
// folder, so that an installation moved to another prefix finds its own. Changes nothing
// that tovik writes for peers. Call once, first thing.
void StartTranslation();

// `format` in the user's language, then filled in as printf does.
std::string Say(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same with the arguments as a va_list, which it consumes.
std::string SayV(const char* format, va_list arguments);

}  // namespace tovik

#endif  // TOVIK_LINUX_TRANSLATION_H_
