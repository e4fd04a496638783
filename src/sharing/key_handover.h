// Handing keys to a shared scope: a note's key at a note generation, an attachment's key, the
// attachment's record beside it, and raising a note to a new note generation. Each hand-over
// seals the key under the scope's current key, read afresh from "scopes.json", and writes it
// once per generation through the registry's one door for scope edits.
//
//   KeyHandover keys(vault);
//   TAVRY_ASSIGN_OR_RETURN(uint16_t g, keys.BumpNoteGeneration(note));
//   TAVRY_RETURN_IF_ERROR(keys.HandNoteKey(g, note, scope));
//
// Thread safety: any thread; every write is one edit of a freshly loaded document.
#ifndef TAVRY_SHARING_KEY_HANDOVER_H_
#define TAVRY_SHARING_KEY_HANDOVER_H_

#include <cstdint>
#include <string>

#include "base/result.h"
#include "base/secret.h"
#include "vsync/docstore/assets.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {
class Coordinator;
}

namespace tavry::sharing {

// The key of `scope` at its current generation as this device's keys file holds it. Errors:
// "this device is not in scope %x" (the home scope included), "scope %x has no current key here".
// REQUIRES: the scope registry is attached to `vault`.
base::Result<base::Key32> CurrentScopeKey(reconcile::Coordinator& vault,
                                          const vsync::ScopeID& scope);

class KeyHandover {
 public:
  // REQUIRES: `vault` has the home rights and the scope registry attached, and outlives this.
  explicit KeyHandover(reconcile::Coordinator& vault) : vault_(vault) {}

  // Seals the note's key at note generation `gen` (under its owning scope's current generation
  // s) to `scope` and records it at s × 65536 + gen unless a key is recorded there. Errors:
  // CurrentScopeKey's, "no owning scope generation for note %x", "no key for note %x at
  // generation %d", the seal's and the edit's.
  base::Result<void> HandNoteKey(uint16_t gen, const vsync::NoteID& note,
                                 const vsync::ScopeID& scope) const;
  // The same for an attachment, at its owning scope's generation × 65536. Errors:
  // CurrentScopeKey's, "no key for asset %x", the seal's and the edit's.
  base::Result<void> HandAssetKey(const vsync::AssetRef& ref, const vsync::ScopeID& scope) const;
  // Hands the attachment's key, then in one edit holds its record in `scope` for the reason
  // "asset:" + `note_hex` and records its owner tag (the home scope's) unless one is recorded.
  base::Result<void> CarryAsset(const std::string& note_hex, int64_t at_ms,
                                const vsync::AssetRef& ref, const vsync::ScopeID& scope) const;
  // Raises the note's generation in the home membership document by one; the new generation.
  // The edit's errors, "notedoc: note %x has no key generation left" past 65535.
  base::Result<uint16_t> BumpNoteGeneration(const vsync::NoteID& note) const;

 private:
  base::Result<void> PutKey(const vsync::ScopeID& scope, const std::string& id_hex, int64_t gen,
                            const base::Key32& key) const;

  reconcile::Coordinator& vault_;
};

}  // namespace tavry::sharing

#endif  // TAVRY_SHARING_KEY_HANDOVER_H_
