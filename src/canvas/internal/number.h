// Reading numbers of properties and attributes, which are read far more often than they fail.
#ifndef TAVRY_CANVAS_INTERNAL_NUMBER_H_
#define TAVRY_CANVAS_INTERNAL_NUMBER_H_

#include <optional>
#include <string>
#include <string_view>

namespace tavry::canvas::internal {

// The float `text` spells, as base::ParseFloat reads it; nullopt when it does not read. Texts that
// cannot start a number are refused before the full reader (and its error text) is reached.
std::optional<double> ParseNumber(std::string_view text);

// `x` rounded to `decimals` places (1 to 3; halves away from zero) in the shortest plain decimal,
// no exponent, no trailing zeros. NaN, infinities, values that round to zero and values too large
// to scale give "0". Two places are the canonical number text; three carry half of one exactly.
std::string RoundedNum(double x, int decimals);

}  // namespace tavry::canvas::internal

#endif  // TAVRY_CANVAS_INTERNAL_NUMBER_H_
