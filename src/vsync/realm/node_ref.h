// A relay node reference, and node lists kept sorted by address without duplicates.
//
//   auto [nodes, added] = AddNode(person.nodes, "relay.example", 443);
//
// Thread safety: plain values.
#ifndef TAVRY_VSYNC_REALM_NODE_REF_H_
#define TAVRY_VSYNC_REALM_NODE_REF_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavry::vsync {

// JSON: "addr", and "ws" left out when 0.
struct NodeRef {
  std::string addr;
  int64_t ws = 0;  // the WebSocket port; 0 when none

  friend bool operator==(const NodeRef&, const NodeRef&) = default;
};

// `list` with a node of `addr` and `ws` added (a new list, sorted by address in byte order) and
// true; `list` unchanged and false when `addr` is empty or already listed (its port is then not
// updated).
std::pair<std::vector<NodeRef>, bool> AddNode(const std::vector<NodeRef>& list,
                                              std::string_view addr, int64_t ws);

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_REALM_NODE_REF_H_
