/*
 * Turns doubles into text and back. The formatters deal with NaN and infinities first; the
 * shortest forms then get their digits and decimal point from ShortestDigits and are laid out by
 * ExponentForm or PlainForm. ParseFloat takes off the sign and hexadecimal prefix itself, lets
 * Scan check the grammar, and leaves the conversion to from_chars. Its failures wrap ErrSyntax or
 * ErrRange, so callers can tell them apart with Is.
 */
#include "base/floats.h"

#include <absl/strings/ascii.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include "base/quote.h"

namespace tavry::base {
namespace {

// The shortest digits that read back as |v| and the position of the decimal point relative to them:
// |v| = 0.d1d2...dn * 10^point.
struct Digits {
  std::string digits;
  int point = 0;
};

// Works on |v|; the layout functions add the sign. 1234.5 prints as "1.2345e+03" and gives digits
// "12345" with point 4; 0.00012 gives "12" with point -3.
Digits ShortestDigits(double v) {
  char buf[64];
  auto [end, ec] =
      std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
  std::string_view text(buf, static_cast<size_t>(end - buf));  // "d.ddde±XX"
  size_t e = text.find('e');
  Digits out;
  for (char c : text.substr(0, e)) {
    if (c != '.') out.digits += c;
  }
  // The + 1 is there because scientific form has its point after the first digit, while Digits
  // counts from before it.
  out.point = std::atoi(std::string(text.substr(e + 1)).c_str()) + 1;
  if (out.digits == "0") out.point = 1;
  return out;
}

std::string Special(double v) {
  if (std::isnan(v)) return "NaN";
  return v > 0 ? "+Inf" : "-Inf";
}

// Tests the sign bit rather than v < 0, so negative zero keeps its minus.
std::string Sign(double v) { return std::signbit(v) ? "-" : ""; }

std::string ExponentForm(double v, const Digits& d) {
  std::string out = Sign(v);
  out += d.digits[0];
  if (d.digits.size() > 1) {
    out += '.';
    out.append(d.digits, 1);
  }
  int exp = d.digits == "0" ? 0 : d.point - 1;
  out += exp < 0 ? "e-" : "e+";
  int mag = std::abs(exp);
  // The exponent has at least two digits: "1.5e-07", but "1e+100".
  if (mag < 10) out += '0';
  out += std::to_string(mag);
  return out;
}

// Pads with zeros wherever the point lies outside the digits: "12" with point 4 gives "1200", and
// "12" with point -3 gives "0.00012".
std::string PlainForm(double v, const Digits& d) {
  std::string out = Sign(v);
  int nd = static_cast<int>(d.digits.size());
  if (d.point > 0) {
    for (int i = 0; i < d.point; i++) out += i < nd ? d.digits[i] : '0';
  } else {
    out += '0';
  }
  int frac = nd - d.point;
  if (frac > 0) {
    out += '.';
    for (int i = 0; i < frac; i++) {
      int at = d.point + i;
      out += at >= 0 && at < nd ? d.digits[at] : '0';
    }
  }
  return out;
}

Error ParseError(std::string_view text, const Error& kind) {
  return Error::WrapText("strconv.ParseFloat: parsing " + Quote(text) + ": " + kind.Text(), kind);
}

// Only `a` is folded, so `lower` must already be lower-case.
bool EqualFold(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    if (absl::ascii_tolower(a[i]) != lower[i]) return false;
  }
  return true;
}

bool IsDigit(char c, bool hex) {
  return (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
}

// Checks the grammar from_chars is more lenient about (a mantissa needs a digit; a hexadecimal one
// needs its binary exponent) and estimates the magnitude's exponent, which tells overflow from
// underflow when the value is out of range. Returns false on bad syntax.
bool Scan(std::string_view body, bool hex, long long& magnitude) {
  size_t i = 0;
  long long lead = 0;  // position of the first non-zero digit relative to the point
  bool seen_digit = false, seen_nonzero = false, seen_point = false;
  for (; i < body.size(); i++) {
    char c = body[i];
    // A second point is not skipped here; it ends the mantissa and is then refused as an exponent
    // marker.
    if (c == '.' && !seen_point) {
      seen_point = true;
      continue;
    }
    if (!IsDigit(c, hex)) break;
    seen_digit = true;
    if (c != '0' && !seen_nonzero) seen_nonzero = true;
    // `lead` becomes 3 for "123.4" and -2 for "0.001". The caps here and on `exp` keep very long
    // input from overflowing the counters.
    if (seen_nonzero && !seen_point && lead < 100000) lead++;
    if (!seen_nonzero && seen_point && lead > -100000) lead--;
  }
  if (!seen_digit) return false;
  long long exp = 0;
  if (i < body.size()) {
    char c = body[i];
    if (hex ? (c != 'p' && c != 'P') : (c != 'e' && c != 'E')) return false;
    i++;
    bool negative = false;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) negative = body[i++] == '-';
    // An exponent marker needs at least one digit after it, so "1e" and "1e+" are refused.
    if (i == body.size()) return false;
    for (; i < body.size(); i++) {
      if (!IsDigit(body[i], false)) return false;
      if (exp < 1000000) exp = exp * 10 + (body[i] - '0');
    }
    if (negative) exp = -exp;
  } else if (hex) {
    return false;
  }
  // A hexadecimal digit is worth four binary places. "1e400" gives 401 and "1e-400" gives -399;
  // only the sign matters to ParseFloat.
  magnitude = (hex ? lead * 4 : lead) + exp;
  return true;
}

}  // namespace

