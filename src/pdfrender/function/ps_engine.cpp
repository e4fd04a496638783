/*
 * Evaluates a parsed calculator program on a stack of floats. Exec walks one procedure in order
 * and hands each instruction to Do; for if and ifelse, Do looks back in the same list for the
 * procedure operands and calls Exec again for the chosen one. The stack, its depth n_ and the step
 * count are members, so nested procedures share them. Integer operators take operands through
 * PopInt, which clamps instead of overflowing. A false return unwinds through every nesting level.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "pdfrender/function/postscript.h"

namespace tavry::pdfrender::function {
namespace {

constexpr double kPi = 3.14159265358979323846;

float Bool(bool b) { return b ? 1.0f : 0.0f; }

// Degrees to radians the way the calculator does it, in single precision.
double Radians(float deg) { return static_cast<double>(deg * 3.1415927f / 180.0f); }

// Computes in 64 bits and gives 0 when the result leaves the int32 range: 1 shifted by 30 is
// 1073741824, but by 31 it is 0. The outer cases keep the C++ shift count below the type's width.
float BitShift(int32_t v, int32_t s) {
  int64_t r = 0;
  if (s >= 63) {
    r = 0;
  } else if (s <= -63) {
    r = v < 0 ? -1 : 0;
  } else if (s >= 0) {
    // Shifted as unsigned so that a negative v has no undefined behaviour.
    r = static_cast<int64_t>(static_cast<uint64_t>(int64_t{v}) << s);
  } else {
    r = int64_t{v} >> -s;
  }
  if (r < std::numeric_limits<int32_t>::min() || r > std::numeric_limits<int32_t>::max()) return 0;
  return static_cast<float>(r);
}

// Halves go up, toward positive infinity: 2.5 gives 3 and -2.5 gives -2.
float Round(float x) {
  if (std::isnan(x)) return 0;
  if (x == std::numeric_limits<float>::infinity()) return std::numeric_limits<float>::max();
  return std::floor(x + 0.5f);
}

}  // namespace

// Truncates toward zero and saturates. The bounds are tested as floats first because converting
// NaN or an out-of-range float to int32_t is undefined.
int32_t PsEngine::PopInt() {
  const float v = Pop();
  if (std::isnan(v)) return 0;
  if (v >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

void PsEngine::Copy(int n) {
  // Testing n > n_ first also keeps n_ + n from overflowing. A bad count leaves the stack as it
  // is, though the count itself has been popped.
  if (n < 0 || n > n_ || n_ + n > kPsStackSize) return;
  std::copy_n(stack_.begin() + (n_ - n), n, stack_.begin() + n_);
  n_ += n;
}

void PsEngine::Roll(int n, int j) {
  if (j == 0 || n <= 0 || n > n_) return;
  // Rotating toward the top by j is rotating left by n - j within the window.
  int shift = j % n;
  // The remainder keeps the sign of j. For n = 3 and j = -1, shift becomes 2 and the window a b c
  // turns into b c a; j = 1 gives c a b.
  if (shift < 0) shift += n;
  auto first = stack_.begin() + (n_ - n);
  std::rotate(first, first + (n - shift) % n, stack_.begin() + n_);
}

// Inlined into Exec: a call per step would cost as much as the step.
[[gnu::always_inline]] inline bool PsEngine::Do(std::span<const PsInstr> proc, size_t i) {
  switch (proc[i].op) {
    case kPsNumber:
      Push(proc[i].val);
      break;
    // Pushes nothing: the following if or ifelse finds the procedure by its position in the list.
    case kPsProc:
      break;
    case kPsIf:
      // Checked before the condition is popped, since proc[i - 1] must exist and hold a procedure.
      if (i < 1 || proc[i - 1].op != kPsProc) return false;
      if (PopInt() != 0 && !Exec(proc[i - 1].proc)) return false;
      break;
    case kPsIfelse:
      if (i < 2 || proc[i - 1].op != kPsProc || proc[i - 2].op != kPsProc) return false;
      if (!Exec(PopInt() != 0 ? proc[i - 2].proc : proc[i - 1].proc)) return false;
      break;
    case kPsAbs:
      Push(std::fabs(Pop()));
      break;
    case kPsAdd:
      Binary([](float a, float b) { return a + b; });
      break;
    case kPsAnd: {
      const int32_t b = PopInt(), a = PopInt();
      Push(static_cast<float>(a & b));
      break;
    }
    case kPsAtan: {
      // Declarators run left to right, so den is the top of the stack and num the value below it.
      // The other two-operand cases rely on this too.
      const double den = Pop(), num = Pop();
      float deg = static_cast<float>(180 * std::atan2(num, den) / kPi);
      // atan2 gives -180 to 180; negatives move up a turn, so num -1 over den 0 yields 270.
      if (deg < 0) deg += 360;
      Push(deg);
      break;
    }
    case kPsBitshift: {
      const int32_t s = PopInt(), v = PopInt();
      Push(BitShift(v, s));
      break;
    }
    case kPsCeiling:
      Push(static_cast<float>(std::ceil(static_cast<double>(Pop()))));
      break;
    case kPsCopy:
      Copy(PopInt());
      break;
    case kPsCos:
      Push(static_cast<float>(std::cos(Radians(Pop()))));
      break;
    case kPsCvi:
    case kPsTruncate:
      Push(static_cast<float>(PopInt()));
      break;
    case kPsCvr:
      break;
    case kPsDiv:
      Binary([](float a, float b) { return b == 0 ? 0 : a / b; });
      break;
    case kPsDup: {
      const float a = Pop();
      Push(a);
      Push(a);
      break;
    }
    case kPsEq:
      Binary([](float a, float b) { return Bool(a == b); });
      break;
    case kPsExch: {
      const float b = Pop(), a = Pop();
      Push(b);
      Push(a);
      break;
    }
    case kPsExp: {
      const double e = Pop(), base = Pop();
      Push(static_cast<float>(std::pow(base, e)));
      break;
    }
    case kPsFalse:
      Push(0);
      break;
    case kPsFloor:
      Push(static_cast<float>(std::floor(static_cast<double>(Pop()))));
      break;
    case kPsGe:
      Binary([](float a, float b) { return Bool(a >= b); });
      break;
    case kPsGt:
      Binary([](float a, float b) { return Bool(a > b); });
      break;
    case kPsIdiv: {
      const int32_t b = PopInt(), a = PopInt();
      if (b == 0) {
        // A zero divisor gives 0, and -1 has its own branch because INT32_MIN / -1 overflows.
        Push(0);
      } else if (b == -1) {
        Push(a == std::numeric_limits<int32_t>::min() ? 0.0f : static_cast<float>(-a));
      } else {
        Push(static_cast<float>(a / b));
      }
      break;
    }
    case kPsIndex: {
      const int32_t n = PopInt();
      // n counts down from the top after n itself is popped, so 0 duplicates the top value.
      if (n >= 0 && n < n_) Push(stack_[n_ - 1 - n]);
      break;
    }
    case kPsLe:
      Binary([](float a, float b) { return Bool(a <= b); });
      break;
    case kPsLn:
      Push(static_cast<float>(std::log(static_cast<double>(Pop()))));
      break;
    case kPsLog:
      Push(static_cast<float>(std::log(static_cast<double>(Pop())) * 0.4342944819032518));
      break;
    case kPsLt:
      Binary([](float a, float b) { return Bool(a < b); });
      break;
    case kPsMod: {
      const int32_t b = PopInt(), a = PopInt();
      // Any remainder by -1 is 0; computing it for INT32_MIN would be undefined.
      Push(b == 0 || b == -1 ? 0.0f : static_cast<float>(a % b));
      break;
    }
    case kPsMul:
      Binary([](float a, float b) { return a * b; });
      break;
    case kPsNe:
      Binary([](float a, float b) { return Bool(a != b); });
      break;
    case kPsNeg:
      Push(-Pop());
      break;
    case kPsNot:
      Push(Bool(PopInt() == 0));
      break;
    case kPsOr: {
      const int32_t b = PopInt(), a = PopInt();
      Push(static_cast<float>(a | b));
      break;
    }
    case kPsPop:
      Pop();
      break;
    case kPsRoll: {
      const int32_t j = PopInt(), n = PopInt();
      Roll(n, j);
      break;
    }
    case kPsRound:
      Push(Round(Pop()));
      break;
    case kPsSin:
      Push(static_cast<float>(std::sin(Radians(Pop()))));
      break;
    case kPsSqrt:
      Push(std::sqrt(Pop()));
      break;
    case kPsSub:
      Binary([](float a, float b) { return a - b; });
      break;
    case kPsTrue:
      Push(1);
      break;
    case kPsXor: {
      const int32_t b = PopInt(), a = PopInt();
      Push(static_cast<float>(a ^ b));
      break;
    }
  }
  return true;
}

bool PsEngine::Exec(std::span<const PsInstr> proc) {
  for (size_t i = 0; i < proc.size(); ++i) {
    // The count covers nested procedures and is tested before the instruction runs; a procedure
    // literal costs a step as well.
    if (++steps_ > kPsMaxSteps || !Do(proc, i)) return false;
  }
  return true;
}

}  // namespace tavry::pdfrender::function
