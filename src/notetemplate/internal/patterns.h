// The template patterns, compiled once. They run in Latin-1 mode so that every byte, valid UTF-8
// or not, is one character to them: a format may hold any byte but a brace.
#ifndef TAVRY_NOTETEMPLATE_INTERNAL_PATTERNS_H_
#define TAVRY_NOTETEMPLATE_INTERNAL_PATTERNS_H_

#include <re2/re2.h>

namespace tavry::notetemplate::internal {

struct Patterns {
  RE2 token;  // group 1 the name, group 2 the rest: an optional ":format", then an optional shift
  RE2 shift;  // group 1 the sign, group 2 the digits, group 3 the unit, at the end of a rest
  RE2 title;  // a first-level heading line; group 1 its text
};

const Patterns& GetPatterns();

}  // namespace tavry::notetemplate::internal

#endif  // TAVRY_NOTETEMPLATE_INTERNAL_PATTERNS_H_
