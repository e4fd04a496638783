#include <vector>

#include "formula/error.h"
#include "formula/expr.h"
#include "formula/internal/functions.h"

namespace tavry::formula {
namespace {

// A node being worked out: `stage` counts the operands already on the value stack.
struct Frame {
  int32_t node;
  uint32_t stage;
};

// Walks the tree with explicit stacks, so the depth of a tree (up to the size of the budget) never
// reaches the C++ stack.
class Evaluator {
 public:
  Evaluator(const Expr& expr, Env& env, int64_t budget)
      : expr_(expr), nodes_(expr.nodes()), env_(env), budget_(budget) {
    frames_.reserve(16);
    values_.reserve(16);
  }

  Evaluated Run(int32_t root) {
    base::Result<Value> v = Walk(root);
    return {std::move(v), budget_};
  }

 private:
  base::Result<void> Spend(int64_t steps) {
    budget_ -= steps;
    if (budget_ < 0) return Fail("tooMuchWork");
    return base::Ok();
  }

  base::Result<void> Push(int32_t node) {
    TAVRY_RETURN_IF_ERROR(Spend(1));
    frames_.push_back({node, 0});
    return base::Ok();
  }

  Value Pop() {
    Value v = std::move(values_.back());
    values_.pop_back();
    return v;
  }

  base::Result<Value> Walk(int32_t root) {
    TAVRY_RETURN_IF_ERROR(Push(root));
    while (!frames_.empty()) {
      Frame& f = frames_.back();
      const Node& n = nodes_[f.node];
      base::Result<int32_t> next = Step(n, f.stage);
      if (!next.ok()) return next.error();
      if (*next < 0) continue;
      ++frames_.back().stage;
      const Node& child = nodes_[*next];
      if (IsLeaf(child.kind)) {
        // A leaf gives its value at once, without a frame of its own.
        TAVRY_RETURN_IF_ERROR(Spend(1));
        TAVRY_RETURN_IF_ERROR(Leaf(child));
      } else {
        TAVRY_RETURN_IF_ERROR(Push(*next));
      }
    }
    return Pop();
  }

  // Advances `n`, whose first `stage` operands are on the value stack: answers the next child to
  // evaluate, or -1 once the node's value has replaced its operands and its frame is gone.
  base::Result<int32_t> Step(const Node& n, uint32_t stage) {
    switch (n.kind) {
      case NodeKind::kNumber:
      case NodeKind::kLiteral:
      case NodeKind::kRef:
      case NodeKind::kToday: {
        TAVRY_RETURN_IF_ERROR(Leaf(n));
        frames_.pop_back();
        return -1;
      }
      case NodeKind::kNegate:
      case NodeKind::kMinus:
      case NodeKind::kPercent:
        if (stage == 0) return n.l;
        return Unary(n.kind, Pop());
      case NodeKind::kIf:
        if (stage == 0) return n.item;
        if (stage == 1) return Pop().IsTrue() ? n.l : n.r;
        return Finish(Pop());
      case NodeKind::kLogic:
        return Logic(n, stage);
      case NodeKind::kBinary:
        if (stage < 2) return stage == 0 ? n.l : n.r;
        return Binary(expr_.texts()[n.item]);
      case NodeKind::kBinaryNumber:
        if (stage == 0) return n.l;
        // The step the number would have spent as a leaf of its own.
        TAVRY_RETURN_IF_ERROR(Spend(1));
        values_.push_back(Value::Number(n.RightNumber()));
        return Binary(expr_.texts()[n.op]);
      case NodeKind::kCall:
        if (stage < uint32_t(n.r)) return expr_.args()[size_t(n.l) + stage];
        return Call(n);
    }
    return Fail("syntax");
  }

  static bool IsLeaf(NodeKind k) {
    return k == NodeKind::kNumber || k == NodeKind::kLiteral || k == NodeKind::kRef ||
           k == NodeKind::kToday;
  }

  // Pushes the value of a number, a literal, a name or "today".
  base::Result<void> Leaf(const Node& n) {
    if (n.kind == NodeKind::kNumber) {
      values_.push_back(Value::Number(n.Number()));
    } else if (n.kind == NodeKind::kLiteral) {
      values_.push_back(expr_.literals()[n.item]);
    } else if (n.kind == NodeKind::kRef) {
      const std::string& key = expr_.texts()[n.item];
      const Value* v = env_.Lookup(key);
      if (v == nullptr) return Fail("unknownName", key);
      values_.push_back(*v);
    } else {
      values_.push_back(DayValue(env_.Today()));
    }
    return base::Ok();
  }

  base::Result<int32_t> Finish(Value v) {
    frames_.pop_back();
    values_.push_back(std::move(v));
    return -1;
  }

  base::Result<int32_t> Unary(NodeKind kind, Value x) {
    if (x.empty()) return Finish(std::move(x));
    if (kind == NodeKind::kNegate) {
      if (x.kind != Kind::kBool) return Fail("type", "not");
      return Finish(Value::Bool(!x.truth));
    }
    if (kind == NodeKind::kMinus) {
      if (x.kind != Kind::kNumber) return Fail("type", "-");
      x.num = -x.num;
      return Finish(std::move(x));
    }
    if (!x.IsPlain()) return Fail("type", "%");
    return Finish(Value::Number(x.num / 100, std::string(kPercentUnit)));
  }

  base::Result<int32_t> Logic(const Node& n, uint32_t stage) {
    if (stage == 0) return n.l;
    const bool truth = Pop().IsTrue();
    if (stage == 1 && truth == n.is_or) return Finish(Value::Bool(truth));
    if (stage == 1) return n.r;
    return Finish(Value::Bool(truth));
  }

  // The operands stay on the value stack while they are combined; the result replaces them.
  base::Result<int32_t> Binary(const std::string& op) {
    const size_t n = values_.size();
    const Value& a = values_[n - 2];
    const Value& b = values_[n - 1];
    if (op == "+" && a.kind == Kind::kText && b.kind == Kind::kText) {
      // Building text costs work too, so that repeated joins cannot grow without bound.
      TAVRY_RETURN_IF_ERROR(Spend(int64_t((a.text.size() + b.text.size()) / 64)));
    }
    TAVRY_ASSIGN_OR_RETURN(Value v, internal::Arith(op, a, b));
    values_.resize(n - 2);
    return Finish(std::move(v));
  }

  base::Result<int32_t> Call(const Node& n) {
    const size_t count = size_t(n.r);
    const size_t first = values_.size() - count;
    base::Result<Value> v = internal::FindFunction(expr_.texts()[n.item])(
        std::span<const Value>(values_.data() + first, count), env_);
    if (!v.ok()) return v.error();
    values_.resize(first);
    return Finish(std::move(*v));
  }

  const Expr& expr_;
  const std::vector<Node>& nodes_;
  Env& env_;
  int64_t budget_;
  std::vector<Frame> frames_;
  std::vector<Value> values_;
};

}  // namespace

Evaluated Expr::Eval(Env& env, int64_t budget) const {
  if (root_ < 0) return {Fail("syntax"), budget};
  return Evaluator(*this, env, budget).Run(root_);
}

}  // namespace tavry::formula
