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

#include <bit>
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
  kNumber,
  kLiteral,
  kRef,
  kToday,
  kBinary,
  kBinaryNumber,
  kLogic,
  kNegate,
  kMinus,
  kPercent,
  kIf,
  kCall
};

// One node of the tree, 16 bytes, so that a long formula costs a few times its own size and
// evaluation walks a compact array. Children are indexes into the node array. What the fields
// hold depends on the kind:
// - kNumber: a plain number (no unit), held in place of l and r (Number());
// - kLiteral: item is an index into Expr::literals();
// - kRef: item is an index into Expr::texts() holding the key;
// - kBinary: l and r are the operands, item an index into Expr::texts() holding the operator;
// - kBinaryNumber: a kBinary whose right operand is a plain number: l is the left operand, op
//   the operator's index into Expr::texts(), and the number is held in place of r and item
//   (RightNumber()). Evaluation spends the step the number's own node would: a flat sum of
//   short numbers takes one node a term;
// - kLogic: l and r, is_or for "or" rather than "and";
// - kNegate, kMinus, kPercent: the operand l;
// - kIf: the branches l and r, the condition item;
// - kCall: item is an index into Expr::texts() holding the lower-case function name, and the
//   arguments are Expr::args()[l, l + r).
struct Node {
  NodeKind kind = NodeKind::kLiteral;
  bool is_or = false;
  uint16_t op = 0;
  int32_t l = -1, r = -1;
  int32_t item = -1;

  static Node OfNumber(double v) {
    Node n;
    n.kind = NodeKind::kNumber;
    Split(v, n.l, n.r);
    return n;
  }
  static Node OfBinaryNumber(uint16_t op, int32_t l, double right) {
    Node n;
    n.kind = NodeKind::kBinaryNumber;
    n.op = op;
    n.l = l;
    Split(right, n.r, n.item);
    return n;
  }
  double Number() const { return Join(l, r); }
  double RightNumber() const { return Join(r, item); }

 private:
  static void Split(double v, int32_t& lo, int32_t& hi) {
    const auto bits = std::bit_cast<uint64_t>(v);
    lo = static_cast<int32_t>(uint32_t(bits));
    hi = static_cast<int32_t>(uint32_t(bits >> 32));
  }
  static double Join(int32_t lo, int32_t hi) {
    return std::bit_cast<double>(uint64_t{uint32_t(lo)} | uint64_t{uint32_t(hi)} << 32);
  }
};
static_assert(sizeof(Node) == 16);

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
