/*
 * Adds a node to a copy of the list and sorts the copy by address, leaving the caller's list
 * untouched.
 */
#include "vsync/realm/node_ref.h"

#include <algorithm>

namespace tavry::vsync {

std::pair<std::vector<NodeRef>, bool> AddNode(const std::vector<NodeRef>& list,
                                              std::string_view addr, int64_t ws) {
  bool listed =
      std::any_of(list.begin(), list.end(), [&](const NodeRef& node) { return node.addr == addr; });
  // An unchanged list is returned as it came, without being sorted.
  if (addr.empty() || listed) return {list, false};
  std::vector<NodeRef> out = list;
  out.push_back({std::string(addr), ws});
  std::stable_sort(out.begin(), out.end(),
                   [](const NodeRef& a, const NodeRef& b) { return a.addr < b.addr; });
  return {std::move(out), true};
}

}  // namespace tavry::vsync
