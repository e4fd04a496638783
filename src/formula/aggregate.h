// Aggregates over a list of values, for the formula functions and the totals of view tables.
//
//   Aggregate("sum", {Value::Number(1), Value::Number(2, "EUR")});   // 3 EUR
#ifndef TAVRY_FORMULA_AGGREGATE_H_
#define TAVRY_FORMULA_AGGREGATE_H_

#include <span>
#include <string_view>

#include "base/result.h"
#include "formula/value.h"

namespace tavry::formula {

// `name` ("count", "sum", "avg", "min" or "max") over the non-empty `values`. "count" counts them;
// the others need numbers of one unit ("min" and "max" also take dates) and give the empty value
// when there are none. Errors: "args" with the name for a value of another kind (or an unknown
// name); "units" when the units do not mix.
base::Result<Value> Aggregate(std::string_view name, std::span<const Value> values);

}  // namespace tavry::formula

#endif  // TAVRY_FORMULA_AGGREGATE_H_
