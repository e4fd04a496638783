// Reading a view text: the directives that say how to show the result (sort, group, shape, limit,
// board columns), the table's column and total lines, and the remaining search query.
//
//   ParsedView v = ParseView("task:open sort:due- as:board\n=Left: days(due)");
//   v.query;          // "task:open"
//   v.spec.sort;      // "due", v.spec.reverse true, v.spec.shape "board"
//   v.spec.formulas;  // {"Left: days(due)"}
//
// Unreadable directives change nothing; reading never fails.
#ifndef TAVRY_VIEWS_VIEW_SPEC_H_
#define TAVRY_VIEWS_VIEW_SPEC_H_

#include <string>
#include <string_view>
#include <vector>

namespace tavry::views {

inline constexpr int kMaxLimit = 200;

struct ViewSpec {
  std::string sort;  // a sort key, "prop", or empty
  bool reverse = false;
  std::string group;       // a group key, "prop", or empty
  std::string sort_prop;   // the property when sort is "prop", lower-cased
  std::string group_prop;  // the property when group is "prop", lower-cased
  std::string shape = "list";
  int limit = kMaxLimit;
  std::vector<std::string> formulas;  // column lines, the text after "=", trimmed
  std::string total;                  // the last "total:" line's rest, trimmed
  std::vector<std::string> columns;   // a status board's columns

  friend bool operator==(const ViewSpec&, const ViewSpec&) = default;
};

struct ParsedView {
  std::string query;  // the kept raw tokens joined by single blanks
  ViewSpec spec;
};

ParsedView ParseView(std::string_view text);

// The tokens of `text` as pieces of the text itself, quote marks kept: split at blanks and tabs
// outside quotes and outside wiki-link brackets.
std::vector<std::string_view> RawTokens(std::string_view text);

}  // namespace tavry::views

#endif  // TAVRY_VIEWS_VIEW_SPEC_H_
