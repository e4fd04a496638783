// The memory a parse takes, counted by every allocation of this test program.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "base/heappeak/heap_peak_test_util.h"
#include "base/sanitizer.h"
#include "formula/error.h"
#include "formula/expr.h"

namespace tavry::formula {
namespace {

// Under the sanitizer, where a parse of megabytes takes minutes, the texts are a tenth as long: the
// bounds are ratios to the text, and nesting still passes its cap many times over.
constexpr size_t kScale = base::kUnderAddressSanitizer ? 10 : 1;

// The most memory held at once while `formula` parses, above what was held before.
size_t PeakOfParse(const std::string& formula, std::string* failure) {
  base::HeapPeak peak;
  base::Result<Expr> e = Parse(formula, nullptr);
  *failure = e.ok() ? "" : FailureOf(e.error()).code;
  return peak.Above();
}

TEST(ParseMemory, TenMegabytesOfOpenersStayNearTheirOwnSize) {
  std::string failure;
  const std::string openers(10'000'000 / kScale, '(');
  size_t peak = PeakOfParse(openers, &failure);
  EXPECT_EQ(failure, "tooDeep");
  EXPECT_LT(peak, openers.size()) << "peak " << peak;
  // A lexing error at the very end still wins over the nesting that comes before it.
  std::string bad = std::string(1'000, '(') + "=";
  PeakOfParse(bad, &failure);
  EXPECT_EQ(failure, "syntax");
}

// A long flat sum is held in a few times its own size: the node array is made once at the size the
// tokens allow, plain numbers live in their nodes, and a number right of its operator shares the
// operator's node. "1+1+..." makes the most nodes a byte can.
TEST(ParseMemory, AFlatSumStaysWithinTenTimesItsSize) {
  for (const auto& [plus, wrap] : {std::pair{" + ", 1000}, std::pair{"+", 10}}) {
    std::string failure;
    std::string sum = "0";
    for (int i = 1; sum.size() < 2'000'000 / kScale; ++i) sum += plus + std::to_string(i % wrap);
    size_t peak = PeakOfParse(sum, &failure);
    EXPECT_EQ(failure, "");
    EXPECT_LT(peak, 10 * sum.size()) << "peak " << peak << " with '" << plus << "'";
  }
}

}  // namespace
}  // namespace tavry::formula
