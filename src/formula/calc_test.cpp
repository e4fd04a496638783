/*
 * Runs whole blocks through CalcWith and compares a short text per line, made by Texts, with the
 * expected list. Further tests cover the JSON form, the splitting of assignments, and the two
 * limits a block has: how many views it may count and how many steps it may spend. The clock is a
 * constant, so "today + 1" has one right answer.
 */
#include "formula/calc.h"

#include <gtest/gtest.h>

#include <string>

#include "formula/error.h"

namespace tavry::formula {
namespace {

// 2024-03-15 12:00 UTC.
constexpr Moment kNow = {1710504000000, 0};

class FixedCounter : public Views {
 public:
  base::Result<int64_t> CountView(std::string_view text) override {
    // Counts only the calls CalcEnv lets through, which is how a test sees the cap at work.
    ++calls;
    if (text == "broken") return Fail("view", "broken");
    return 200;
  }
  int calls = 0;
};

// Each line as its value, "!code: arg" for an error, or "-" for an empty line.
std::vector<std::string> Texts(const std::vector<Line>& lines) {
  std::vector<std::string> out;
  for (const Line& l : lines) {
    if (!l.error.empty()) {
      out.push_back("!" + l.error + ": " + l.arg);
    } else {
      out.push_back(l.value.empty() ? "-" : l.value);
    }
  }
  return out;
}

using Want = std::vector<std::string>;

TEST(CalcTest, Blocks) {
  const struct {
    const char* block;
    Want want;
  } cases[] = {
      {"x = 5\ny = x * 2\ny + 1", {"5", "10", "11"}},
      {"1 + 1\n\n# note\n2", {"2", "-", "-", "2"}},
      {"1\n", {"1", "-"}},
      {"Today = 1", {"!nameKeyword: today"}},
      {"a = 1\na == 1\na", {"1", "true", "1"}},
      {"a = 2\na <= 1\na != 2", {"2", "false", "false"}},
      {"x = 3\nx = 1 / 0\nx + 1", {"3", "!divZero: ", "!unknownName: x"}},
      {"\"a = b\"", {"a = b"}},
      {"2 net = 5", {"!syntax: ="}},
      {"net price = 120 EUR\nNet  Price * 19%", {"120 EUR", "22.8 EUR"}},
      {"prop(\"x\")", {"!unknownFunc: prop"}},
      {"today + 1", {"2024-03-16"}},
      {"  x   =   4  \nX * 2", {"4", "8"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Texts(CalcWith(c.block, kNow, nullptr)), c.want) << c.block;
  }
}

TEST(CalcTest, LinesJSON) {
  EXPECT_EQ(LinesJSON(CalcWith("x = 2\n\nx / 0\ny", kNow, nullptr)),
            R"([{"value":"2"},{},{"error":"divZero"},{"error":"unknownName","arg":"y"}])");
  // Texts are escaped for HTML, and a broken byte is written as U+FFFD rather than failing.
  EXPECT_EQ(LinesJSON(CalcWith("\"a<b & c\"\n\"x\xff\"", kNow, nullptr)),
            R"([{"value":"a\u003cb \u0026 c"},{"value":"x\ufffd"}])");
}

TEST(CalcTest, SplitAssignment) {
  const struct {
    const char* line;
    const char* key;
    const char* expr;
  } cases[] = {
      {"Net Price = 1", "net price", "1"},
      {"a == 1", "", "a == 1"},
      {"a >= 1", "", "a >= 1"},
      {"\"x = y\"", "", "\"x = y\""},
      {"2x = 1", "", "2x = 1"},
      {"größe_2 = 1", "größe_2", "1"},
      {"= 1", "", "= 1"},
  };
  for (const auto& c : cases) {
    auto [key, expr] = SplitAssignment(c.line);
    EXPECT_EQ(key, c.key) << c.line;
    EXPECT_EQ(expr, c.expr) << c.line;
  }
}

TEST(CalcTest, CountingViews) {
  std::string block;
  for (int i = 0; i < 22; ++i) block += "count(\"task:open\")\n";
  // The 23rd entry of the block. It sits past the cap of 20, so it must report "tooManyViews" and
  // not the counter's own error.
  block += "count(\"broken\")";
  FixedCounter counter;
  Want got = Texts(CalcWith(block, kNow, &counter));
  EXPECT_EQ(got[0], "200");
  EXPECT_EQ(got[19], "200");
  EXPECT_EQ(got[20], "!tooManyViews: ");
  EXPECT_EQ(got[22], "!tooManyViews: ");
  EXPECT_EQ(counter.calls, 20);
  EXPECT_EQ(Texts(CalcWith("count(\"x\")", kNow, nullptr)), Want{"!unknownFunc: count"});
  // The allowance belongs to a block, so the same counter answers again here.
  EXPECT_EQ(Texts(CalcWith("count(\"broken\")", kNow, &counter)), Want{"!view: broken"});
}

TEST(CalcTest, BudgetStopsTheBlock) {
  std::string sum = "1";
  for (int i = 0; i < 15'000; ++i) sum += " + 1";  // 30,001 nodes
  // After the first line and three sums, 100,000 - 1 - 3 * 30,001 = 9,996 steps are left, too few
  // for the fourth sum; the line after it stays blank.
  const std::string block = "1\n" + sum + "\n" + sum + "\n" + sum + "\n" + sum + "\n2";
  Want got = Texts(CalcWith(block, kNow, nullptr));
  EXPECT_EQ(got, (Want{"1", "15001", "15001", "15001", "!tooMuchWork: ", "-"}));
}

TEST(CalcTest, DoublingTextStaysBounded) {
  std::string block = "t = \"" + std::string(64, 'x') + "\"";
  // Join k builds 64 * 2^k bytes and costs 2^k steps besides the three for its nodes. Fifteen
  // joins take about 65,600 steps, so the sixteenth, at 65,536, passes the budget of 100,000 and
  // stops the block before its 4 MiB text is built.
  for (int i = 0; i < 40; ++i) block += "\nt = t + t";
  Want got = Texts(CalcWith(block, kNow, nullptr));
  EXPECT_NE(std::find(got.begin(), got.end(), "!tooMuchWork: "), got.end());
}

}  // namespace
}  // namespace tavry::formula
