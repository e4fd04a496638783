/*
 * Operands are read from the end of the list, so surplus leading ones are ignored.
 */
#include "pdfrender/interp/operands.h"

#include <vector>

namespace tavry::pdfrender::interp {

// Operands 1 2 3 with n = 2 give 2, 3. The size check must come first, since last(n) needs n
// elements.
bool NumsN(std::span<const content::Operand> args, size_t n, std::vector<double>& out) {
  if (args.size() < n) return false;
  out.clear();
  for (const content::Operand& a : args.last(n)) {
    if (a.kind != content::Kind::kNumber) return false;
    out.push_back(a.num);
  }
  return true;
}

std::optional<std::string> LastName(std::span<const content::Operand> args) {
  if (args.empty() || args.back().kind != content::Kind::kName) return std::nullopt;
  return *args.back().NameStr();
}

double Clamp01(double x) {
  if (!(x > 0)) return 0;  // NaN too
  return x < 1 ? x : 1;
}

}  // namespace tavry::pdfrender::interp
