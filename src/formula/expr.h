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
  kLiteral,
  kRef,
  kToday,
  kBinary,
  kLogic,
  kNegate,
  kMinus,
  kPercent,
  kIf,
  kCall
};

// One node of the tree, small so that evaluation walks a compact array. Children are indexes into
// the node array.
struct Node {
  NodeKind kind = NodeKind::kLiteral;
  bool is_or = false;  // kLogic: "or" rather than "and"
  // The operands (kBinary, kLogic: l and r; kNegate, kMinus, kPercent: l), or the branches and
  // condition (kIf: l, r and c).
  int32_t l = -1, r = -1, c = -1;
  // kLiteral: an index into Expr::literals(); kRef, kBinary, kCall: an index into Expr::texts()
  // holding the key, the operator or the lower-case function name.
  int32_t item = -1;
  // kCall: the arguments are Expr::args()[first_arg, first_arg + arg_count).
  int32_t first_arg = 0, arg_count = 0;
};

struct Evaluated;

class Expr {
 public:
  // The value of the formula against `env`, spending one step per node evaluated (and one per 64
  // bytes of text a join builds) from `budget`. The remaining budget is below zero after
  // "tooMuchWork".
  Evaluated Eval(Env& env, int64_t budget) const;

  const std::vector<Node>& nodes() const { return nodes_; }
  const std::vector<Value>& literals() const { return literals_; }
  const std::vector<std::string>& texts() const { return texts_; }
  const std::vector<int32_t>& args() const { return args_; }
  int32_t root() const { return root_; }

 private:
  friend class Parser;
  std::vector<Node> nodes_;
  std::vector<Value> literals_;
  std::vector<std::string> texts_;
  std::vector<int32_t> args_;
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
