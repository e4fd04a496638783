// What holding a note under a reason puts into its entry map, shared by the single and the bulk
// writer.
//
// Thread safety: none; a document is used by one caller at a time.
#ifndef TAVRY_NOTEDOC_MANIFEST_SCOPE_NOTE_ENTRY_H_
#define TAVRY_NOTEDOC_MANIFEST_SCOPE_NOTE_ENTRY_H_

#include <cstdint>
#include <string>

#include "notedoc/manifest/scope_notes.h"

namespace tavry::notedoc {

// Puts `addedAt` = at, `removedAt` = 0 and `via`[reason] = 0 into `entry`; when `was` (the
// entry as read before, null for none) was live with no recorded reasons, "direct" = 0 first so
// the implicit reason survives. No commit.
base::Result<void> HoldVia(Doc& doc, ObjId entry, const ScopeNote* was, const std::string& reason,
                           int64_t at);

}  // namespace tavry::notedoc

#endif  // TAVRY_NOTEDOC_MANIFEST_SCOPE_NOTE_ENTRY_H_
