/*
 * Converts the raw bytes of a number to an integer or a double without reporting failure: no
 * digits give zero, integers out of range clamp, and reals out of range become infinity or zero.
 * Both parsers take a sign and then read until the first byte that does not fit.
 */
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>

#include "pdfrender/pdf/lex/lex.h"

namespace tavry::pdfrender::lex {
namespace {

// Flips the sign bit alone, so zero becomes -0.0, which "-" and "-0" must give.
double Negate(double v) { return std::bit_cast<double>(std::bit_cast<uint64_t>(v) ^ (1ULL << 63)); }

}  // namespace

namespace internal {

int64_t ParseLongInt(std::string_view raw) {
  size_t i = 0;
  bool negative = false;
  if (!raw.empty() && (raw[0] == '+' || raw[0] == '-')) {
    negative = raw[0] == '-';
    i = 1;
  }
  uint64_t mag = 0;
  for (; i < raw.size() && raw[i] >= '0' && raw[i] <= '9'; i++) {
    // Tested before each further digit: 922337203685477579 * 10 + 9 is 9223372036854775799, which
    // still fits, while any larger prefix clamps at once.
    if (mag > 922'337'203'685'477'579ULL) {
      return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    }
    mag = mag * 10 + static_cast<uint64_t>(raw[i] - '0');
  }
  // mag < 2^63 here, so the negation cannot overflow.
  auto v = static_cast<int64_t>(mag);
  return negative ? -v : v;
}

double ParseLongNumber(std::string_view raw) {
  size_t i = 0;
  bool negative = false;
  if (!raw.empty() && (raw[0] == '+' || raw[0] == '-')) {
    negative = raw[0] == '-';
    while (i < raw.size() && (raw[i] == '+' || raw[i] == '-')) i++;
  }
  const size_t start = i;
  bool point = false, integral_significant = false;
  int significant = 0, fraction = 0;
  uint64_t mantissa = 0;
  for (; i < raw.size(); i++) {
    char c = raw[i];
    if (c == '.') {
      if (point) break;
      point = true;
      continue;
    }
    if (c < '0' || c > '9') break;
    if (point) fraction++;
    // Leading zeros are not significant, but those after the point still count in `fraction`: 0.05
    // has mantissa 5 and fraction 2.
    if (significant > 0 || c != '0') {
      significant++;
      if (!point) integral_significant = true;
      // Nineteen digits always fit in 64 bits. The mantissa is used only up to 15, so later digits
      // need no place in it.
      if (significant <= 19) mantissa = mantissa * 10 + static_cast<uint64_t>(c - '0');
    }
  }
  double v = 0;
  if (significant == 0) {
    v = 0;
  } else if (significant > 15 || fraction > 22) {
    // The text starts after the signs, because from_chars would reject a plus or a second sign.
    std::string_view text = raw.substr(start, i - start);
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec == std::errc::result_out_of_range) {
      // No exponent is possible, so a value out of range is too large only when it has
      // significant digits before the point; otherwise it is too small.
      v = integral_significant ? std::numeric_limits<double>::infinity() : 0.0;
    }
  } else {
    // The mantissa is below 10^15 and so exact as a double; dividing it by an exact power rounds
    // only once.
    v = static_cast<double>(mantissa) / internal::kPow10[fraction];
  }
  return negative ? Negate(v) : v;
}

}  // namespace internal
}  // namespace tavry::pdfrender::lex
