#include <array>
#include <deque>
#include <unordered_map>

#include "base/unicode_class.h"
#include "formula/error.h"
#include "formula/expr.h"
#include "formula/internal/functions.h"
#include "formula/internal/lexer.h"

namespace tavry::formula {
namespace {

using internal::Lexer;
using internal::Token;
using internal::TokKind;

constexpr std::array<std::string_view, 7> kKeywords = {"and",   "or",   "not",  "of",
                                                       "today", "true", "false"};

struct DurationUnit {
  std::string_view name;
  double seconds;
};
constexpr std::array<DurationUnit, 4> kDurationUnits = {
    {{"s", 1}, {"min", 60}, {"h", 3600}, {"d", 86400}}};

const DurationUnit* FindDurationUnit(std::string_view lower) {
  for (const auto& u : kDurationUnits) {
    if (u.name == lower) return &u;
  }
  return nullptr;
}

bool IsOperator(const Token& t, std::string_view op) {
  return t.kind == TokKind::kOperator && t.text == op;
}

// How tightly an operator binds when it is binary (comparisons 0, sums 1, products 2); -1 for
// any other token. Every token of the first pass comes here, so the operator is told by its
// characters rather than by a comparison with each.
int Binding(const Token& t) {
  if (t.kind != TokKind::kOperator || t.text.empty() || t.text.size() > 2) return -1;
  const char c = t.text[0];
  if (t.text.size() == 2) return t.text[1] == '=' ? 0 : -1;  // <= >= == !=, the only pairs
  if (c == '*' || c == '/') return 2;
  if (c == '+' || c == '-') return 1;
  return c == '<' || c == '>' ? 0 : -1;
}

// Counts, over the tokens in order, the plain numbers that are sure to be the whole right operand
// of a binary operator: the parser joins each such number to its operator's node, so the node
// array can be made at the size the formula needs. The count never exceeds the numbers joined.
class JoinedNumbers {
 public:
  void See(const Token& t) {
    const bool number = t.kind == TokKind::kNumber;
    // After a number every operator here is binary; elsewhere a minus may lead its operand.
    const int binding = number ? -1 : Binding(t);
    if (pending_ >= 0) {
      // The number seen last is whole when nothing binding tighter than its operator follows.
      const bool ends = t.kind == TokKind::kEnd || IsOperator(t, ")") || IsOperator(t, ",");
      if (ends || (binding >= 0 && binding <= pending_)) ++count_;
    }
    pending_ = number ? before_ : -1;
    before_ = binding == 1 && !last_number_ && t.text == "-" ? -1 : binding;
    last_number_ = number;
  }
  size_t count() const { return count_; }

 private:
  size_t count_ = 0;
  int before_ = -1;   // the last token's binding as a binary operator, or -1
  int pending_ = -1;  // the binding of the operator before the last token, a number; or -1
  bool last_number_ = false;
};

}  // namespace

bool IsKeyword(std::string_view word) {
  const std::string lower = base::ToLower(word);
  for (auto k : kKeywords) {
    if (k == lower) return true;
  }
  return false;
}

// Recursive descent; every recursion passes through Expression, "not" or a leading minus, each of
// which counts towards kMaxDepth, so the C++ stack stays shallow whatever the input.
class Parser {
 public:
  // `formula` has lexed without error already, so that a lexing error anywhere wins over a parse
  // error before it.
  // `nodes` is at least the number of nodes the formula can make, so the array is never regrown.
  Parser(std::string_view formula, const Names* names, size_t nodes)
      : lex_(formula), names_(names) {
    expr_.nodes_.reserve(nodes);
  }

  base::Result<Expr> Run() {
    base::Result<int32_t> root = Expression();
    if (!root.ok()) return root.error();
    if (Cur().kind != TokKind::kEnd) return Fail("syntax", Cur().text);
    expr_.root_ = *root;
    return std::move(expr_);
  }

