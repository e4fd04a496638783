/*
 * Splits a block into lines and works them out in order against one environment. CalcWith trims
 * each line, separates an assigned key from its formula, then parses and evaluates the formula; a
 * good value is written to the line's result and, for an assignment, stored for the lines after
 * it. The step budget and the count of views asked for carry over from line to line.
 */
#include "formula/calc.h"

#include "base/trim_space.h"
#include "base/unicode_class.h"
#include "base/utf8.h"
#include "formula/error.h"
#include "formula/expr.h"

namespace tavry::formula {
namespace {

// The block's environment: the values assigned so far and a view counter that allows at most
// kMaxCountedViews counts per block.
class CalcEnv : public MapEnv, public Views {
 public:
  explicit CalcEnv(Views* counter) : counter_(counter) {}

  Views* views() override { return counter_ == nullptr ? nullptr : this; }

  base::Result<int64_t> CountView(std::string_view text) override {
    if (counter_ == nullptr) return Fail("unknownFunc", "count");
    // Counted before the call, so views that fail use up the allowance too.
    if (++asked_ > kMaxCountedViews) return Fail("tooManyViews");
    return counter_->CountView(text);
  }

 private:
  Views* counter_;
  int asked_ = 0;
};

bool IsWord(std::string_view w) {
  for (size_t i = 0; i < w.size();) {
    const auto [rune, width] = base::DecodeRune(w, i);
    const bool ok = base::IsLetter(rune) || (i > 0 && (base::IsDecimalDigit(rune) || rune == '_'));
    if (!ok) return false;
    i += width;
  }
  return !w.empty();
}

Line FailedLine(const base::Error& err) {
  Failure f = FailureOf(err);
  return {"", std::move(f.code), std::move(f.arg)};
}

}  // namespace

bool IsName(std::string_view text) {
  bool any = false;
  size_t start = 0;
  // Runs one position past the last byte so that the end closes the final word just as white space
  // does.
  for (size_t i = 0; i <= text.size();) {
    const auto [rune, width] = base::DecodeRune(text, i);
    if (i == text.size() || base::IsSpace(rune)) {
      if (i > start) {
        if (!IsWord(text.substr(start, i - start))) return false;
        any = true;
      }
      if (i == text.size()) break;
      start = i + width;
    }
    i += width;
  }
  return any;
}

std::pair<std::string, std::string_view> SplitAssignment(std::string_view line) {
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    // '"' and '=' are ASCII, so a byte walk meets them exactly where a code point walk would.
    if (line[i] == '"') quoted = !quoted;
    if (line[i] != '=' || quoted) continue;
    const char next = i + 1 < line.size() ? line[i + 1] : '\0';
    const char prev = i > 0 ? line[i - 1] : '\0';
    // An "=" that belongs to "==", "<=", ">=" or "!=" makes the whole line an expression; the
    // search does not go on to a later "=".
    if (next == '=' || prev == '<' || prev == '>' || prev == '!' || prev == '=') break;
    const std::string_view name = base::TrimSpace(line.substr(0, i));
    if (!IsName(name)) break;
    return {Key(name), base::TrimSpace(line.substr(i + 1))};
  }
  return {"", line};
}

void WriteJson(base::JsonWriter& w, const Line& l) {
  w.BeginObject();
  w.FieldUnlessEmpty("value", l.value)
      .FieldUnlessEmpty("error", l.error)
      .FieldUnlessEmpty("arg", l.arg);
  w.EndObject();
}

std::string LinesJSON(const std::vector<Line>& lines) {
  base::JsonWriter w;
  w.Value(lines);
  return w.Finish().value();  // holds no number, so it cannot fail
}

std::vector<Line> CalcWith(std::string_view block, Moment now, Views* views) {
  std::vector<std::string_view> texts;
  for (size_t start = 0;;) {
    const size_t nl = block.find('\n', start);
    // A block ending in a newline yields a last empty text, so "1\n" gives two results.
    texts.push_back(block.substr(start, nl == std::string_view::npos ? nl : nl - start));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  std::vector<Line> lines(texts.size());
  CalcEnv env(views);
  env.now = now;
  int64_t budget = kBlockBudget;
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::string_view text = base::TrimSpace(texts[i]);
    if (text.empty() || text[0] == '#') continue;
    auto [key, formula] = SplitAssignment(text);
    if (!key.empty() && IsKeyword(key)) {
      lines[i] = {"", "nameKeyword", key};
      continue;
    }
    // The environment is also the parser's list of names, so a line must be parsed after the
    // earlier ones have been evaluated: "net price" is a known name only once assigned.
    base::Result<Expr> expr = Parse(formula, &env);
    std::optional<base::Result<Value>> value;
    if (expr.ok()) {
      Evaluated e = expr->Eval(env, budget);
      budget = e.budget;
      value.emplace(std::move(e.value));
    } else {
      value.emplace(expr.error());
    }
    if (!value->ok()) {
      lines[i] = FailedLine(value->error());
      // Drops any earlier value, so that after x = 3 and a failed x = 1 / 0 a later x is unknown
      // rather than 3.
      if (!key.empty()) env.Erase(key);
      if (budget <= 0) break;
      continue;
    }
    lines[i].value = String(**value);
    if (!key.empty()) env.Set(std::move(key), std::move(**value));
  }
  return lines;
}

}  // namespace tavry::formula
