// Reading the operands an operator was given: the last n as numbers, the last as a name.
#ifndef TAVRY_PDFRENDER_INTERP_OPERANDS_H_
#define TAVRY_PDFRENDER_INTERP_OPERANDS_H_

#include <array>
#include <optional>
#include <span>
#include <string>

#include "pdfrender/content/content.h"

namespace tavry::pdfrender::interp {

// The last N operands as numbers when there are at least N and all are numbers.
template <size_t N>
std::optional<std::array<double, N>> Nums(std::span<const content::Operand> args) {
  if (args.size() < N) return std::nullopt;
  std::array<double, N> out;
  auto tail = args.last(N);
  for (size_t i = 0; i < N; i++) {
    if (tail[i].kind != content::Kind::kNumber) return std::nullopt;
    out[i] = tail[i].num;
  }
  return out;
}

// As Nums with n known only when running; false leaves `out` unspecified.
bool NumsN(std::span<const content::Operand> args, size_t n, std::vector<double>& out);

// The last operand's name with #xx escapes decoded, when it is a name.
std::optional<std::string> LastName(std::span<const content::Operand> args);

// x limited to 0 to 1; NaN gives 0.
double Clamp01(double x);

}  // namespace tavry::pdfrender::interp

#endif  // TAVRY_PDFRENDER_INTERP_OPERANDS_H_