 private:
  // Tokens are read as far ahead as the parser looks: a few, or the words of the longest name.
  const Token& Peek(size_t k) const {
    while (ahead_.size() <= k && !(!ahead_.empty() && ahead_.back().kind == TokKind::kEnd)) {
      base::Result<Token> t = lex_.Next();
      ahead_.push_back(t.ok() ? std::move(*t) : Token{});  // cannot fail: checked beforehand
    }
    return ahead_[std::min(k, ahead_.size() - 1)];
  }
  const Token& Cur() const { return Peek(0); }
  // Moves past `n` tokens; references from Cur and Peek die with them.
  void Advance(size_t n = 1) {
    for (; n > 0; n--) {
      Peek(0);
      if (ahead_.front().kind == TokKind::kEnd) return;
      ahead_.pop_front();
    }
  }
  bool WordIs(const Token& t, std::string_view lower) const {
    return t.kind == TokKind::kWord && t.text.size() == lower.size() &&
           base::ToLower(t.text) == lower;
  }

  int32_t Add(Node n) {
    expr_.nodes_.push_back(n);
    return int32_t(expr_.nodes_.size() - 1);
  }
  // A node with operands and, when `text` is not empty, its text (operator, key or name).
  int32_t AddPair(NodeKind kind, std::string text, int32_t l, int32_t r, bool is_or = false) {
    Node n;
    n.kind = kind;
    n.is_or = is_or;
    n.l = l;
    n.r = r;
    if (!text.empty()) n.item = TextItem(std::move(text));
    return Add(n);
  }
  // One entry per distinct text: a long formula repeats the same few operators and names.
  int32_t TextItem(std::string text) {
    auto [it, fresh] = text_items_.try_emplace(text, int32_t(expr_.texts_.size()));
    if (fresh) expr_.texts_.push_back(std::move(text));
    return it->second;
  }
  // An operator node; a plain number on its right, the node made last, joins it.
  int32_t AddBinary(std::string op, int32_t l, int32_t r) {
    const int32_t item = TextItem(std::move(op));
    const Node right = expr_.nodes_[size_t(r)];
    if (right.kind != NodeKind::kNumber || size_t(r) + 1 != expr_.nodes_.size() || item > 0xffff) {
      Node n;
      n.kind = NodeKind::kBinary;
      n.l = l;
      n.r = r;
      n.item = item;
      return Add(n);
    }
    expr_.nodes_.back() = Node::OfBinaryNumber(uint16_t(item), l, right.Number());
    return r;
  }
  Node Literal(Value v) {
    Node n;
    n.item = int32_t(expr_.literals_.size());
    expr_.literals_.push_back(std::move(v));
    return n;
  }
  int32_t AddLiteral(Value v) { return Add(Literal(std::move(v))); }

  base::Result<void> Enter() {
    if (++depth_ > kMaxDepth) return Fail("tooDeep");
    return base::Ok();
  }

  base::Result<int32_t> Expression() {
    TAVRY_RETURN_IF_ERROR(Enter());
    base::Result<int32_t> n = Logic(true);
    --depth_;
    return n;
  }

  // or := and { "or" and }, and := not { "and" not }.
  base::Result<int32_t> Logic(bool is_or) {
    auto operand = [&]() { return is_or ? Logic(false) : Not(); };
    TAVRY_ASSIGN_OR_RETURN(int32_t l, operand());
    while (WordIs(Cur(), is_or ? "or" : "and")) {
      Advance();
      TAVRY_ASSIGN_OR_RETURN(int32_t r, operand());
      l = AddPair(NodeKind::kLogic, "", l, r, is_or);
    }
    return l;
  }

  base::Result<int32_t> Not() {
    if (!WordIs(Cur(), "not")) return Comparison();
    return Prefixed(NodeKind::kNegate, &Parser::Not);
  }

