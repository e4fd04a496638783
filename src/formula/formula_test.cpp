/*
 * Runs formulas through Parse and Eval and compares the result as text, so one table exercises the
 * lexer, the parser, the arithmetic and the functions together. Calc turns a failure into "!code:
 * arg", which lets values and errors stand in the same tables. MakeEnv fixes the clock and the
 * names, and the flags of TestEnv switch the property and view services on. Further tests push
 * budget, nesting and length to their limits or call the value, date, error and aggregate helpers
 * directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "formula/aggregate.h"
#include "formula/error.h"
#include "formula/expr.h"
#include "formula/value.h"

namespace tavry::formula {
namespace {

// 2024-03-15 12:00 UTC.
constexpr int64_t kNoonMarch15 = 1710504000000;

// Answers with the length of the text, so a count can be foretold: "abcd" gives 4. The error for
// "bad" is a plain base error rather than a FormulaError, which drives CountFn to its own "view"
// failure.
class Counter : public Views {
 public:
  base::Result<int64_t> CountView(std::string_view text) override {
    if (text == "bad") return base::Error::New("broken");
    return int64_t(text.size());
  }
};

// With the flags off, both services come back null, and prop and count then fail as unknown
// functions. The pointers are taken from the current object at each call, so an environment
// returned by MakeEnv still points at its own counter.
class TestEnv : public MapEnv, public Props {
 public:
  const Props* props() const override { return with_props ? this : nullptr; }
  Views* views() override { return with_views ? &counter : nullptr; }
  std::optional<Value> Prop(std::string_view name) const override {
    if (name == "rating") return Value::Number(4);
    return std::nullopt;
  }
  bool with_props = false;
  bool with_views = false;
  Counter counter;
};

// The result text of `formula`, or "!code: arg" for an error.
std::string Calc(std::string_view formula, TestEnv& env, int64_t budget = 10'000) {
  base::Result<Expr> e = Parse(formula, &env);
  if (!e.ok()) {
    Failure f = FailureOf(e.error());
    return "!" + f.code + ": " + f.arg;
  }
  Evaluated r = e->Eval(env, budget);
  if (!r.value.ok()) {
    Failure f = FailureOf(r.value.error());
    return "!" + f.code + ": " + f.arg;
  }
  return String(*r.value);
}

TestEnv MakeEnv() {
  TestEnv env;
  // Today is pinned to 2024-03-15, five days before the due date below; days(due) is 5 because of
  // it.
  env.now = {kNoonMarch15, 0};
  env.Set(Key("Net Price"), Value::Number(120, "EUR"));
  env.Set("blank", Value{});
  env.Set("due", DateOf("2024-03-20"));
  return env;
}

TEST(FormulaTest, Formulas) {
  // Several rows rest on where a token ends. In "1.2.3" the number stops at 1.2 and ".3" becomes a
  // second number the parser can't place; "1e5" has no exponent form and reads as 1 with the unit
  // e5. A unit is taken only straight after a number token, so "(2 + 3) EUR" fails, and a word
  // followed by a bracket is not a unit, so "5 min(3, 4)" fails at min.
  const struct {
    const char* formula;
    const char* want;
  } cases[] = {
      // precedence and associativity
      {"2 + 3 * 4", "14"},
      {"(2 + 3) * 4", "20"},
      {"10 - 2 - 3", "5"},
      {"2 * -3", "-6"},
      {"not true or true", "true"},
      {"1 / 3", "0.3333"},
      {"2 ÷ 4 × 3 − 1", "0.5"},
      // number literals
      {"1'000'000 == 1_000_000", "true"},
      {"1000000", "1000000"},
      {"1''000", "!syntax: '"},
      {".5", "0.5"},
      {"1.2.3", "!syntax: .3"},
      {"1e5", "1 e5"},
      {"١٢", "!syntax: ١٢"},
      // units and durations
      {"5 Min", "5 min"},
      {"5 EUR", "5 EUR"},
      {"€5", "!unknownName: €"},
      {"5€", "5 €"},
      {"1h 30min", "1 h 30 min"},
      {"90 min == 1.5 h", "true"},
      {"2d 4h", "52 h"},
      {"min(3, 4)", "3"},
      {"5 min(3, 4)", "!syntax: min"},
      {"(2 + 3) EUR", "!syntax: EUR"},
      {"5 apples", "5 apples"},
      // names
      {"Net  Price * 2", "240 EUR"},
      {"net * 2", "!unknownName: net"},
      {"nothing", "!unknownName: nothing"},
      // calls and keywords
      {"if(1 > 0, 2)", "!args: if"},
      {"foo(1)", "!unknownFunc: foo"},
      {"Round(2.5)", "3"},
      {"a = 1", "!syntax: ="},
      {"\"open", "!syntax: \""},
      {"\"say \\\"hi\\\" \\n\"", "say \"hi\" \\n"},
      {"1 < 2 < 3", "!syntax: <"},
      {"", "!syntax: "},
      {"1 +", "!syntax: "},
      {"(1", "!syntax: "},
      {"1 ! 2", "!syntax: !"},
      {"TODAY + 1", "2024-03-16"},
      {"1 AND true", "false"},
      // dates
      {"2024-02-30", "!syntax: 2024-02-30"},
      {"2024-03-15", "2024-03-15"},
      {"x2024-03-15", "!unknownName: x2024"},
      {"2024-03-10 - 2024-03-01", "9"},
      {"2024-03-01 + 1.5", "2024-03-03"},
      {"2 + 2024-03-01", "2024-03-03"},
      {"2024-03-01 + 1 h", "!type: +"},
      {"2 - 2024-03-01", "!type: -"},
      {"2024-03-01 * 2", "!type: *"},
      {"2024-03-01 + 100000000000", "!type: +"},
      {"days(due)", "5"},
      {"days(blank)", ""},
      {"days(3)", "!args: days"},
      // arithmetic with units
      {"5 / 0", "!divZero: "},
      {"5 EUR / 2", "2.5 EUR"},
      {"10 / 2 EUR", "!units: EUR"},
      {"2 h / 30 min", "4"},
      {"10 EUR / 2 USD", "!units: EUR / USD"},
      {"5 EUR + 3 USD", "!units: EUR + USD"},
      {"5 EUR < 3 USD", "!units: EUR + USD"},
      {"2 h + 1", "!units: h"},
      {"2 h * 2 h", "!units: h * h"},
      {"-10%", "-10%"},
      {"-2 h", "-2 h"},
      {"200 EUR + 10%", "220 EUR"},
      {"200 - 10%", "180"},
      {"10% + 5%", "15%"},
      {"5 EUR + 3", "8 EUR"},
      {"20% of 150 EUR", "30 EUR"},
      {"5 of 150", "!percentOf: "},
      {"2/3 * 100%", "66.67%"},
      {"(5 EUR)%", "!type: %"},
      {"1234.5 EUR", "1234.5 EUR"},
      {"3 * 2 kg", "6 kg"},
      {"10% * 2 kg", "0.2 kg"},
      // comparisons and logic over kinds
      {"blank == blank", "true"},
      {"blank != 1", "true"},
      {"blank < 5", "false"},
      {"true < false", "!type: <"},
      {"\"a\" == 1", "false"},
      {"\"a\" < 1", "!type: <"},
      {"\"B\" < \"a\"", "true"},
      {"\"ab\" + \"cd\"", "abcd"},
      {"\"ab\" - \"cd\"", "!type: -"},
      {"not 1", "!type: not"},
      {"-\"x\"", "!type: -"},
      {"if(blank, 1, 2)", "2"},
      {"if(true, 1, 1 / 0)", "1"},
      {"not blank", ""},
      {"blank and true", "false"},
      {"true or 1 / 0", "true"},
      {"false and 1 / 0", "false"},
      {"blank + 1", ""},
      // functions
      {"round(12.345%, 1)", "12.3%"},
      {"round(2.675 EUR, 1)", "2.7 EUR"},
      {"round(1.5, 99)", "1.5"},
      {"round(blank, \"x\")", ""},
      {"round(1, \"x\")", "!args: round"},
      {"round(\"x\")", "!args: round"},
      {"round()", "!args: round"},
      {"abs(-3 EUR)", "3 EUR"},
      {"abs(1, 2)", "!args: abs"},
      {"sum()", "!args: sum"},
      {"avg(blank, blank)", ""},
      {"min(2024-01-01, 2023-05-05)", "2023-05-05"},
      {"sum(2024-01-01)", "!args: sum"},
      {"sum(1, 2 EUR)", "3 EUR"},
      {"sum(1, 2 h)", "!units: h"},
      {"avg(1, blank, 2)", "1.5"},
      {"max(1, 5, 3)", "5"},
      {"min(1, 2024-01-01)", "!args: min"},
      {"count(\"x\")", "!unknownFunc: count"},
      {"prop(\"rating\")", "!unknownFunc: prop"},
  };
  for (const auto& c : cases) {
    TestEnv env = MakeEnv();
    EXPECT_EQ(Calc(c.formula, env), c.want) << c.formula;
  }
}

TEST(FormulaTest, OptionalServices) {
  TestEnv env = MakeEnv();
  env.with_props = true;
  env.with_views = true;
  const struct {
    const char* formula;
    const char* want;
  } cases[] = {
      {"prop(\"rating\") * 2", "8"}, {"prop(\"missing\")", ""},        {"prop(1)", "!args: prop"},
      {"count(\"abcd\")", "4"},      {"count(\"bad\")", "!view: bad"}, {"count(1)", "!args: count"},
  };
  for (const auto& c : cases) EXPECT_EQ(Calc(c.formula, env), c.want) << c.formula;
}

TEST(FormulaTest, BudgetCountsNodes) {
  TestEnv env = MakeEnv();
  // The parser joins the 2 to the plus node, leaving two nodes, yet evaluation still charges for
  // three: 1, 2 and the plus. A budget of 3 thus ends at 0, and one of 2 is overdrawn to -1.
  Expr e = *Parse("1 + 2", nullptr);
  Evaluated ok = e.Eval(env, 3);
  EXPECT_EQ(String(*ok.value), "3");
  EXPECT_EQ(ok.budget, 0);
  Evaluated spent = e.Eval(env, 2);
  EXPECT_EQ(FailureOf(spent.value.error()), (Failure{"tooMuchWork", ""}));
  EXPECT_EQ(spent.budget, -1);
}

// A plain number right of an operator shares the operator's node; it must cost what a name holding
// the same number costs, at every budget, and give the same value or error.
TEST(FormulaTest, JoinedNumbersSpendAsTheirOwnNodes) {
  TestEnv env = MakeEnv();
  // References are never joined to an operator, so these names give the unjoined twin of each
  // plain formula.
  for (int i = 1; i <= 5; ++i) env.Set("n" + std::to_string(i), Value::Number(i));
  env.Set("word", Value::Text("w"));
  const std::pair<const char*, const char*> cases[] = {
      {"1 + 2 * 3 - 4 / 2", "n1 + n2 * n3 - n4 / n2"},
      {"5 - 1 >= 2 * 2", "n5 - n1 >= n2 * n2"},
      {"-3 - 2 * -1 + (4)", "-n3 - n2 * -n1 + (n4)"},
      {"if(1 < 2, 3, 4) * 5 of 2", "if(n1 < n2, n3, n4) * n5 of n2"},
      {"word + 2 - 1", "word + n2 - n1"},
      {"1 / 0 + 5", "n1 / 0 + n5"},
  };
  for (const auto& [plain, named] : cases) {
    const Expr a = *Parse(plain, &env), b = *Parse(named, &env);
    // The longest row, the one with if, holds ten operators and operands, so 0 to 16 takes in
    // budgets that run out partway as well as ones that suffice.
    for (int64_t budget = 0; budget <= 16; ++budget) {
      const Evaluated x = a.Eval(env, budget), y = b.Eval(env, budget);
      SCOPED_TRACE(std::string(plain) + " at " + std::to_string(budget));
      EXPECT_EQ(x.budget, y.budget);
      // Has to stop the test on a mismatch, since the branches below read both values or both
      // errors on the strength of x alone.
      ASSERT_EQ(x.value.ok(), y.value.ok());
      if (x.value.ok()) {
        EXPECT_EQ(String(*x.value), String(*y.value));
      } else {
        EXPECT_EQ(FailureOf(x.value.error()), FailureOf(y.value.error()));
      }
    }
  }
}

TEST(FormulaTest, NestingLimit) {
  auto nested = [](int n, std::string_view open, std::string_view close) {
    std::string s;
    for (int i = 0; i < n; ++i) s += open;
    s += "1";
    for (int i = 0; i < n && !close.empty(); ++i) s += close;
    return s;
  };
  TestEnv env = MakeEnv();
  // The whole formula is itself one level, so 63 brackets reach depth 64, the last one allowed,
  // and a 64th bracket asks for 65.
  EXPECT_EQ(Calc(nested(63, "(", ")"), env), "1");
  EXPECT_EQ(Calc(nested(64, "(", ")"), env), "!tooDeep: ");
  EXPECT_EQ(Calc(nested(63, "-", ""), env), "-1");
  EXPECT_EQ(Calc(nested(64, "-", ""), env), "!tooDeep: ");
  EXPECT_EQ(Calc(nested(64, "not ", ""), env), "!tooDeep: ");
  EXPECT_EQ(Calc(nested(100'000, "(", ")"), env), "!tooDeep: ");
  EXPECT_EQ(Calc(nested(100'000, "round(", ")"), env), "!tooDeep: ");
}

TEST(FormulaTest, LongChainsNeedNoDeepStack) {
  std::string sum = "1";
  // Sum loops over its terms without going a level deeper, so the chain escapes the nesting limit
  // but becomes a left-leaning tree 100,000 operators high, which evaluation has to walk without
  // one stack frame per level.
  for (int i = 0; i < 100'000; ++i) sum += " + 1";
  TestEnv env = MakeEnv();
  EXPECT_EQ(Calc(sum, env, 1'000'000), "100001");
  // The chain costs 200,001, for 100,001 numbers and 100,000 plus signs, well over this budget.
  EXPECT_EQ(Calc(sum, env, 100'000), "!tooMuchWork: ");
  std::string both = "true";
  for (int i = 0; i < 100'000; ++i) both += " and true";
  EXPECT_EQ(Calc(both, env, 1'000'000), "true");
}

TEST(FormulaTest, TextJoinsSpendTheBudget) {
  TestEnv env = MakeEnv();
  env.Set("t", Value::Text(std::string(64'000, 'x')));
  // The bounds fit a charge of one per 64 bytes of joined text on top of the three nodes: 128,000
  // bytes cost 2,000 + 3, one more than given here, while 64,000 bytes cost exactly the 1,003 of
  // the next line.
  EXPECT_EQ(Calc("t + t", env, 2'002), "!tooMuchWork: ");
  EXPECT_EQ(Calc("t + \"\"", env, 1'003).size(), 64'000u);
}

TEST(FormulaTest, StringOfValues) {
  // A percentage is held as a fraction and a duration in seconds: 0.125 prints as 12.5%, 5400 as 1
  // h 30 min. Days are not used on output, so 172800 is 48 h, and a value that rounds to zero
  // loses its minus sign.
  const struct {
    Value v;
    const char* want;
  } cases[] = {
      {Value{}, ""},
      {Value::Number(1.0 / 3), "0.3333"},
      {Value::Number(2.0 / 3, "%"), "66.67%"},
      {Value::Number(0.125, "%"), "12.5%"},
      {Value::Number(1e15), "1e+15"},
      {Value::Number(2.5e16), "2.5e+16"},
      {Value::Number(1.2345678e15), "1.23457e+15"},
      {Value::Number(-0.00001), "0"},
      {Value::Number(1234567.891), "1234567.891"},
      {Value::Number(1234.5, "EUR"), "1234.5 EUR"},
      {Value::Number(0.0 / 0.0), "NaN"},
      {Value::Number(-1.0 / 0.0), "-Inf"},
      {Value::Number(5400, kDurationUnit), "1 h 30 min"},
      {Value::Number(3601, kDurationUnit), "1 h 1 s"},
      {Value::Number(0, kDurationUnit), "0 s"},
      {Value::Number(-90, kDurationUnit), "-1 min 30 s"},
      {Value::Number(0.4, kDurationUnit), "0 s"},
      {Value::Number(-0.3, kDurationUnit), "0 s"},
      {Value::Number(172800, kDurationUnit), "48 h"},
      {Value::Number(1.0 / 0.0, kDurationUnit), "+Inf"},
      {Value::Bool(true), "true"},
      {Value::Text("x y"), "x y"},
      {DateOf("1969-12-31"), "1969-12-31"},
      {Value::Date(-1), "1969-12-31"},
  };
  for (const auto& c : cases) EXPECT_EQ(String(c.v), c.want) << c.want;
  EXPECT_EQ(FormatDuration(1e300).substr(0, 4), "2777");
}

TEST(FormulaTest, DateOf) {
  EXPECT_EQ(DateOf("2024-02-29").kind, Kind::kDate);
  EXPECT_EQ(DateOf("1970-01-01").num, 0);
  EXPECT_EQ(DateOf("1969-12-31").num, -1);
  for (const char* bad : {"2023-02-29", "2024-2-9", "2024-13-01", " 2024-01-01", "2024-01-01 ",
                          "2024-00-10", "2024-04-31", "2024/01/01"}) {
    EXPECT_TRUE(DateOf(bad).empty()) << bad;
  }
  // Goes from about 2,190 years before 1970 to 8,200 after it; the step of 997 days keeps the run
  // short and lands on differing days of the year.
  for (int64_t day = -800'000; day <= 3'000'000; day += 997) {
    const CivilDay c = CivilFromDays(day);
    ASSERT_EQ(DaysFromCivil(c.year, c.month, c.day), day);
  }
  // One millisecond before the epoch belongs to the day before, so the division into days has to
  // round down, not towards zero.
  EXPECT_EQ(String(DayValue({-1, 0})), "1969-12-31");
  EXPECT_EQ(String(DayValue({kNoonMarch15, 13 * 3600})), "2024-03-16");
}

TEST(FormulaTest, ErrorTexts) {
  EXPECT_EQ(Fail("divZero").Text(), "formula: divZero");
  EXPECT_EQ(Fail("unknownName", "price").Text(), "formula: unknownName: price");
  EXPECT_EQ(FailureOf(base::Error::New("other")), (Failure{"syntax", ""}));
}

TEST(FormulaTest, Aggregate) {
  // The blank is skipped, so the count is 2 and the average (1 + 2) / 2; the plain 1 takes on the
  // unit of the 2 EUR.
  const Value vals[] = {Value::Number(1), Value{}, Value::Number(2, "EUR")};
  EXPECT_EQ(String(*Aggregate("sum", vals)), "3 EUR");
  EXPECT_EQ(String(*Aggregate("count", vals)), "2");
  EXPECT_EQ(String(*Aggregate("avg", vals)), "1.5 EUR");
  // With NaN in the middle, plain std::max calls would keep the 1 and then move on to the 2,
  // hiding it.
  const Value with_nan[] = {Value::Number(1), Value::Number(0.0 / 0.0), Value::Number(2)};
  EXPECT_EQ(String(*Aggregate("max", with_nan)), "NaN");
  EXPECT_EQ(String(*Aggregate("count", {})), "0");
  EXPECT_TRUE(Aggregate("max", {})->empty());
}

}  // namespace
}  // namespace tavry::formula
