// The writers of the notes and folders a scope holds (scope_notes.h has the layout): holding a
// note under a reason and withdrawing it, carrying attachments, placing notes in folders, key
// generations, owner tags, the signed-elsewhere flag, and folder grants.
//
//   AddScopeNoteVia(doc, note_hex, "folder:" + folder_hex, now).value();
//   if (RemoveScopeNoteVia(doc, note_hex, "direct", now)->removed) ...   // no reason left
//
// Each writer reads first, puts only what the reading does not already say into the winning
// copies (creating missing maps), commits "scope.membership" once and returns whether it did.
// `AddScopeAsset` and `RemoveAssetReasons` run the others and may commit more than once. On a
// document error nothing more is committed and the call's pending ops are dropped.
//
// Thread safety: none; a document is used by one caller at a time.
#ifndef TAVRY_NOTEDOC_MANIFEST_SCOPE_NOTE_WRITERS_H_
#define TAVRY_NOTEDOC_MANIFEST_SCOPE_NOTE_WRITERS_H_

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "notedoc/manifest/values.h"

namespace tavry::notedoc {

// Holds the note under `reason` (re-stamping `addedAt`); false when it already holds. An entry
// that was live with no recorded reasons keeps "direct" beside the new one.
base::Result<bool> AddScopeNoteVia(Doc& doc, const std::string& note, const std::string& reason,
                                   int64_t at);

struct Withdrawal {
  bool removed = false;  // no live reason was left, so the note was removed at `at`
  bool changed = false;
};
// Withdraws `reason`; nothing when the entry is not live or the reason does not hold.
base::Result<Withdrawal> RemoveScopeNoteVia(Doc& doc, const std::string& note,
                                            const std::string& reason, int64_t at);

// Holds an attachment under "asset:<digest>" and marks it an asset.
base::Result<bool> AddScopeAsset(Doc& doc, const std::string& note, const std::string& digest,
                                 int64_t at);
// Withdraws "asset:<digest>" from every attachment that holds it, one commit each.
base::Result<bool> RemoveAssetReasons(Doc& doc, const std::string& digest, int64_t at);

// Note hex to folder hex (empty for the top level). Notes without an entry, and notes already
// in the given folder, are skipped; the others get the folder stamped with `at` (or one above
// the kept stamp, stamped.h) in one commit.
base::Result<bool> SetScopeNoteFolders(Doc& doc, const std::map<std::string, std::string>& folders,
                                       int64_t at);

// Raises the note's key generation by one and returns it (1 for a note never bumped). Error:
// "notedoc: note <hex> has no key generation left" past 65535, the most a packed note key
// generation holds.
base::Result<int64_t> BumpNoteGeneration(Doc& doc, const std::string& note);
// Written once: false for an empty tag or when one is recorded.
base::Result<bool> SetNoteOwner(Doc& doc, const std::string& note, const ByteString& owner);
// False when the flag already reads so (absent reads false).
base::Result<bool> SetNoteSignedElsewhere(Doc& doc, const std::string& note, bool flag);

// A signer of folder grants and withdrawals: given the grant's `addedAt` and its `removedAt` (0 for
// the grant itself) as they will be stored, the signer's id and signature. Empty: unsigned.
struct GrantSignature {
  std::string by;
  ByteString sig;
};
using GrantSigner = std::function<GrantSignature(int64_t added_at, int64_t removed_at)>;

// Shares a folder (false while it is shared); sharing again re-stamps `addedAt`. `sign` signs
// the grant as `by` and `sig`.
base::Result<bool> AddScopeFolder(Doc& doc, const std::string& folder, int64_t at,
                                  const GrantSigner& sign = {});
// Unshares it; false unless it is shared. `sign` signs the withdrawal as `removedBy` and
// `removalSig`.
base::Result<bool> RemoveScopeFolder(Doc& doc, const std::string& folder, int64_t at,
                                     const GrantSigner& sign = {});

}  // namespace tavry::notedoc

#endif  // TAVRY_NOTEDOC_MANIFEST_SCOPE_NOTE_WRITERS_H_