  // The operand of a prefix operator ("not", a leading "-"), one nesting level deeper.
  base::Result<int32_t> Prefixed(NodeKind kind, base::Result<int32_t> (Parser::*operand)()) {
    Advance();
    TAVRY_RETURN_IF_ERROR(Enter());
    base::Result<int32_t> x = (this->*operand)();
    --depth_;
    if (!x.ok()) return x;
    return AddPair(kind, "", *x, -1);
  }

  base::Result<int32_t> Comparison() {
    TAVRY_ASSIGN_OR_RETURN(int32_t l, Sum());
    const Token& t = Cur();
    if (t.kind != TokKind::kOperator) return l;
    for (std::string_view op : {"<", ">", "<=", ">=", "==", "!="}) {
      if (t.text != op) continue;
      Advance();
      TAVRY_ASSIGN_OR_RETURN(int32_t r, Sum());
      return AddBinary(std::string(op), l, r);
    }
    return l;
  }

  base::Result<int32_t> Sum() {
    TAVRY_ASSIGN_OR_RETURN(int32_t l, Product());
    while (IsOperator(Cur(), "+") || IsOperator(Cur(), "-")) {
      std::string op = Cur().text;
      Advance();
      TAVRY_ASSIGN_OR_RETURN(int32_t r, Product());
      l = AddBinary(std::move(op), l, r);
    }
    return l;
  }

  base::Result<int32_t> Product() {
    TAVRY_ASSIGN_OR_RETURN(int32_t l, Unary());
    while (IsOperator(Cur(), "*") || IsOperator(Cur(), "/") || WordIs(Cur(), "of")) {
      std::string op = Cur().kind == TokKind::kWord ? "of" : Cur().text;
      Advance();
      TAVRY_ASSIGN_OR_RETURN(int32_t r, Unary());
      l = AddBinary(std::move(op), l, r);
    }
    return l;
  }

  base::Result<int32_t> Unary() {
    if (!IsOperator(Cur(), "-")) return Quantity();
    return Prefixed(NodeKind::kMinus, &Parser::Unary);
  }

  base::Result<int32_t> Quantity() {
    const bool number = Cur().kind == TokKind::kNumber;
    TAVRY_ASSIGN_OR_RETURN(int32_t n, Primary());
    if (number && UnitHere()) {
      Value v = Value::Number(expr_.nodes_[n].Number());
      ReadUnit(v);
      expr_.nodes_[n] = Literal(std::move(v));
    }
    if (IsOperator(Cur(), "%")) {
      Advance();
      n = AddPair(NodeKind::kPercent, "", n, -1);
    }
    return n;
  }

  void ReadUnit(Value& v) {
    const std::string word = Cur().text;
    Advance();
    const std::string lower = base::ToLower(word);
    const DurationUnit* d = FindDurationUnit(lower);
    if (d == nullptr) {
      v.unit = word;
      return;
    }
    v.num *= d->seconds;
    v.unit = kDurationUnit;
    while (Cur().kind == TokKind::kNumber && Peek(1).kind == TokKind::kWord && NameAt(1) == 0) {
      const DurationUnit* more = FindDurationUnit(base::ToLower(Peek(1).text));
      if (more == nullptr) break;
      v.num += Cur().num * more->seconds;
      Advance(2);
    }
  }

  bool UnitHere() const {
    return Cur().kind == TokKind::kWord && !IsKeyword(Cur().text) && NameAt(0) == 0 &&
           !IsOperator(Peek(1), "(");
  }

  // The number of word tokens from the current one plus `offset` that make up the longest known
  // name; 0 when they begin none.
  size_t NameAt(size_t offset) const {
    if (names_ == nullptr) return 0;
    const size_t longest = names_->LongestKey();
    std::string key;
    size_t best = 0;
    for (size_t i = offset, n = 1; Peek(i).kind == TokKind::kWord; ++i, ++n) {
      if (!key.empty()) key += ' ';
      key += base::ToLower(Peek(i).text);
      if (key.size() > longest) break;
      if (names_->Has(key)) best = n;
    }
    return best;
  }

