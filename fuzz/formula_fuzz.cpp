// Arbitrary calculation blocks through the calculator, and each line through the parser and
// evaluator on its own.
//
// Checks: nothing crashes or recurses deeply; the block answers one line per line, each either a
// value or an error; working out the same text twice gives the same answers and the same remaining
// budget; a budget is only overspent by "tooMuchWork"; a date result reads back as the same date.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "formula/calc.h"
#include "formula/error.h"
#include "formula/expr.h"

namespace {

using namespace tavry::formula;
namespace base = tavry::base;

void Check(bool ok) {
  if (!ok) std::abort();
}

bool SameOutcome(const Evaluated& a, const Evaluated& b) {
  if (a.budget != b.budget || a.value.ok() != b.value.ok()) return false;
  if (!a.value.ok()) return FailureOf(a.value.error()) == FailureOf(b.value.error());
  return String(*a.value) == String(*b.value) && a.value->kind == b.value->kind;
}

void CheckFormula(std::string_view text, MapEnv& env) {
  base::Result<Expr> expr = Parse(text, &env);
  if (!expr.ok()) {
    Check(base::As<FormulaError>(expr.error()) != nullptr);
    return;
  }
  const Evaluated first = expr->Eval(env, 5'000);
  Check(SameOutcome(first, expr->Eval(env, 5'000)));
  if (first.value.ok()) {
    Check(first.budget >= 0);
    if (first.value->kind == Kind::kDate && first.value->num >= 0 && first.value->num < 2932897) {
      Check(DateOf(String(*first.value)) == *first.value);
    }
  } else if (FailureOf(first.value.error()).code != "tooMuchWork") {
    Check(first.budget >= 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view block(reinterpret_cast<const char*>(data), size);
  const Moment now = {1710504000000, 3600};
  const std::vector<Line> lines = CalcWith(block, now, nullptr);
  Check(lines.size() == size_t(std::count(block.begin(), block.end(), '\n')) + 1);
  for (const Line& l : lines) Check(l.error.empty() || l.value.empty());
  Check(lines == CalcWith(block, now, nullptr));

  MapEnv env;
  env.now = now;
  env.Set("x", Value::Number(3, "EUR"));
  env.Set(Key("net price"), Value::Number(1.5, kDurationUnit));
  env.Set("d", DateOf("2024-02-29"));
  for (size_t start = 0; start <= block.size();) {
    size_t nl = block.find('\n', start);
    if (nl == std::string_view::npos) nl = block.size();
    CheckFormula(block.substr(start, nl - start), env);
    start = nl + 1;
  }
  return 0;
}
