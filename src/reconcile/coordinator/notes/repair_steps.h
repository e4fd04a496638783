// The doctor's repair steps over the notes a check named: stored beginnings taken up again, each
// path's file taken in again, the history that came back from behind a note's own cut set aside,
// heavy histories cut, copies fetched again, stored records that belong to no note put in the
// trash and missing starting points recorded. Each step tries every note or path, never stops at a
// failure and answers one RepairFailure per note or path it could not mend, its detail in the
// interface language; what it mended stays mended.
//
//   auto failures = vault.history().repairs().RepairPaths({"a.md", "Projects/Plan.md"});
//
// Thread safety: any thread while the vault is open; the steps take no lock of their own.
#ifndef TAVRY_RECONCILE_COORDINATOR_NOTES_REPAIR_STEPS_H_
#define TAVRY_RECONCILE_COORDINATOR_NOTES_REPAIR_STEPS_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/crypto.h"
#include "base/error.h"
#include "base/result.h"
#include "crdt/doc.h"
#include "i18n/printf.h"
#include "reconcile/coordinator/vault_check.h"
#include "vsync/docstore/store_records.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {

struct VaultContext;
class SalvageBox;
class FolderTree;
class Coordinator;

// A reader's explanation of a path step's failure, in the interface language: a damaged or
// foreign-keyed history, a quarantined document, a missing part of the history and an edit that
// cannot be expressed are explained (also when wrapped); any other error is its own text.
std::string ExplainRepairFailure(const base::Error& err);

// What "%x" of a note, chunk, user or device id prints in the doctor's texts: its first four
// bytes, the same 8 hex digits as the short id of a failure's detail.
i18n::Arg IDLead(base::ByteSpan id);

// Gives the document its body, folder, path and title for a note at `rel` (notedoc::Reconstitute)
// in the registered folder there; whether that changed it. "<rel>: " + ErrUnplaced when the
// note's directory is not a registered folder.
base::Result<bool> ReconstituteAt(crdt::Doc& doc, const std::string& rel,
                                  const FolderTree& folders);

class RepairSteps {
 public:
  // Asks for a cut of the note's history for `reason`; whether it was made at once (false: it is
  // owed until every device has caught up). The cut's error.
  using CutRequest =
      std::function<base::Result<bool>(std::string_view reason, const vsync::NoteID& note)>;

  // `vault` takes the deferred edits in after the path step. All outlive the steps.
  RepairSteps(VaultContext& cx, SalvageBox& salvage, FolderTree& folders, Coordinator& vault)
      : cx_(cx), salvage_(salvage), folders_(folders), vault_(vault) {}

  // Takes up again every base stored for each note, then brings the note into the vault as if a
  // peer had changed it; the failures carry no path.
  std::vector<RepairFailure> RepairUnread(const std::vector<vsync::NoteID>& notes);
  // Takes each path's file into its note at once, as an edit from outside; a note whose stored
  // chunks do not open lets go of them first (kept in its salvage folder) and is rebuilt from
  // what is left. A reclaim that fails leaves the path as it was. The deferred edits are taken
  // in once after the last path; an empty list does nothing at all.
  std::vector<RepairFailure> RepairPaths(const std::vector<std::string>& paths);
  // The note id behind a path: the index's, else that of the document quarantined there.
  std::optional<vsync::NoteID> NoteIDForRepair(const std::string& rel) const;
  // Lets go of the note's unreadable chunks, copied into its salvage folder first, and gives
  // the note its place at `rel` again from what is left. Stops at the first error: a copy that
  // fails lets nothing go; "<rel>: " + ErrUnplaced outside a registered folder; the store's.
  base::Result<void> DropAndReclaim(const std::string& rel,
                                    const std::vector<vsync::ChunkKey>& unreadable,
                                    const vsync::NoteID& note);
  // Sets aside, into each note's salvage folder, the changes that came back from behind its
  // own history cut, and lets go of them here.
  std::vector<RepairFailure> RepairRecut(const std::vector<vsync::NoteID>& notes);
  // Fetches each note's missing history from the node; a note that still has holes (no node, or
  // nobody held them) is cut at its current state, "holes", so it reads the same everywhere again.
  // A cut made at once counts as a commit here and is logged; one owed is not a failure.
  std::vector<RepairFailure> RepairHoles(const std::vector<vsync::NoteID>& notes,
                                         const CutRequest& request_cut);
  // Asks for a cut of each note's history, "heavy"; a cut made at once counts as a commit here and
  // is logged, one that waits for other devices is neither a failure nor logged.
  std::vector<RepairFailure> RepairHeavy(const std::vector<vsync::NoteID>& notes,
                                         const CutRequest& request_cut);
  // Lets go of each note's copy here, every chunk kept in its salvage folder first, so that
  // `fetch_again` (one whole-vault round, run once after the last note and only for a list that
  // is not empty) brings the note back from the node and the other devices. A note holding
  // changes the store has sent nowhere yet is refused, as its chunks are the only copy of them.
  // A failed round is logged, not a failure.
  std::vector<RepairFailure> RepairRefetch(const std::vector<vsync::NoteID>& notes,
                                           const std::function<base::Result<void>()>& fetch_again);
  // Puts each stored record that belongs to no note into the trash as a note of its own.
  std::vector<RepairFailure> RepairOrphans(const std::vector<vsync::NoteID>& notes);
  // Records a starting point for each note at the vault's current key generation (BaseNote).
  std::vector<RepairFailure> RepairUnbased(const std::vector<vsync::NoteID>& notes);
  // Drops each note's stored projection and marks its record as not projected, so that the next
  // refresh of the note records writes it again from the document. Nothing here fails a note.
  void RepairProjections(const std::vector<vsync::NoteID>& notes);

 private:
  // The note's path as the index knows it now; "" when it knows none.
  std::string PathOf(const vsync::NoteID& note) const;
  // A copy of each chunk, as stored, under "chunks" of the note's salvage folder.
  base::Result<void> SetChunksAside(const std::vector<vsync::ChunkKey>& keys,
                                    const vsync::NoteID& note);
  base::Result<void> AbsorbAsOutsideEdit(const std::string& rel);
  // One note of RepairRefetch; the failure's detail when it is not let go of.
  std::optional<std::string> LetGoForRefetch(const vsync::NoteID& note);
  // One note of RepairUnread: the bases taken up.
  base::Result<int> TakeUpBases(const vsync::NoteID& note);

  VaultContext& cx_;
  SalvageBox& salvage_;
  FolderTree& folders_;
  Coordinator& vault_;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_NOTES_REPAIR_STEPS_H_
