#include "notedoc/manifest/scope_note_entry.h"

namespace tavry::notedoc {

base::Result<void> HoldVia(Doc& doc, ObjId entry, const ScopeNote* was, const std::string& reason,
                           int64_t at) {
  doc.Put(entry, "addedAt", crdt::NewInt(at));
  doc.Put(entry, "removedAt", crdt::NewInt(0));
  TAVRY_ASSIGN_OR_RETURN(MapObjResult via, MapObj(doc, entry, "via", true));
  if (was && !was->via && was->Live() && reason != kDirectReason) {
    doc.Put(via.obj, kDirectReason, crdt::NewInt(0));
  }
  doc.Put(via.obj, reason, crdt::NewInt(0));
  return {};
}

}  // namespace tavry::notedoc
