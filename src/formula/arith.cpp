/*
 * Applies one binary operator to two values. Arith sends comparisons to Compare first, lets an
 * empty operand make any other result empty, joins two texts, and hands the rest to DateArith or
 * NumberArith by kind. SameUnit decides for both comparisons and sums whether two units mix. A
 * percent is held as a fraction, 19% as 0.19, so the formulas multiply by it directly.
 */
#include <cmath>

#include "formula/error.h"
#include "formula/internal/functions.h"

namespace tavry::formula::internal {
namespace {

bool IsComparison(std::string_view op) {
  return op == "<" || op == ">" || op == "<=" || op == ">=" || op == "==" || op == "!=";
}

template <typename T>
bool Ordered(std::string_view op, const T& a, const T& b) {
  if (op == "<") return a < b;
  if (op == ">") return a > b;
  if (op == "<=") return a <= b;
  if (op == ">=") return a >= b;
  if (op == "==") return a == b;
  return a != b;
}

base::Result<Value> Compare(std::string_view op, const Value& a, const Value& b) {
  // Empty equals only empty, and an ordering with an empty side is false, even "<=" between two
  // empties.
  if (a.empty() || b.empty()) {
    if (op == "==") return Value::Bool(a.empty() && b.empty());
    if (op == "!=") return Value::Bool(a.empty() != b.empty());
    return Value::Bool(false);
  }
  // Values of different kinds are simply unequal; only ordering them is an error.
  if (a.kind != b.kind) {
    if (op == "==" || op == "!=") return Value::Bool(op == "!=");
    return Fail("type", std::string(op));
  }
  switch (a.kind) {
    case Kind::kNumber: {
      // A plain number compares with one that has a unit by amount, so 5 == 5 EUR is true, while 5
      // EUR == 5 USD fails with "units".
      base::Result<std::string> unit = SameUnit(a, b);
      if (!unit.ok()) return unit.error();
      return Value::Bool(Ordered(op, a.num, b.num));
    }
    case Kind::kText:
      return Value::Bool(Ordered(op, a.text, b.text));
    case Kind::kBool:
      if (op != "==" && op != "!=") return Fail("type", std::string(op));
      return Value::Bool(Ordered(op, a.truth, b.truth));
    case Kind::kDate:
      return Value::Bool(Ordered(op, a.num, b.num));
    case Kind::kEmpty:
      break;
  }
  return Fail("type", std::string(op));
}

// A date moved by a plain number of days, or an error when it would leave the range of dates.
base::Result<Value> ShiftedDate(std::string_view op, double day, double n) {
  const double shifted = day + std::round(n);
  // Written as a negated "<=" so that NaN fails too; the cast below is undefined for a value
  // int64_t cannot hold.
  if (!(std::fabs(shifted) <= double(kMaxDateDays))) return Fail("type", std::string(op));
  return Value::Date(int64_t(shifted));
}

// The difference of two dates is a plain number of days. Addition takes the date on either side,
// subtraction of days only on the left.
base::Result<Value> DateArith(std::string_view op, const Value& a, const Value& b) {
  const bool a_date = a.kind == Kind::kDate;
  const bool b_date = b.kind == Kind::kDate;
  if (a_date && b_date && op == "-") return Value::Number(a.num - b.num);
  if (a_date && b.IsPlain() && op == "+") return ShiftedDate(op, a.num, b.num);
  if (a_date && b.IsPlain() && op == "-") return ShiftedDate(op, a.num, -b.num);
  if (b_date && a.IsPlain() && op == "+") return ShiftedDate(op, b.num, a.num);
  return Fail("type", std::string(op));
}

base::Result<Value> NumberArith(std::string_view op, const Value& a, const Value& b) {
  if (op == "*") {
    if (a.unit.empty()) return Value::Number(a.num * b.num, b.unit);
    if (a.IsPercent()) return Value::Number(a.num * b.num, b.unit);
    if (b.unit.empty() || b.IsPercent()) return Value::Number(a.num * b.num, a.unit);
    return Fail("units", std::string(UnitName(a.unit)) + " * " + std::string(UnitName(b.unit)));
  }
  if (op == "+" || op == "-") {
    const double sign = op == "+" ? 1 : -1;
    // A percent on the right is relative to the left side: 200 EUR + 10% is 200 * 1.1 = 220 EUR.
    // Two percents add as they are, 10% + 5% = 15%.
    if (b.IsPercent() && !a.IsPercent()) return Value::Number(a.num * (1 + sign * b.num), a.unit);
    base::Result<std::string> unit = SameUnit(a, b);
    if (!unit.ok()) return unit.error();
    return Value::Number(a.num + sign * b.num, std::move(*unit));
  }
  if (op == "/") {
    // Checked before the units, so a zero divisor gives "divZero" whatever its unit.
    if (b.num == 0) return Fail("divZero");
    if (b.unit.empty() || b.IsPercent()) return Value::Number(a.num / b.num, a.unit);
    if (a.unit == b.unit) return Value::Number(a.num / b.num);
    if (a.unit.empty()) return Fail("units", std::string(UnitName(b.unit)));
    return Fail("units", std::string(UnitName(a.unit)) + " / " + std::string(UnitName(b.unit)));
  }
  if (op == "of") {
    if (!a.IsPercent()) return Fail("percentOf");
    return Value::Number(a.num * b.num, b.unit);
  }
  return Fail("syntax", std::string(op));
}

}  // namespace

std::string_view UnitName(const std::string& unit) {
  return unit == kDurationUnit ? std::string_view("h") : std::string_view(unit);
}

base::Result<std::string> SameUnit(const Value& a, const Value& b) {
  if (a.unit == b.unit) return a.unit;
  // A plain number takes on the other side's unit, 5 + 3 EUR = 8 EUR, but not that of a duration:
  // that pair falls to the last return, which names "h".
  if (a.unit.empty() && !b.IsDuration()) return b.unit;
  if (b.unit.empty() && !a.IsDuration()) return a.unit;
  if (!a.unit.empty() && !b.unit.empty()) {
    return Fail("units", std::string(UnitName(a.unit)) + " + " + std::string(UnitName(b.unit)));
  }
  return Fail("units", "h");
}

base::Result<Value> Arith(std::string_view op, const Value& a, const Value& b) {
  if (IsComparison(op)) return Compare(op, a, b);
  if (a.empty() || b.empty()) return Value{};
  if (op == "+" && a.kind == Kind::kText && b.kind == Kind::kText)
    return Value::Text(a.text + b.text);
  if (a.kind == Kind::kDate || b.kind == Kind::kDate) return DateArith(op, a, b);
  if (a.kind == Kind::kNumber && b.kind == Kind::kNumber) return NumberArith(op, a, b);
  return Fail("type", std::string(op));
}

}  // namespace tavry::formula::internal