std::string FormatFloatG(double v) {
  if (!std::isfinite(v)) return Special(v);
  Digits d = ShortestDigits(v);
  int exp = d.point - 1;
  // 123456 and 0.0001 stay plain, while 1000000 becomes "1e+06" and 0.00001 becomes "1e-05".
  if (d.digits != "0" && (exp < -4 || exp >= 6)) return ExponentForm(v, d);
  return PlainForm(v, d);
}

std::string FormatFloatF(double v, int precision) {
  if (!std::isfinite(v)) return Special(v);
  // A negative precision asks for as many decimals as the shortest digits need.
  if (precision < 0) return PlainForm(v, ShortestDigits(v));
  // A double's exact decimal expansion has at most 1074 fractional and 309 integral digits.
  std::string buf(precision + 400, '\0');
  auto [end, ec] =
      std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed, precision);
  buf.resize(static_cast<size_t>(end - buf.data()));
  return buf;
}

std::string FormatFloatE(double v) {
  if (!std::isfinite(v)) return Special(v);
  return ExponentForm(v, ShortestDigits(v));
}

Result<double> ParseFloat(std::string_view text) {
  std::string_view body = text;
  bool negative = false;
  // from_chars takes no leading '+', so the sign is removed here and applied at the end. A second
  // sign, as in "+-1", has no digit before it and fails in Scan.
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (EqualFold(body, "inf") || EqualFold(body, "infinity")) return negative ? -HUGE_VAL : HUGE_VAL;
  if (EqualFold(body, "nan")) return std::nan("");

  // A bare "0x" is not treated as hexadecimal; Scan then refuses it at the 'x'.
  bool hex = body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X');
  // from_chars expects hexadecimal digits without the prefix.
  if (hex) body.remove_prefix(2);
  long long magnitude = 0;
  if (!Scan(body, hex, magnitude)) return ParseError(text, ErrSyntax);

  double value = 0;
  auto format = hex ? std::chars_format::hex : std::chars_format::general;
  auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value, format);
  if (ec == std::errc::result_out_of_range) {
    // from_chars reports overflow and underflow alike. Too large is an error; too small becomes
    // zero, so "-1e-400" yields negative zero.
    if (magnitude > 0) return ParseError(text, ErrRange);
    value = 0;
  } else if (ec != std::errc() || end != body.data() + body.size()) {
    return ParseError(text, ErrSyntax);
  } else if (std::isinf(value)) {
    return ParseError(text, ErrRange);
  }
  return negative ? -value : value;
}

}  // namespace tavry::base
