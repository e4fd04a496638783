// What holding a note under a reason puts into its entry map, shared by the single and the bulk
// writer, and the times holdings are written with.
//
// An entry (or a folder grant) is live while `removedAt` < `addedAt`, and copies fold to the
// highest of each, so a time taken from a clock behind the one that wrote the other field would
// leave a removed note held, or a re-added one removed: the writers never write a time that
// undoes their own change.
//
// Thread safety: none; a document is used by one caller at a time.
#ifndef TAVRY_NOTEDOC_MANIFEST_SCOPE_NOTE_ENTRY_H_
#define TAVRY_NOTEDOC_MANIFEST_SCOPE_NOTE_ENTRY_H_

#include <cstdint>
#include <string>

#include "notedoc/manifest/scope_notes.h"

namespace tavry::notedoc {

// The `addedAt` that makes a holding live over the folded `removed_at`: `at`, or one above it.
int64_t HoldTime(int64_t at, int64_t removed_at);
// The withdrawal time that takes effect over the folded `added_at`: `at`, or `added_at` when it
// is later; never 0, which would read as a reason that holds.
int64_t WithdrawTime(int64_t at, int64_t added_at);

// Puts `addedAt` = HoldTime(at), `removedAt` = 0 and `via`[reason] = 0 into `entry`; when `was`
// (the entry as read before, null for none) was live with no recorded reasons, "direct" = 0 first
// so the implicit reason survives. No commit.
base::Result<void> HoldVia(Doc& doc, ObjId entry, const ScopeNote* was, const std::string& reason,
                           int64_t at);

}  // namespace tavry::notedoc

#endif  // TAVRY_NOTEDOC_MANIFEST_SCOPE_NOTE_ENTRY_H_
