/*
 * Collects a query's optional filters in testing order, then moves out the ones that exist, so
 * callers never meet an empty slot.
 */
#include "vaultsearch/operator_filters.h"

namespace tavry::vaultsearch {

std::vector<PathPredicate> OperatorFilters(const ParsedQuery& q, int64_t now_ms,
                                           const OperatorSources& from) {
  std::vector<std::optional<PathPredicate>> all;
  if (!q.mentions.empty()) all.push_back(from.mentions(q.mentions));
  if (!q.comments.empty()) all.push_back(from.comments(q.comments));
  if (!q.by.empty()) all.push_back(from.agents(q.by));
  if (!q.graph.empty()) all.push_back(from.graph(q.graph));
  // No emptiness check is needed here: PropFilterOver tests q.props itself and loads nothing
  // without them.
  all.push_back(PropFilterOver(q, now_ms, from.props));
  all.push_back(TaskFilterOver(q, now_ms, from.task_lists, from.in_templates));
  std::vector<PathPredicate> out;
  for (std::optional<PathPredicate>& f : all) {
    if (f) out.push_back(std::move(*f));
  }
  return out;
}

}  // namespace tavry::vaultsearch
