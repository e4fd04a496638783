// Ordering view candidates by a view's sort, with tie-breaks that make the order total, and keeping
// only the first `limit` of them.
//
//   std::vector<ViewCand> kept = OrderViewCands(cands, in, spec);
//
// Keys are made once per candidate before any comparison; with more candidates than the limit
// only a heap of `limit` entries is kept, so a large vault is never sorted whole.
#ifndef TAVRY_VIEWS_ORDER_H_
#define TAVRY_VIEWS_ORDER_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "views/ports.h"
#include "views/result.h"
#include "views/view_spec.h"

namespace tavry::views {

// The dates a candidate stands for: a task's own, or for a note the earliest due and do days and
// the highest priority among its unchecked tasks (`any` false when it has none).
struct NoteDates {
  std::string due;
  std::string do_;
  int priority = 0;
  bool any = false;
};

// `list` may be null (a note without tasks); `task` is -1 for a note row.
NoteDates RowDates(const std::vector<tasks::Task>* list, int32_t task);

// -1, 0 or 1; an empty day comes after every other day.
int CompareDay(std::string_view a, std::string_view b);

// The first min(n, k) indices of 0..n-1 in the order of `less`, a strict total order.
std::vector<size_t> FirstK(size_t n, size_t k, const std::function<bool(size_t, size_t)>& less);

// What ordering reads besides the candidates.
struct OrderInput {
  const std::vector<NoteAt>* notes = nullptr;
  // Index by index with `notes`; present when the sort needs tasks ("due", "do", "priority",
  // "tasks"), an entry null for a note without tasks.
  const std::vector<const std::vector<tasks::Task>*>* lists = nullptr;
  const PropsMap* props = nullptr;  // present when the sort is "prop"
};

// The first `spec.limit` candidates in the order of `spec.sort` (as given when there is none).
std::vector<ViewCand> OrderViewCands(const std::vector<ViewCand>& cands, const OrderInput& in,
                                     const ViewSpec& spec);

// The unchecked tasks of `list`; 0 for null.
int OpenTasks(const std::vector<tasks::Task>* list);

// The folder of a vault-relative path: the part before its last "/", empty at the root.
std::string_view FolderOf(std::string_view rel);

}  // namespace tavry::views

#endif  // TAVRY_VIEWS_ORDER_H_
