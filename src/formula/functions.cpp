/*
 * Holds the functions a formula can call by name and the Aggregate helper behind min, max, sum and
 * avg. FindFunction hands back a plain pointer, null for an unknown name, and the function called
 * then checks the number and kinds of its arguments. The numeric and date functions pass blanks
 * through or skip them, while prop and count insist on one text and also need a service from the
 * environment.
 */
#include "formula/internal/functions.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "formula/aggregate.h"
#include "formula/error.h"

namespace tavry::formula {
namespace internal {
namespace {

base::Result<Value> RoundFn(std::span<const Value> args, Env&) {
  if (args.empty() || args.size() > 2) return Fail("args", "round");
  const Value& x = args[0];
  // Comes before the digits are checked, so round(blank, "x") is blank rather than an error.
  if (x.empty()) return Value{};
  double digits = 0;
  if (args.size() == 2) {
    if (!args[1].IsPlain()) return Fail("args", "round");
    digits = std::clamp(std::round(args[1].num), 0.0, 10.0);
    // std::clamp lets NaN through, and converting NaN to int is undefined.
    if (std::isnan(digits)) digits = 0;
  }
  if (x.kind != Kind::kNumber) return Fail("args", "round");
  Value out = x;
  // A percentage is held as a fraction, two places further down: 12.345% to 1 digit rounds 0.12345
  // to 3 places, giving 12.3%.
  out.num = RoundTo(x.num, int(digits) + (x.IsPercent() ? 2 : 0));
  return out;
}

base::Result<Value> AbsFn(std::span<const Value> args, Env&) {
  if (args.size() != 1) return Fail("args", "abs");
  if (args[0].empty()) return Value{};
  if (args[0].kind != Kind::kNumber) return Fail("args", "abs");
  Value out = args[0];
  out.num = std::fabs(out.num);
  return out;
}

// The name is a template argument so that an instance has the bare Function signature; it has to
// be a named array, as a string literal can't be one.
template <const char* kName>
base::Result<Value> AggregateFn(std::span<const Value> args, Env&) {
  if (args.empty()) return Fail("args", kName);
  return Aggregate(kName, args);
}
constexpr char kMin[] = "min";
constexpr char kMax[] = "max";
constexpr char kSum[] = "sum";
constexpr char kAvg[] = "avg";

base::Result<Value> DaysFn(std::span<const Value> args, Env& env) {
  if (args.size() != 1) return Fail("args", "days");
  if (args[0].empty()) return Value{};
  if (args[0].kind != Kind::kDate) return Fail("args", "days");
  return Value::Number(args[0].num - DayValue(env.Today()).num);
}

base::Result<Value> CountFn(std::span<const Value> args, Env& env) {
  if (args.size() != 1 || args[0].kind != Kind::kText) return Fail("args", "count");
  Views* views = env.views();
  if (views == nullptr) return Fail("unknownFunc", "count");
  base::Result<int64_t> n = views->CountView(args[0].text);
  if (n.ok()) return Value::Number(double(*n));
  // A formula error keeps its own code; other errors are replaced by "view" with the text asked
  // for.
  if (base::As<FormulaError>(n.error()) != nullptr) return n.error();
  return Fail("view", args[0].text);
}

base::Result<Value> PropFn(std::span<const Value> args, Env& env) {
  if (args.size() != 1 || args[0].kind != Kind::kText) return Fail("args", "prop");
  const Props* props = env.props();
  if (props == nullptr) return Fail("unknownFunc", "prop");
  return props->Prop(args[0].text).value_or(Value{});
}

struct Entry {
  std::string_view name;
  Function fn;
};
constexpr Entry kFunctions[] = {
    {"round", RoundFn},         {"abs", AbsFn},
    {"min", AggregateFn<kMin>}, {"max", AggregateFn<kMax>},
    {"sum", AggregateFn<kSum>}, {"avg", AggregateFn<kAvg>},
    {"days", DaysFn},           {"count", CountFn},
    {"prop", PropFn},
};

}  // namespace

Function FindFunction(std::string_view name) {
  for (const Entry& e : kFunctions) {
    if (e.name == name) return e.fn;
  }
  return nullptr;
}

}  // namespace internal

base::Result<Value> Aggregate(std::string_view name, std::span<const Value> values) {
  const bool count = name == "count";
  const bool sum = name == "sum" || name == "avg";
  const bool extreme = name == "min" || name == "max";
  if (!count && !sum && !extreme) return Fail("args", std::string(name));
  Value acc;
  double n = 0;
  for (const Value& v : values) {
    if (v.empty()) continue;
    ++n;
    if (count) continue;
    const bool takes = v.kind == Kind::kNumber || (extreme && v.kind == Kind::kDate);
    if (!takes || (!acc.empty() && v.kind != acc.kind)) return Fail("args", std::string(name));
    if (acc.empty()) {
      // The first value is taken whole: its kind binds the rest, and its unit is where SameUnit
      // starts.
      acc = v;
      continue;
    }
    if (v.kind == Kind::kNumber) {
      base::Result<std::string> unit = internal::SameUnit(acc, v);
      if (!unit.ok()) return unit.error();
      acc.unit = std::move(*unit);
    }
    if (sum) {
      acc.num += v.num;
    } else if (std::isnan(acc.num) || std::isnan(v.num)) {
      // std::min and std::max would drop or keep NaN depending on the order, so it is made to
      // stick.
      acc.num = NAN;
    } else {
      acc.num = name == "min" ? std::min(acc.num, v.num) : std::max(acc.num, v.num);
    }
  }
  if (count) return Value::Number(n);
  // n counts only values that weren't blank: avg(1, blank, 2) is 3 / 2.
  if (name == "avg" && !acc.empty()) acc.num /= n;
  return acc;
}

}  // namespace tavry::formula
