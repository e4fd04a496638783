// The calculator: a calculation block worked out line by line, where a line is an expression or
// an assignment "name = expression" whose name later lines may use.
//
//   std::vector<Line> lines = CalcWith("net = 120 EUR\nnet * 19%", LocalMoment(now), nullptr);
//   lines[1].value;   // "22.8 EUR"
//
// Thread safety: pure apart from `views`, which is called on the calling thread.
#ifndef TAVRY_FORMULA_CALC_H_
#define TAVRY_FORMULA_CALC_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json_writer.h"
#include "formula/env.h"
#include "formula/value.h"

namespace tavry::formula {

// The step budget one block shares, and the most views one block may count.
inline constexpr int64_t kBlockBudget = 100'000;
inline constexpr int kMaxCountedViews = 20;

// The answer for one line; all fields empty for a blank line, a comment, or a line after the
// budget ran out. JSON: "value", "error", "arg", each left out when empty.
struct Line {
  std::string value;
  std::string error;
  std::string arg;
  friend bool operator==(const Line&, const Line&) = default;
};
void WriteJson(base::JsonWriter& w, const Line& l);

// One Line per "\n"-separated line of `block`, in order; never fails as a whole. `views` (may be
// null) counts the rows of views for `count`.
std::vector<Line> CalcWith(std::string_view block, Moment now, Views* views);

// The JSON array of `lines`, each an object with "value", "error" and "arg" when not empty.
std::string LinesJSON(const std::vector<Line>& lines);

// For a trimmed line: the key it assigns and the expression text. The key is empty when the line
// is no assignment; the expression is then the whole line.
std::pair<std::string, std::string_view> SplitAssignment(std::string_view line);

// A name: one or more words split at white space, each a letter followed by letters, digits or
// "_" (of any script).
bool IsName(std::string_view text);

}  // namespace tavry::formula

#endif  // TAVRY_FORMULA_CALC_H_
