/*
 * Checks the calculator at two levels. The first tests parse a program and run it on a bare
 * engine, comparing the whole stack it leaves, which also shows what happens to operands on faults
 * and aborts. The last goes through the PDF loader, where clipping, the output count and the step
 * counter come into play.
 */
#include "pdfrender/function/postscript.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "pdfrender/function/function_test_util.h"

namespace tavry::pdfrender::function {
namespace {

using testing::Eval;
using testing::FunctionFile;
using testing::FunctionStream;

// The stack a program leaves when run on an empty one.
std::vector<float> StackAfter(const std::string& program, bool* completed = nullptr) {
  base::Result<std::vector<PsInstr>> prog = ParsePostScript(program);
  EXPECT_TRUE(prog.ok()) << program;
  // ASSERT macros need a function returning void, so the failure is recorded above and the helper
  // leaves by hand.
  if (!prog.ok()) return {};
  PsEngine e;
  e.Reset();
  const bool done = e.Exec(*prog);
  if (completed) *completed = done;
  std::vector<float> stack(static_cast<size_t>(e.depth()));
  // Pop yields the top first, so the vector is filled from its end to read bottom up.
  for (size_t i = stack.size(); i-- > 0;) stack[i] = e.Pop();
  return stack;
}

TEST(PostScriptTest, Operators) {
  // Faulty operands do not stop a program. A roll or index reaching past the stack uses up its
  // operands and changes nothing else, division by zero gives 0, and popping an empty stack gives
  // 0, so "pop add 2" leaves 0 and 2. Halves round upward: 2.5 to 3, -2.5 to -2. Unknown tokens
  // such as "abc" or "[" push 0.
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    std::string program;
    std::vector<float> stack;
  } cases[] = {
      {"{ 1 2 3 3 1 roll }", {3, 1, 2}},
      {"{ 1 2 3 3 -1 roll }", {2, 3, 1}},
      {"{ 1 2 3 3 7 roll }", {3, 1, 2}},
      {"{ 1 2 3 4 1 roll }", {1, 2, 3}},
      {"{ 1 2 3 2 index }", {1, 2, 3, 1}},
      {"{ 1 2 3 3 index }", {1, 2, 3}},
      {"{ 1 2 2 copy }", {1, 2, 1, 2}},
      {"{ 1 2 3 copy }", {1, 2}},
      {"{ 5 0 div }", {0}},
      {"{ 7 -2 idiv }", {-3}},
      {"{ -2147483648 -1 idiv }", {0}},
      {"{ -7 2 mod }", {-1}},
      {"{ 7 -1 mod }", {0}},
      {"{ 0 1 atan }", {0}},
      {"{ 1 0 atan }", {90}},
      {"{ -1 0 atan }", {270}},
      {"{ 90 sin 0 cos }", {1, 1}},
      {"{ 1 3 bitshift -8 -1 bitshift -8 -63 bitshift 1 31 bitshift 1 63 bitshift }",
       {8, -4, -1, 0, 0}},
      {"{ 12 10 and 12 10 or 12 10 xor 0 not 3 not }", {8, 14, 6, 1, 0}},
      {"{ 2.5 round -2.5 round 2.7 truncate -2.7 cvi 2.2 ceiling -2.2 floor }",
       {3, -2, 2, -2, 3, -3}},
      {"{ 1e50 round }", {std::numeric_limits<float>::max()}},
      {"{ 2 10 exp 100 log 1 ln 16 sqrt -3 abs 3 neg }", {1024, 2, 0, 4, 3, -3}},
      {"{ 1 2 eq 2 2 eq 1 2 ne 1 2 lt 2 2 le 1 2 gt 2 2 ge }", {0, 1, 1, 1, 1, 0, 1}},
      {"{ true { 1 } { 2 } ifelse false { 3 } { 4 } ifelse }", {1, 4}},
      {"{ 1 { 5 } if 0 { 6 } if }", {5}},
      {"{ 1 2 exch 3 dup pop cvr }", {2, 1, 3}},
      {"{ pop add 2 }", {0, 2}},
      {"{ 1e50 -1e50 abc 1e-50 +2 / [ }", {inf, -inf, 0, 0, 2, 0, 0}},
      {"{ 1 % a comment { \r 2 }", {1, 2}},
  };
  for (const Case& c : cases) EXPECT_EQ(StackAfter(c.program), c.stack) << c.program;
}

TEST(PostScriptTest, AbortsKeepTheStack) {
  bool done = true;
  // The `if` finds no procedure and aborts before 2 is pushed, leaving the 1 that was there.
  EXPECT_EQ(StackAfter("{ 1 if 2 }", &done), std::vector<float>{1});
  EXPECT_FALSE(done);
  EXPECT_EQ(StackAfter("{ 7 { 1 } ifelse 2 }", &done), std::vector<float>{7});
  EXPECT_FALSE(done);

  std::string numbers = "{";
  // One number more than the stack holds: 100, the last, is dropped and 0 to 99 stay.
  for (int i = 0; i < 101; ++i) numbers += " " + std::to_string(i);
  std::vector<float> first(100);
  for (int i = 0; i < 100; ++i) first[static_cast<size_t>(i)] = static_cast<float>(i);
  EXPECT_EQ(StackAfter(numbers + " }"), first);

  // 1,023 blocks of 1,025 steps and one number make exactly 2^20 steps; one more aborts.
  std::string blocks = "{ ";
  // A block's 1,025 steps are `true`, the procedure literal, `if` and 511 pairs of "1 pop". The
  // pairs leave the stack empty, so only the final number shows, and 1,023 * 1,025 is 2^20 - 1.
  for (int i = 0; i < 1023; ++i) {
    blocks += "true { ";
    for (int j = 0; j < 511; ++j) blocks += "1 pop ";
    blocks += "} if ";
  }
  EXPECT_EQ(StackAfter(blocks + "2 }", &done), std::vector<float>{2});
  EXPECT_TRUE(done);
  EXPECT_EQ(StackAfter(blocks + "2 3 }", &done), std::vector<float>{2});
  EXPECT_FALSE(done);
}

TEST(PostScriptTest, Parsing) {
  const auto nested = [](int depth) {
    return std::string(static_cast<size_t>(depth), '{') +
           std::string(static_cast<size_t>(depth), '}');
  };
  // The outermost brace comes on top of the 128 levels of kPsMaxNesting, hence 129.
  EXPECT_TRUE(ParsePostScript(nested(129)).ok());
  EXPECT_FALSE(ParsePostScript(nested(130)).ok());
  EXPECT_TRUE(ParsePostScript("  % lead\n{ 1 } trailing junk {").ok());
  for (const char* bad : {"", "1 { 2 }", "{ 1 2", "{ { 1 }", "add"}) {
    base::Result<std::vector<PsInstr>> got = ParsePostScript(bad);
    ASSERT_FALSE(got.ok()) << bad;
    EXPECT_TRUE(base::Is(got.error(), ErrInvalidFunction));
  }
}

TEST(PostScriptTest, CallsThroughTheLoader) {
  const auto fn = [](std::string_view keys, std::string_view program) {
    return FunctionStream(std::string("/FunctionType 4 ") + std::string(keys), program);
  };
  // In 14, inputs a and b become a, b, a + b, and the roll brings the sum to the front: 0.25 and
  // 0.5 give 0.75, 0.25, 0.5. The empty program in 12 returns its input, while 13 discards it and
  // has too few values left for its one output.
  FunctionFile f({
      {10, fn("/Domain [0 1] /Range [0 2]", "{ 2 exch sub }")},
      {11, fn("/Domain [0 1] /Range [0 1]", "{ dup mul }")},
      {12, fn("/Domain [0 1] /Range [0 1]", "{ }")},
      {13, fn("/Domain [0 1] /Range [0 1]", "{ pop }")},
      {14, fn("/Domain [0 1 0 1] /Range [0 1 0 1 0 1]", "{ 2 copy add 3 1 roll }")},
      {15, fn("/Domain [0 1] /Range [0 1]", "1 { 2 }")},
      {16, "<< /FunctionType 4 /Domain [0 1] /Range [0 1] >>"},
      {17, fn("/Domain [0 1]", "{ }")},
      {18, fn("/Domain [0 1] /Range [0 1] /Filter /FlateDecode", "not flate")},
  });
  struct Case {
    uint32_t num;
    std::vector<float> in;
    std::optional<std::vector<float>> out;
  } cases[] = {
      {10, {0.25f}, std::vector<float>{1.75f}},
      {10, {-1}, std::vector<float>{2}},  // clipped to the domain first
      {11, {0.5f}, std::vector<float>{0.25f}},
      {12, {0.5f}, std::vector<float>{0.5f}},
      {13, {0.5f}, std::nullopt},
      {14, {0.25f, 0.5f}, std::vector<float>{0.75f, 0.25f, 0.5f}},
  };
  for (const Case& c : cases) {
    base::Result<FunctionPtr> got = f.Load(c.num);
    ASSERT_TRUE(got.ok()) << c.num;
    EXPECT_EQ(Eval(**got, c.in), c.out) << c.num;
  }
  // These lack an opening brace, a stream, a Range and decodable data, in that order.
  for (uint32_t bad : {15u, 16u, 17u, 18u}) EXPECT_FALSE(f.Load(bad).ok()) << bad;

  // The thread's step count grows by each call's steps: "2 exch sub" is three.
  base::Result<FunctionPtr> sub = f.Load(10);
  ASSERT_TRUE(sub.ok());
  // Earlier calls on this thread have already raised the counter, so only the difference means
  // anything.
  const uint64_t before = CalculatorSteps();
  Eval(**sub, {0.5f});
  Eval(**sub, {0.5f});
  EXPECT_EQ(CalculatorSteps() - before, 6u);
}

}  // namespace
}  // namespace tavry::pdfrender::function
