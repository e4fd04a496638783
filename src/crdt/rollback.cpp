/*
 * Undoes pending edits by dropping their ops from the set.
 */
#include "crdt/doc.h"
#include "crdt/doc_state.h"

namespace tavry::crdt {

size_t Doc::Rollback() {
  // Counted before clear() empties the list.
  const size_t n = s_->pending_ops.size();
  s_->op_set.DropOps(s_->pending_ops);
  s_->pending_ops.clear();
  return n;
}

}  // namespace tavry::crdt
