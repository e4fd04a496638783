// A parsed formula and its evaluation.
//
//   Result<Expr> e = Parse("net price * 2", &env);   // env: a MapEnv that knows "net price"
//   Evaluated r = e->Eval(env, 10'000);
//   String(*r.value);                                  // "240 EUR"
//
// Parsing and evaluation never recurse deeper than the parser's nesting limit: the tree lives in
// one array, and evaluation walks it with its own stack, so a chain of 100,000 operators is worked
// out (or stopped by the step budget) and freed without deep recursion.
//
// Thread safety: an Expr is immutable once parsed; any number of evaluations may share it.
#ifndef TAVRY_FORMULA_EXPR_H_
#define TAVRY_FORMULA_EXPR_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "formula/env.h"
#include "formula/names.h"
#include "formula/value.h"

namespace tavry::formula {

// The deepest nesting of parentheses, "not" and leading minus signs the parser accepts.
inline constexpr int kMaxDepth = 64;

enum class NodeKind : uint8_t {
  kLiteral, kRef, kToday, kBinary, kLogic, kNegate, kMinus, kPercent, kIf, kCall
};

struct Node {
  NodeKind kind = NodeKind::kLiteral;
  bool is_or = false;  // kLogic: "or" rather than "and"
  std::string name;    // kBinary: the operator; kRef: the key; kCall: the lower-case function name
  Value v;             // kLiteral
  // Children as indexes into the node array: the operands (kBinary, kLogic: l, r; kNegate, kMinus,
  // kPercent: l), the condition and branches (kIf: l, r, c), or the arguments (kCall).
  int32_t l = -1, r = -1, c = -1;
  std::vector<int32_t> args;
};

struct Evaluated;

class Expr {
 public:
  // The value of the formula against `env`, spending one step per node evaluated (and one per 64
  // bytes of text a join builds) from `budget`. The remaining budget is below zero after
  // "tooMuchWork".
  Evaluated Eval(Env& env, int64_t budget) const;

  const std::vector<Node>& nodes() const { return nodes_; }
  int32_t root() const { return root_; }

 private:
  friend class Parser;
  std::vector<Node> nodes_;
  int32_t root_ = -1;
};

struct Evaluated {
  base::Result<Value> value;
  int64_t budget;
};

// The tree of `formula`. `names` (may be null: no name is known) decides which runs of words are
// names rather than units. Every error is a formula error (error.h); the first one ends the parse.
base::Result<Expr> Parse(std::string_view formula, const Names* names);

// The keywords: "and", "or", "not", "of", "today", "true", "false", any letter case.
bool IsKeyword(std::string_view word);

}  // namespace tavry::formula

#endif  // TAVRY_FORMULA_EXPR_H_
