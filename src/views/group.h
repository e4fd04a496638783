// Grouping ordered view rows into labelled buckets: date buckets, priorities, task statuses, notes,
// folders or the values of one property. Rows keep the view's order inside each bucket.
//
//   std::vector<ViewGroup> groups = GroupViewRows(rows, in, spec);   // rows reordered in place
#ifndef TAVRY_VIEWS_GROUP_H_
#define TAVRY_VIEWS_GROUP_H_

#include <string>
#include <vector>

#include "formula/value.h"
#include "views/ports.h"
#include "views/result.h"
#include "views/view_spec.h"

namespace tavry::views {

struct GroupInput {
  const TaskLists* lists = nullptr;  // the task lists of all notes
  formula::Moment now;
  const PropsMap* props = nullptr;  // present when the group is "prop"
};

// Today, tomorrow and today plus 7 days as YYYY-MM-DD in the local time zone.
struct DayEdges {
  std::string today;
  std::string tomorrow;
  std::string week;
};
DayEdges DayEdgesAt(formula::Moment now);

// Sets every row's group key by `spec.group`, reorders `rows` bucket by bucket, and answers the
// non-empty buckets in order with their sizes.
std::vector<ViewGroup> GroupViewRows(std::vector<ViewRow>& rows, const GroupInput& in,
                                     const ViewSpec& spec);

}  // namespace tavry::views

#endif  // TAVRY_VIEWS_GROUP_H_
