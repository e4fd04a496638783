// The memory a parse takes, counted by every allocation of this test program.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "formula/error.h"
#include "formula/expr.h"

namespace {

std::atomic<size_t> live_bytes{0};
std::atomic<size_t> peak_bytes{0};

void* Counted(size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  size_t now = live_bytes += malloc_usable_size(p);
  size_t peak = peak_bytes.load();
  while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
  }
  return p;
}

void Uncounted(void* p) {
  if (p == nullptr) return;
  live_bytes -= malloc_usable_size(p);
  std::free(p);
}

}  // namespace

void* operator new(size_t n) { return Counted(n); }
void* operator new[](size_t n) { return Counted(n); }
void operator delete(void* p) noexcept { Uncounted(p); }
void operator delete[](void* p) noexcept { Uncounted(p); }
void operator delete(void* p, size_t) noexcept { Uncounted(p); }
void operator delete[](void* p, size_t) noexcept { Uncounted(p); }

namespace tavry::formula {
namespace {

// The most memory held at once while `formula` parses, above what was held before.
size_t PeakOfParse(const std::string& formula, std::string* failure) {
  size_t before = live_bytes.load();
  peak_bytes = before;
  base::Result<Expr> e = Parse(formula, nullptr);
  *failure = e.ok() ? "" : FailureOf(e.error()).code;
  return peak_bytes.load() - before;
}

TEST(ParseMemory, TenMegabytesOfOpenersStayNearTheirOwnSize) {
  std::string failure;
  const std::string openers(10'000'000, '(');
  size_t peak = PeakOfParse(openers, &failure);
  EXPECT_EQ(failure, "tooDeep");
  EXPECT_LT(peak, openers.size()) << "peak " << peak;
  // A lexing error at the very end still wins over the nesting that comes before it.
  std::string bad = std::string(1'000, '(') + "=";
  PeakOfParse(bad, &failure);
  EXPECT_EQ(failure, "syntax");
}

// A long flat sum is held in a few times its own size: the node array is made once at the size the
// tokens allow, and plain numbers live in their nodes.
TEST(ParseMemory, AFlatSumStaysWithinTenTimesItsSize) {
  std::string failure;
  std::string sum = "0";
  for (int i = 1; sum.size() < 2'000'000; ++i) sum += " + " + std::to_string(i % 1000);
  size_t peak = PeakOfParse(sum, &failure);
  EXPECT_EQ(failure, "");
  EXPECT_LT(peak, 10 * sum.size()) << "peak " << peak;
}

}  // namespace
}  // namespace tavry::formula
