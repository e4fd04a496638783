// Carrying a note into a shared scope: the keys that open its stored chunks sealed under the
// scope's current key, its owner tag and the starting point from which the scope's members read
// it, all written in one commit of the scope's membership document; then, as follow-up work that
// only logs, which of several carrying scopes signs the note and the attachments it embeds.
//
//   NoteSharing sharing(vault);
//   TAVRY_RETURN_IF_ERROR(sharing.ShareNote(note, scope));         // reason "direct"
//   sharing.ShareNoteVia("folder:" + folder_hex, note, scope);     // a granted folder's note
//
// Thread safety: any thread; the writes go through the registry's one door for scope edits.
#ifndef TAVRY_SHARING_NOTE_SHARING_H_
#define TAVRY_SHARING_NOTE_SHARING_H_

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "notedoc/manifest/put_scope_notes.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {
class Coordinator;
}

namespace tavry::sharing {

inline constexpr char kOnlyWritersShare[] = "only somebody who may write this note can share it";
inline constexpr char kOthersNote[] =
    "this note belongs to another vault; only its own members can share it";

// One prepared carriage of a note into a scope.
struct ScopeNoteWrite {
  vsync::NoteID note{};
  std::string reason;
  notedoc::ScopeNoteEntry entry;  // the note's hex, reason, owner tag, base and sealed keys
};

class NoteSharing {
 public:
  // REQUIRES: `vault` has the person, the home rights, the scope registry and the shared
  // scopes attached, and outlives this value.
  explicit NoteSharing(reconcile::Coordinator& vault) : vault_(vault) {}

  // ShareNoteVia "direct", for this person when their role at the note is writer or above
  // (kOnlyWritersShare) and the note is this vault's own (kOthersNote).
  base::Result<void> ShareNote(const vsync::NoteID& note, const vsync::ScopeID& scope) const;
  // PrepareShare, WriteShares of the one write, then SettleShared. Nil once the scope's
  // document is written; the follow-up work only logs.
  base::Result<void> ShareNoteVia(const std::string& reason, const vsync::NoteID& note,
                                  const vsync::ScopeID& scope) const;
  // The carriage of the note into the scope for `reason`. Errors: "this device's key file could
  // not be read, so it has no signing key"; CurrentScopeKey's; the note keys' listing error;
  // "cannot share note %x: %s" with ExplainNoNoteKey when no key opens a stored chunk; the
  // heads', the scope document's load, the base's and the seal's errors. A base snapshot it
  // wrote stays in the store.
  base::Result<ScopeNoteWrite> PrepareShare(const std::string& reason, const vsync::NoteID& note,
                                            const vsync::ScopeID& scope) const;
  // Every write in one commit of the scope's document; nothing for an empty list.
  base::Result<void> WriteShares(const std::vector<ScopeNoteWrite>& writes,
                                 const vsync::ScopeID& scope) const;
  // MarkSigningScopes, then ShareNoteAssets for each note in order.
  void SettleShared(const std::vector<vsync::NoteID>& notes, const vsync::ScopeID& scope) const;
  // For each note carried by two or more counting scopes: the one of smallest id signs, the
  // others are marked signed elsewhere. Failures are logged ("[scopes] marking %d note(s) in
  // scope %x: %v").
  void MarkSigningScopes(const std::vector<vsync::NoteID>& notes) const;
  // Imports what the note embeds and carries every Markdown link target that is an attachment
  // reference ("tavry-asset:", 64 lower-case hex digits, optionally "." and 1 to 8 letters or
  // digits) into the scope. Failures are logged ("[assets] importing what %s embeds: %v",
  // "[assets] carrying %x into scope %x: %v").
  void ShareNoteAssets(const vsync::NoteID& note, const vsync::ScopeID& scope) const;
  // Why no key opens the note's stored chunks, for "cannot share note %x: %s".
  std::string ExplainNoNoteKey(const vsync::NoteID& note) const;

 private:
  reconcile::Coordinator& vault_;
};

// Whether this person may change who has the note: kOthersNote for a note another vault owns,
// `refusal` unless their role at the note is writer or above.
base::Result<void> MaySetWhoHas(reconcile::Coordinator& vault, const vsync::NoteID& note,
                                const char* refusal);

// The attachment reference a Markdown link target names: "tavry-asset:", exactly 64 lower-case
// hex digits and optionally a point with 1 to 8 ASCII letters or digits; none for anything else.
std::optional<vsync::Hash32> AssetTarget(std::string_view target);

}  // namespace tavry::sharing

#endif  // TAVRY_SHARING_NOTE_SHARING_H_
