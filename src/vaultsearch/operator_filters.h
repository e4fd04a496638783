// The note filters of a query's operators after kind, folders and age (which ParsedQuery::Keep
// tests): mentions, comments, agents, graph operators, properties and tasks. The search box and
// views both build theirs here, each from its own sources, so the two always agree on which
// filters a query asks for and in which order they are tested.
//
//   OperatorSources from;
//   from.mentions = [&](const auto& people) { return vault.filters().MentionFilter(people); };
//   ...
//   std::vector<PathPredicate> filters = OperatorFilters(query, now_ms, from);
//
// Thread safety: as the sources it is given; the filters are meant for one caller.
#ifndef TAVRY_VAULTSEARCH_OPERATOR_FILTERS_H_
#define TAVRY_VAULTSEARCH_OPERATOR_FILTERS_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vaultsearch/prop_filter.h"
#include "vaultsearch/query.h"
#include "vaultsearch/task_filter.h"

namespace tavry::vaultsearch {

// Where the filters get what they test. Each maker is called only when the query has its
// operator, each loader once and only when the query has property or task filters; a maker
// answering nullopt adds no filter.
struct OperatorSources {
  using ListFilter = std::function<std::optional<PathPredicate>(const std::vector<std::string>&)>;
  ListFilter mentions;
  ListFilter comments;
  ListFilter agents;
  std::function<std::optional<PathPredicate>(const std::vector<GraphOp>&)> graph;
  std::function<std::shared_ptr<const NoteProps>()> props;
  std::function<std::shared_ptr<const TaskLists>()> task_lists;
  // Tells template notes, which never pass a task filter.
  std::function<bool(std::string_view)> in_templates;
};

// The filters of `q`, in the order they are tested: mentions, comments, agents, graph, properties,
// tasks. Empty when the query has none of these operators.
std::vector<PathPredicate> OperatorFilters(const ParsedQuery& q, int64_t now_ms,
                                           const OperatorSources& from);

}  // namespace tavry::vaultsearch

#endif  // TAVRY_VAULTSEARCH_OPERATOR_FILTERS_H_
