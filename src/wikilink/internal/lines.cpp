/*
 * Splits a text at LF, keeping byte and code-point offsets in step. Next counts a line only on
 * leaving it, and feeds the lines to the fence state in order.
 */
#include "wikilink/internal/lines.h"

#include <cstring>

#include "base/utf8.h"

namespace tavry::wikilink::internal {

int64_t CountRunes(std::string_view s) {
  constexpr uint64_t kHighBits = 0x8080808080808080ull;
  int64_t n = 0;
  size_t i = 0;
  while (i < s.size()) {
    if (s.size() - i >= 8) {
      uint64_t word;
      std::memcpy(&word, s.data() + i, 8);
      // No high bit in the word means eight ASCII bytes, whatever the byte order.
      if ((word & kHighBits) == 0) {
        n += 8;
        i += 8;
        continue;
      }
    }
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      i++;
    } else {
      i += base::DecodeRune(s, i).width;
    }
    n++;
  }
  return n;
}

bool LineCursor::Next() {
  if (done_) return false;
  if (index_ != static_cast<size_t>(-1)) {
    // The 1 is the LF that line_ leaves out.
    next_rune_ += CountRunes(line_) + 1;
  }
  byte_start_ = next_byte_;
  rune_start_ = next_rune_;
  size_t end = text_.find('\n', byte_start_);
  if (end == std::string_view::npos) {
    end = text_.size();
    done_ = true;
  }
  line_ = text_.substr(byte_start_, end - byte_start_);
  next_byte_ = end + 1;
  index_++;
  fenced_ = fence_.Step(line_);
  return true;
}

}  // namespace tavry::wikilink::internal
