// Floating-point text in the forms the formats and messages use.
//
// Formatting gives the shortest decimal that reads back as the same double:
//   FormatFloatG(1e6)       // "1e+06"
//   FormatFloatF(1e21)      // "1000000000000000000000"
//   FormatFloatF(0.1, 3)    // "0.100"
// Infinities and NaN format as "+Inf", "-Inf" and "NaN".
//
// Parsing accepts an optional sign (also '+'), decimal digits with an optional point and exponent,
// hexadecimal mantissas with a binary exponent ("0x1p-2"), and "inf", "infinity" and "nan" in any
// case. A value too small to represent parses as zero; one too large is ErrRange.
#ifndef TAVRY_BASE_FLOATS_H_
#define TAVRY_BASE_FLOATS_H_

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/result.h"

namespace tavry::base {

// Identities of the parse errors; the texts are
//   strconv.ParseFloat: parsing "<text>": invalid syntax
//   strconv.ParseFloat: parsing "<text>": value out of range
inline const Error ErrSyntax = Error::New("invalid syntax");
inline const Error ErrRange = Error::New("value out of range");

// Shortest round-trip form, as %v and %g print a double: plain decimal for decimal exponents from
// -4 to 5, else d.ddde±XX with at least two exponent digits.
std::string FormatFloatG(double v);

// Plain decimal without exponent. `precision` < 0: the shortest round-trip digits; otherwise
// exactly that many digits after the point, correctly rounded.
std::string FormatFloatF(double v, int precision = -1);

// Shortest round-trip exponent form: d.ddde±XX.
std::string FormatFloatE(double v);

Result<double> ParseFloat(std::string_view text);

}  // namespace tavry::base

#endif  // TAVRY_BASE_FLOATS_H_
