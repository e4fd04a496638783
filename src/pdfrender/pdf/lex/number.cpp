#include <bit>
#include <charconv>
#include <cmath>
#include <limits>

#include "pdfrender/pdf/lex/lex.h"

namespace tavry::pdfrender::lex {
namespace {

// 10^0 to 10^22 are exact doubles, and dividing a mantissa of at most 15 digits by one of them is
// correctly rounded, so short numbers need no general conversion.
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

double Negate(double v) { return std::bit_cast<double>(std::bit_cast<uint64_t>(v) ^ (1ULL << 63)); }

}  // namespace

int64_t ParseInt(std::string_view raw) {
  size_t i = 0;
  bool negative = false;
  if (!raw.empty() && (raw[0] == '+' || raw[0] == '-')) {
    negative = raw[0] == '-';
    i = 1;
  }
  uint64_t mag = 0;
  // Eighteen digits cannot pass the saturation point, so short runs skip the test.
  if (raw.size() - i <= 18) {
    for (; i < raw.size() && static_cast<unsigned>(raw[i] - '0') < 10; i++) {
      mag = mag * 10 + static_cast<uint64_t>(raw[i] - '0');
    }
    auto v = static_cast<int64_t>(mag);
    return negative ? -v : v;
  }
  for (; i < raw.size() && raw[i] >= '0' && raw[i] <= '9'; i++) {
    if (mag > 922'337'203'685'477'579ULL) {
      return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    }
    mag = mag * 10 + static_cast<uint64_t>(raw[i] - '0');
  }
  // mag < 2^63 here, so the negation cannot overflow.
  auto v = static_cast<int64_t>(mag);
  return negative ? -v : v;
}

double ParseNumber(std::string_view raw) {
  size_t i = 0;
  bool negative = false;
  if (!raw.empty() && (raw[0] == '+' || raw[0] == '-')) {
    negative = raw[0] == '-';
    while (i < raw.size() && (raw[i] == '+' || raw[i] == '-')) i++;
  }
  // At most 15 bytes of digits and one point: at most 15 significant and 15 fraction digits, so
  // the mantissa division below is exact without counting them.
  if (raw.size() - i <= 16) {
    const char* c = raw.data();
    const size_t n = raw.size();
    uint64_t m = 0;
    for (unsigned digit; i < n && (digit = static_cast<unsigned>(c[i] - '0')) < 10; i++) {
      m = m * 10 + digit;
    }
    int frac = 0;
    if (i < n && c[i] == '.') {
      const size_t from = ++i;
      for (unsigned digit; i < n && (digit = static_cast<unsigned>(c[i] - '0')) < 10; i++) {
        m = m * 10 + digit;
      }
      frac = static_cast<int>(i - from);
    }
    double v = static_cast<double>(m) / kPow10[frac];
    return negative ? Negate(v) : v;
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
    if (significant > 0 || c != '0') {
      significant++;
      if (!point) integral_significant = true;
      if (significant <= 19) mantissa = mantissa * 10 + static_cast<uint64_t>(c - '0');
    }
  }
  double v = 0;
  if (significant == 0) {
    v = 0;
  } else if (significant > 15 || fraction > 22) {
    std::string_view text = raw.substr(start, i - start);
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec == std::errc::result_out_of_range) {
      // No exponent is possible, so a value out of range is too large only when it has
      // significant digits before the point; otherwise it is too small.
      v = integral_significant ? std::numeric_limits<double>::infinity() : 0.0;
    }
  } else {
    v = static_cast<double>(mantissa) / kPow10[fraction];
  }
  return negative ? Negate(v) : v;
}

}  // namespace tavry::pdfrender::lex
