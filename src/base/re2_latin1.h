// RE2 options under which every byte is one character: patterns then run over text that may hold
// invalid UTF-8 without skipping or refusing any of it.
#ifndef TAVRY_BASE_RE2_LATIN1_H_
#define TAVRY_BASE_RE2_LATIN1_H_

#include <re2/re2.h>

namespace tavry::base {

inline RE2::Options Latin1Options() {
  RE2::Options o;
  o.set_encoding(RE2::Options::EncodingLatin1);
  o.set_log_errors(false);
  return o;
}

}  // namespace tavry::base

#endif  // TAVRY_BASE_RE2_LATIN1_H_
