#include "base/utf8.h"

#include <cstdint>
#include <cstring>

namespace tavry::base {
namespace {

bool AsciiWord(const char* at) {
  uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return (word & 0x8080808080808080u) == 0;
}

// The valid range of the second byte depends on the first (this is what rules out overlong forms,
// surrogates and values past U+10FFFF); later continuation bytes are always 0x80..0xBF.
struct LeadInfo {
  int length;
  unsigned char low, high;
};

LeadInfo Lead(unsigned char b) {
  if (b < 0x80) return {1, 0, 0};
  if (b < 0xC2) return {0, 0, 0};
  if (b < 0xE0) return {2, 0x80, 0xBF};
  if (b == 0xE0) return {3, 0xA0, 0xBF};
  if (b == 0xED) return {3, 0x80, 0x9F};
  if (b < 0xF0) return {3, 0x80, 0xBF};
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (b < 0xF4) return {4, 0x80, 0xBF};
  if (b == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

constexpr uint64_t kHighBits = 0x8080808080808080u;  // the top bit of each of eight bytes

}  // namespace

DecodedRune DecodeRune(std::string_view s, size_t pos) {
  if (pos >= s.size()) return {kRuneError, 0};
  auto b0 = static_cast<unsigned char>(s[pos]);
  LeadInfo lead = Lead(b0);
  if (lead.length == 1) return {b0, 1};
  if (lead.length == 0 || s.size() - pos < static_cast<size_t>(lead.length)) return {kRuneError, 1};
  auto b1 = static_cast<unsigned char>(s[pos + 1]);
  if (b1 < lead.low || b1 > lead.high) return {kRuneError, 1};
  char32_t r = (b0 & (0x7F >> lead.length)) << 6 | (b1 & 0x3F);
  for (int i = 2; i < lead.length; i++) {
    auto b = static_cast<unsigned char>(s[pos + i]);
    if (b < 0x80 || b > 0xBF) return {kRuneError, 1};
    r = r << 6 | (b & 0x3F);
  }
  return {r, static_cast<size_t>(lead.length)};
}

std::string_view CutAtRune(std::string_view s, size_t limit) {
  if (s.size() <= limit) return s;
  size_t end = limit;
  // Continuation bytes are 10xxxxxx; stepping back over them lands on the start of the
  // character the limit would split.
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end);
}

DecodedRune DecodeLastRune(std::string_view s, size_t end) {
  if (end == 0 || end > s.size()) return {kRuneError, 0};
  // A code point is at most four bytes: find the last lead byte within reach and check that it
  // decodes to exactly the bytes up to `end`.
  size_t lim = end >= 4 ? end - 4 : 0;
  size_t start = end - 1;
  while (start > lim && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) start--;
  DecodedRune d = DecodeRune(s.substr(0, end), start);
  if (start + d.width != end) return {kRuneError, 1};
  return d;
}

void AppendRune(std::string& out, char32_t r) {
  if (!ValidRune(r)) r = kRuneError;
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | r >> 6);
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | r >> 12);
    out += static_cast<char>(0x80 | (r >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | r >> 18);
    out += static_cast<char>(0x80 | (r >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (r >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

size_t RuneCount(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); n++) {
    // Eight ASCII bytes at once: notes are mostly ASCII, and pages of them are counted whole.
    uint64_t word;
    while (i + 8 <= s.size() && (std::memcpy(&word, s.data() + i, 8), word & kHighBits) == 0) {
      i += 8;
      n += 8;
    }
    if (i == s.size()) break;
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      i++;
    } else {
      i += DecodeRune(s, i).width;
    }
  }
  return n;
}

size_t ByteOfRune(std::string_view s, size_t n) {
  size_t i = 0;
  while (n > 0 && i < s.size()) {
    uint64_t word;
    if (n >= 8 && i + 8 <= s.size() &&
        (std::memcpy(&word, s.data() + i, 8), word & kHighBits) == 0) {
      i += 8;
      n -= 8;
      continue;
    }
    i += static_cast<unsigned char>(s[i]) < 0x80 ? 1 : DecodeRune(s, i).width;
    --n;
  }
  return i;
}

size_t UTF16Length(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size();) {
    DecodedRune d = DecodeRune(s, i);
    n += d.rune >= 0x10000 ? 2 : 1;
    i += d.width;
  }
  return n;
}

bool ValidUTF8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    // Notes are mostly ASCII: eight such bytes are passed over at a time.
    if (s.size() - i >= 8 && AsciiWord(s.data() + i)) {
      i += 8;
      continue;
    }
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      i++;
      continue;
    }
    DecodedRune d = DecodeRune(s, i);
    if (d.rune == kRuneError && d.width == 1) return false;
    i += d.width;
  }
  return true;
}

std::string ToValidUTF8(std::string_view s) {
  std::string out;
  out.reserve(s.size() + s.size() / 2);
  for (size_t i = 0; i < s.size();) {
    DecodedRune d = DecodeRune(s, i);
    if (d.rune == kRuneError && d.width == 1) {
      AppendRune(out, kRuneError);
    } else {
      out.append(s, i, d.width);
    }
    i += d.width;
  }
  return out;
}

}  // namespace tavry::base
