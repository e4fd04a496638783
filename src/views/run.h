// Running a view: a view text becomes one page of rows (notes or tasks that pass its query,
// ordered, cut to its limit, grouped, with columns and totals for tables).
//
//   auto [result, err] = RunView(vault, "task:open sort:due as:board", 0);
//   std::vector<ViewAnswer> answers = RunViews(vault, {{"in:Projects", 0}, {"task:open", 1}});
//
// Thread safety: a run works on its own copy of the snapshot; the vault's providers guard
// themselves.
#ifndef TAVRY_VIEWS_RUN_H_
#define TAVRY_VIEWS_RUN_H_

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "views/ports.h"
#include "views/result.h"

namespace tavry::views {

// Rows per page for the paged shapes ("list", "table").
inline constexpr int kPageSize = 50;

// One view on a fresh snapshot. The only error comes from search; the result is then filled as
// far as the run got (no rows).
std::pair<ViewResult, std::optional<base::Error>> RunView(ViewVault& vault, std::string_view text,
                                                          int page);

// Every ask on one shared snapshot, so all views of a page agree and front matter loads once. An
// ask whose run fails carries the error's text.
std::vector<ViewAnswer> RunViews(ViewVault& vault, const std::vector<ViewAsk>& asks);

// One run against `source`, filling `out`.
base::Result<void> RunViewOn(ViewVault& vault, std::string_view text, int page, ViewSource& source,
                             ViewResult& out);

}  // namespace tavry::views

#endif  // TAVRY_VIEWS_RUN_H_