  base::Result<int32_t> Primary() {
    const Token& t = Cur();
    switch (t.kind) {
      case TokKind::kEnd:
        return Fail("syntax");
      case TokKind::kNumber: {
        const Node n = Node::OfNumber(t.num);
        Advance();
        return Add(n);
      }
      case TokKind::kDate: {
        Value d = DateOf(t.text);
        if (d.empty()) return Fail("syntax", t.text);
        Advance();
        return AddLiteral(std::move(d));
      }
      case TokKind::kWord:
        return Word();
      case TokKind::kText: {
        Value text = Value::Text(t.text);
        Advance();
        return AddLiteral(std::move(text));
      }
      case TokKind::kOperator:
        if (t.text != "(") return Fail("syntax", t.text);
        Advance();
        return Parenthesised();
    }
    return Fail("syntax", t.text);
  }

  base::Result<int32_t> Parenthesised() {
    TAVRY_ASSIGN_OR_RETURN(int32_t n, Expression());
    if (!IsOperator(Cur(), ")")) return Fail("syntax", Cur().text);
    Advance();
    return n;
  }

  base::Result<int32_t> Word() {
    if (const size_t n = NameAt(0); n > 0) {
      std::string key;
      for (size_t i = 0; i < n; ++i) {
        if (i > 0) key += ' ';
        key += base::ToLower(Peek(i).text);
      }
      Advance(n);
      return AddPair(NodeKind::kRef, std::move(key), -1, -1);
    }
    const std::string word = Cur().text;
    if (IsOperator(Peek(1), "(")) {
      Advance(2);
      return Call(base::ToLower(word));
    }
    const std::string lower = base::ToLower(word);
    if (lower == "true" || lower == "false") {
      Advance();
      return AddLiteral(Value::Bool(lower == "true"));
    }
    if (lower == "today") {
      Advance();
      return AddPair(NodeKind::kToday, "", -1, -1);
    }
    return Fail("unknownName", word);
  }

  base::Result<int32_t> Call(std::string name) {
    if (name != "if" && internal::FindFunction(name) == nullptr) return Fail("unknownFunc", name);
    std::vector<int32_t> args;
    if (!IsOperator(Cur(), ")")) {
      while (true) {
        TAVRY_ASSIGN_OR_RETURN(int32_t a, Expression());
        args.push_back(a);
        if (!IsOperator(Cur(), ",")) break;
        Advance();
      }
    }
    if (!IsOperator(Cur(), ")")) return Fail("syntax", Cur().text);
    Advance();
    if (name == "if") {
      if (args.size() != 3) return Fail("args", "if");
      const int32_t n = AddPair(NodeKind::kIf, "", args[1], args[2]);
      expr_.nodes_[n].item = args[0];
      return n;
    }
    const int32_t n = AddPair(NodeKind::kCall, std::move(name), int32_t(expr_.args_.size()),
                              int32_t(args.size()));
    expr_.args_.insert(expr_.args_.end(), args.begin(), args.end());
    return n;
  }

  std::unordered_map<std::string, int32_t> text_items_;
  mutable Lexer lex_;
  mutable std::deque<Token> ahead_;  // ahead_[0] is the current token
  int depth_ = 0;
  const Names* names_;
  Expr expr_;
};

base::Result<Expr> Parse(std::string_view formula, const Names* names) {
  // A first pass keeps no token, only the first lexing error, and counts the tokens that can make
  // a node: every node stands for a token of its own, brackets and commas make none, and a
  // number joined to its operator shares the operator's node.
  internal::Lexer check(formula);
  size_t nodes = 0;
  JoinedNumbers joined;
  while (true) {
    TAVRY_ASSIGN_OR_RETURN(Token t, check.Next());
    joined.See(t);
    if (t.kind == TokKind::kEnd) break;
    if (!IsOperator(t, "(") && !IsOperator(t, ")") && !IsOperator(t, ",")) ++nodes;
  }
  return Parser(formula, names, nodes - joined.count()).Run();
}

}  // namespace tavry::formula
