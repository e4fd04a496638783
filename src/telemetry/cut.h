// Cutting report texts to a byte limit without leaving broken characters behind.
//
//   Cut("a\xff\xfe" "b", 16)   // "a\uFFFDb": one replacement character per run of bad bytes
//   Cut("ééé", 5)              // "éé": a character is never split
//
// Thread safety: a pure function.
#ifndef TAVRY_TELEMETRY_CUT_H_
#define TAVRY_TELEMETRY_CUT_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace tavry::telemetry {

// `text` with every run of bytes that is not valid UTF-8 written as one U+FFFD.
std::string ValidRuns(std::string_view text);

// ValidRuns(text), then at most `limit` bytes of it ending on a character boundary; always valid
// UTF-8.
std::string Cut(std::string_view text, size_t limit);

}  // namespace tavry::telemetry

#endif  // TAVRY_TELEMETRY_CUT_H_
