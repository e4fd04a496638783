// Walking a note's text line by line with each line's code-point offset and whether fenced code
// holds it: the shared frame of every scanner in the package.
//
//   for (LineCursor lines(text); lines.Next();) {
//     if (lines.fenced()) continue;
//     Scan(lines.text(), lines.rune_start());
//   }
#ifndef TAVRY_WIKILINK_INTERNAL_LINES_H_
#define TAVRY_WIKILINK_INTERNAL_LINES_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/markdown_scan.h"

namespace tavry::wikilink::internal {

// Code points of `s`, each byte that is not valid UTF-8 counting one (as base::RuneCount), with a
// fast path over ASCII.
int64_t CountRunes(std::string_view s);

// The lines of a text split at every LF (a CR stays part of its line; a text ending in LF has an
// empty last line), with the offset of each line's first byte and code point. content() is the
// line without a final CR, which on a CRLF note belongs to the line ending.
class LineCursor {
 public:
  explicit LineCursor(std::string_view text) : text_(text) {}

  // Moves to the next line; false after the last one.
  bool Next();

  std::string_view text() const { return line_; }
  std::string_view content() const { return base::LineContent(line_); }
  size_t byte_start() const { return byte_start_; }
  int64_t rune_start() const { return rune_start_; }
  bool fenced() const { return fenced_; }
  size_t index() const { return index_; }

 private:
  std::string_view text_;
  std::string_view line_;
  size_t next_byte_ = 0;
  int64_t next_rune_ = 0;
  size_t byte_start_ = 0;
  int64_t rune_start_ = 0;
  size_t index_ = static_cast<size_t>(-1);
  bool done_ = false;
  bool fenced_ = false;
  base::FenceState fence_;
};

// Counts code points of one line from its start up to increasing byte positions, so that a scan
// of a long line pays for each byte once.
class RuneCounter {
 public:
  explicit RuneCounter(std::string_view line) : line_(line) {}

  // Code points before byte `pos`. REQUIRES: pos does not decrease between calls, pos <=
  // line.size(), and pos is not inside a valid multi-byte sequence.
  int64_t At(size_t pos) {
    runes_ += CountRunes(line_.substr(pos_, pos - pos_));
    pos_ = pos;
    return runes_;
  }

  // Moves to byte `pos`, `runes` code points on, as the caller counted them while reading up to
  // it. REQUIRES: as for At, and `runes` is the count of the bytes in between.
  void Skip(size_t pos, int64_t runes) {
    pos_ = pos;
    runes_ += runes;
  }

 private:
  std::string_view line_;
  size_t pos_ = 0;
  int64_t runes_ = 0;
};

}  // namespace tavry::wikilink::internal

#endif  // TAVRY_WIKILINK_INTERNAL_LINES_H_
