// The switch walk read word for word, slow on purpose: the oracle the tests hold the
// production walk against.
//
// Where the wording leaves room it makes the production walk's choices: upper-casing
// turns a to z into A to Z and nothing else, and the character count is the whole length
// of the text (it is not narrowed to 16 bits, so texts longer than 32,767 characters are
// walked to their end).
#ifndef TOVIK_TESTS_WALK_LITERAL_WALK_H_
#define TOVIK_TESTS_WALK_LITERAL_WALK_H_

#include "switch_walk.h"

namespace tovik {

void RunLiteralWalk(MouseButtonPlatform& platform);

}  // namespace tovik

#endif  // TOVIK_TESTS_WALK_LITERAL_WALK_H_
