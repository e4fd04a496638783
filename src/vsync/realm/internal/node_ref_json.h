// The JSON keys of a node reference, for every record that lists nodes.
#ifndef TAVRY_VSYNC_REALM_INTERNAL_NODE_REF_JSON_H_
#define TAVRY_VSYNC_REALM_INTERNAL_NODE_REF_JSON_H_

#include "vsync/realm/internal/record_json.h"
#include "vsync/realm/node_ref.h"

namespace tavry::vsync {

inline void Fields(auto& v, Either<NodeRef> auto& r) {
  v("addr", r.addr);
  v.Skip("ws", r.ws);
}

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_REALM_INTERNAL_NODE_REF_JSON_H_
