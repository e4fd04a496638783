// Handing many notes to a scope at once: each note held under its reason, with its owner tag, its
// starting point in the scope and its sealed keys, in one commit.
//
//   std::vector<ScopeNoteEntry> batch = ...;   // one per note (or per note and reason)
//   PutScopeNotes(doc, batch, now).value();     // false: the manifest said all of it already
//
// Every decision is taken against the manifest as it stood when the call began (the notes, owners,
// bases and keys are read once), so two entries for one note with different reasons both land.
//
// Thread safety: none; a document is used by one caller at a time.
#ifndef TAVRY_NOTEDOC_MANIFEST_PUT_SCOPE_NOTES_H_
#define TAVRY_NOTEDOC_MANIFEST_PUT_SCOPE_NOTES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "notedoc/manifest/bases.h"
#include "notedoc/manifest/note_keys.h"

namespace tavry::notedoc {

struct ScopeNoteEntry {
  std::string note_hex;
  std::string reason;
  ByteString owner;  // 16-byte owner tag; empty: none to record
  ScopeBase base;    // unknown: none to record
  SealedNoteKeys keys;
};

// Per entry, in byte order of the note ids: holds the note under its reason unless it is held
// so, records the owner when none is, the base when it is known and differs from the recorded
// one, and each non-empty key of a generation the note has none for. Commits once when anything
// was put; a document error commits nothing and drops the call's pending ops.
base::Result<bool> PutScopeNotes(Doc& doc, const std::vector<ScopeNoteEntry>& entries, int64_t at);

}  // namespace tavry::notedoc

#endif  // TAVRY_NOTEDOC_MANIFEST_PUT_SCOPE_NOTES_H_
