#include "canvas/internal/number.h"

#include <cmath>
#include <cstdint>

#include "base/floats.h"

namespace tavry::canvas::internal {
namespace {

constexpr double kPow10[] = {1,   1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                             1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// Plain decimals of at most 15 digits ("-12.35", "7", ".5"): the digits as an integer are exact,
// and so is the power of ten that divides them, so one division gives the correctly rounded value
// (the fast path every correct reader takes). nullopt for anything else.
std::optional<double> PlainDecimal(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    i = 1;
  }
  int64_t mantissa = 0;
  int digits = 0, frac = -1;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c == '.' && frac < 0) {
      frac = 0;
      continue;
    }
    if (c < '0' || c > '9' || digits == 15) return std::nullopt;
    mantissa = mantissa * 10 + (c - '0');
    ++digits;
    if (frac >= 0) ++frac;
  }
  if (digits == 0) return std::nullopt;
  double v = static_cast<double>(mantissa) / kPow10[frac < 0 ? 0 : frac];
  return negative ? -v : v;
}

// "-12.3" for -12300 in thousandths: the whole part, then the fraction without trailing zeros.
std::string ScaledText(int64_t scaled, int decimals) {
  std::string out;
  if (scaled < 0) {
    out.push_back('-');
    scaled = -scaled;
  }
  const auto unit = static_cast<int64_t>(kPow10[decimals]);
  out += std::to_string(scaled / unit);
  int64_t frac = scaled % unit;
  if (frac == 0) return out;
  out.push_back('.');
  for (int64_t digit = unit / 10; frac != 0; digit /= 10) {
    out.push_back(static_cast<char>('0' + frac / digit));
    frac %= digit;
  }
  return out;
}

}  // namespace

std::string RoundedNum(double x, int decimals) {
  if (!std::isfinite(x)) return "0";
  const double unit = kPow10[decimals];
  double scaled = std::round(x * unit);
  double r = scaled / unit;
  if (!std::isfinite(r) || r == 0) return "0";
  // Below 2^40 units a double's spacing is far below one unit, so the shortest text that reads
  // back as r is the decimal of the whole units itself.
  if (std::abs(scaled) < 0x1p40) return ScaledText(static_cast<int64_t>(scaled), decimals);
  return base::FormatFloatF(r);
}

std::optional<double> ParseNumber(std::string_view text) {
  if (text.empty()) return std::nullopt;
  char c = text[0];
  bool may_start = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'i' ||
                   c == 'I' || c == 'n' || c == 'N';
  if (!may_start) return std::nullopt;
  if (auto v = PlainDecimal(text)) return v;
  // Pairs, lists and words fail here without the full reader building its error.
  constexpr std::string_view kFloatChars = "0123456789+-.eEpPxXaAbBcCdDfFiInNtTyY_";
  if (text.find_first_not_of(kFloatChars) != std::string_view::npos) return std::nullopt;
  auto r = base::ParseFloat(text);
  if (!r.ok()) return std::nullopt;
  return *r;
}

}  // namespace tavry::canvas::internal
