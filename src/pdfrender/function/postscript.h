// The PostScript calculator of type 4 functions: a program of one procedure compiled once into
// instructions, and an engine with a fixed stack of 100 numbers that runs it.
//
//   base::Result<std::vector<PsInstr>> prog = ParsePostScript("{ 2 exch sub }");
//   PsEngine e;
//   e.Push(0.25f);
//   e.Exec(*prog);      // e.Pop() == 1.75f
#ifndef TAVRY_PDFRENDER_FUNCTION_POSTSCRIPT_H_
#define TAVRY_PDFRENDER_FUNCTION_POSTSCRIPT_H_

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tavry::pdfrender::function {

// Operation codes: a number, a procedure literal, then the operators in alphabetical order.
enum PsOp : uint8_t {
  kPsNumber,
  kPsProc,
  kPsAbs,
  kPsAdd,
  kPsAnd,
  kPsAtan,
  kPsBitshift,
  kPsCeiling,
  kPsCopy,
  kPsCos,
  kPsCvi,
  kPsCvr,
  kPsDiv,
  kPsDup,
  kPsEq,
  kPsExch,
  kPsExp,
  kPsFalse,
  kPsFloor,
  kPsGe,
  kPsGt,
  kPsIdiv,
  kPsIf,
  kPsIfelse,
  kPsIndex,
  kPsLe,
  kPsLn,
  kPsLog,
  kPsLt,
  kPsMod,
  kPsMul,
  kPsNe,
  kPsNeg,
  kPsNot,
  kPsOr,
  kPsPop,
  kPsRoll,
  kPsRound,
  kPsSin,
  kPsSqrt,
  kPsSub,
  kPsTrue,
  kPsTruncate,
  kPsXor,
};

struct PsInstr {
  PsOp op = kPsNumber;
  float val = 0;              // of a number
  std::vector<PsInstr> proc;  // the body of a procedure literal
};

inline constexpr int kPsStackSize = 100;
inline constexpr int kPsMaxNesting = 128;
inline constexpr uint32_t kPsMaxSteps = 1 << 20;

// The body of the procedure that `program` opens with "{" (anything after its closing brace is
// ignored). Error: ErrInvalidFunction for a missing opening brace, an unterminated procedure or
// braces nested deeper than 129. Tokens that are not operators become numbers (0 when they do not
// parse, +-infinity when out of range).
base::Result<std::vector<PsInstr>> ParsePostScript(std::string_view program);

// The operator's name as a program spells it; empty for a number or a procedure.
std::string_view PsOpName(PsOp op);

// One evaluation's stack. Not shared: a function keeps a pool of these, one per running call.
class PsEngine {
 public:
  void Reset() { n_ = 0, steps_ = 0; }
  // Dropped silently on a full stack.
  void Push(float v) {
    if (n_ < kPsStackSize) stack_[n_++] = v;
  }
  // The top value, or 0 on an empty stack.
  float Pop() { return n_ > 0 ? stack_[--n_] : 0.0f; }
  // Pop() as an integer: NaN 0, truncated toward zero, saturated to the 32-bit range.
  int32_t PopInt();
  int depth() const { return n_; }
  // The values from the bottom of the stack up.
  std::span<const float> stack() const { return {stack_.data(), static_cast<size_t>(n_)}; }
  // The steps run since Reset, the aborting one included.
  uint32_t steps() const { return steps_; }
  // Runs `proc`; false when the run aborted (the step limit of one call since Reset, or an `if`
  // or `ifelse` without its procedures), leaving the stack as it was at the abort.
  bool Exec(std::span<const PsInstr> proc);

 private:
  // Carries out proc[i]; false when the run aborts.
  bool Do(std::span<const PsInstr> proc, size_t i);
  // Pops b, then a, and pushes f(a, b); in place when both are there.
  template <typename F>
  void Binary(F f) {
    if (n_ >= 2) {
      stack_[n_ - 2] = f(stack_[n_ - 2], stack_[n_ - 1]);
      --n_;
      return;
    }
    const float b = Pop(), a = Pop();
    Push(f(a, b));
  }
  void Copy(int n);
  void Roll(int n, int j);

  std::array<float, kPsStackSize> stack_;
  int n_ = 0;
  uint32_t steps_ = 0;
};

}  // namespace tavry::pdfrender::function

#endif  // TAVRY_PDFRENDER_FUNCTION_POSTSCRIPT_H_
