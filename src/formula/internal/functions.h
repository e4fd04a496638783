// The function table and the rules of arithmetic the evaluator applies.
#ifndef TAVRY_FORMULA_INTERNAL_FUNCTIONS_H_
#define TAVRY_FORMULA_INTERNAL_FUNCTIONS_H_

#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "formula/env.h"
#include "formula/value.h"

namespace tavry::formula::internal {

using Function = base::Result<Value> (*)(std::span<const Value> args, Env& env);

// The function called `name` (lower case): "round", "abs", "min", "max", "sum", "avg", "days",
// "count", "prop"; null for any other name.
Function FindFunction(std::string_view name);

// `op` applied to `a` and `b`: comparisons, unit-aware arithmetic, text joins and date arithmetic.
base::Result<Value> Arith(std::string_view op, const Value& a, const Value& b);

// The unit two numbers share for adding, subtracting and comparing.
base::Result<std::string> SameUnit(const Value& a, const Value& b);

// The unit as error arguments name it: "h" for a duration.
std::string_view UnitName(const std::string& unit);

}  // namespace tavry::formula::internal

#endif  // TAVRY_FORMULA_INTERNAL_FUNCTIONS_H_
