/*
 * Computes times that take effect over the opposite field, and writes a holding with its reason
 * into an entry.
 */
#include "notedoc/manifest/scope_note_entry.h"

#include <algorithm>
#include <limits>

namespace tavry::notedoc {

int64_t HoldTime(int64_t at, int64_t removed_at) {
  if (removed_at < at) return at;
  // HoldTime(5, 9) gives 10; the largest value is kept as it is, since adding one would overflow.
  return removed_at == std::numeric_limits<int64_t>::max() ? removed_at : removed_at + 1;
}

int64_t WithdrawTime(int64_t at, int64_t added_at) { return std::max({at, added_at, int64_t{1}}); }

base::Result<void> HoldVia(Doc& doc, ObjId entry, const ScopeNote* was, const std::string& reason,
                           int64_t at) {
  doc.Put(entry, "addedAt", crdt::NewInt(HoldTime(at, was ? was->removed_at : 0)));
  doc.Put(entry, "removedAt", crdt::NewInt(0));
  TAVRY_ASSIGN_OR_RETURN(MapObjResult via, MapObj(doc, entry, "via", true));
  // Once `via` exists, an unlisted direct holding would no longer count.
  if (was && !was->via && was->Live() && reason != kDirectReason) {
    doc.Put(via.obj, kDirectReason, crdt::NewInt(0));
  }
  doc.Put(via.obj, reason, crdt::NewInt(0));
  return {};
}

}  // namespace tavry::notedoc
