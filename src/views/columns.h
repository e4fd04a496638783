// Formula columns and totals of a table view: each "=" line of the view is a column "Name:
// formula" worked out per row, and the "total:" line lists aggregates over those columns.
//
//   ColumnsResult c = ComputeColumns(rows, now, &props, spec);   // fills rows[i].values
#ifndef TAVRY_VIEWS_COLUMNS_H_
#define TAVRY_VIEWS_COLUMNS_H_

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "formula/value.h"
#include "views/ports.h"
#include "views/result.h"
#include "views/view_spec.h"

namespace tavry::views {

// The step budget of one cell.
inline constexpr int64_t kCellBudget = 10'000;

struct ColumnsResult {
  std::vector<ViewColumn> columns;
  std::vector<ViewTotal> totals;
};

// Works out every formula column for every row (setting each row's `values`) and the totals.
// `props` (may be null) holds the notes' front matter by path. Errors are reported per column and
// per total, never as a whole.
ColumnsResult ComputeColumns(std::vector<ViewRow>& rows, formula::Moment now, const PropsMap* props,
                             const ViewSpec& spec);

// The totals of `total` over `values` (per column, per row); `index` maps a column key to its
// column, the later of two equal keys winning.
std::vector<ViewTotal> TotalsOf(std::string_view total, size_t rows,
                                const std::vector<std::vector<formula::Value>>& values,
                                const std::map<std::string, size_t, std::less<>>& index);

// The nine row fields ("title", "folder", "updated", "due", "do", "priority", "done", "text",
// "tasks"), those that do not apply to the row empty. "updated" is a day in the zone of `now`.
std::map<std::string, formula::Value, std::less<>> FieldsOf(formula::Moment now,
                                                            const ViewRow& row);

// A front-matter property as a formula value.
formula::Value PropValue(const frontmatter::Value& v);

}  // namespace tavry::views

#endif  // TAVRY_VIEWS_COLUMNS_H_
