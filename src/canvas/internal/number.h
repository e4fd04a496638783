// Reading numbers of properties and attributes, which are read far more often than they fail.
#ifndef TAVRY_CANVAS_INTERNAL_NUMBER_H_
#define TAVRY_CANVAS_INTERNAL_NUMBER_H_

#include <optional>
#include <string_view>

namespace tavry::canvas::internal {

// The float `text` spells, as base::ParseFloat reads it; nullopt when it does not read. Texts that
// cannot start a number are refused before the full reader (and its error text) is reached.
std::optional<double> ParseNumber(std::string_view text);

}  // namespace tavry::canvas::internal

#endif  // TAVRY_CANVAS_INTERNAL_NUMBER_H_
