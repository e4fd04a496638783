/*
 * Formats numbers through a scaled 64-bit integer, which NumWriter then joins with as few
 * separators as path data allows.
 */
#include "pdfrender/svg/number.h"

#include <cmath>
#include <cstdint>

#include "base/floats.h"

namespace tavry::pdfrender::svg {

namespace {

constexpr int64_t kPow10[10] = {1,      10,      100,      1000,      10000,
                                100000, 1000000, 10000000, 100000000, 1000000000};
constexpr double kExact = 9007199254740992.0;  // 2^53

}  // namespace

void AppendNum(std::string& dst, int n, double x) {
  n = n < 0 ? 0 : (n > 9 ? 9 : n);
  if (!std::isfinite(x)) {
    dst += '0';
    return;
  }
  double r = std::round(x * static_cast<double>(kPow10[n]));
  // From 2^53 on a double cannot hold every integer; stopping here also keeps the cast below in
  // range.
  if (std::abs(r) >= kExact) {
    dst += base::FormatFloatF(x);
    return;
  }
  auto v = static_cast<int64_t>(r);
  if (v == 0) {
    dst += '0';
    return;
  }
  if (v < 0) {
    dst += '-';
    v = -v;
  }
  // For 0.25 at n = 3, 250 becomes 25 and n becomes 2.
  while (n > 0 && v % 10 == 0) {
    v /= 10;
    n--;
  }
  // At most 16 integer digits and 9 decimals.
  char buf[32];
  char* end = buf + sizeof buf;
  char* p = end;
  int64_t frac = v % kPow10[n];
  int64_t whole = v / kPow10[n];
  for (int i = 0; i < n; i++, frac /= 10) *--p = static_cast<char>('0' + frac % 10);
  if (n > 0) *--p = '.';
  // A whole part of 0 writes no digit, which gives .25.
  for (; whole > 0; whole /= 10) *--p = static_cast<char>('0' + whole % 10);
  dst.append(p, end);
}

int DecimalsFor(double t) {
  for (int n = 0; n <= 9; n++) {
    if (0.5 / static_cast<double>(kPow10[n]) <= t) return n;
  }
  return 9;
}

void NumWriter::Num(int n, double x) {
  std::string& s = scratch_;
  s.clear();
  AppendNum(s, n, x);
  // A minus sign separates by itself, and so does a second point: .5.5 reads as two numbers, but
  // .5 after 2 needs the space.
  if (started_ && s[0] != '-' && !(s[0] == '.' && dot_)) out_ += ' ';
  out_ += s;
  started_ = true;
  dot_ = s.find('.') != std::string::npos;
}

}  // namespace tavry::pdfrender::svg
