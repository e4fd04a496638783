// Bringing the vault up to date after chunks from other devices landed in the store: every changed
// note placed at the path its document gives (or trashed, or let go), the folder registry and the
// vault settings followed, and what this device wrote that another device's history cut left out
// put back. A bulk round's batches are placed as each completes; what they cannot finish is owed
// to the round's closing ApplyChanged.
//
//   auto applied = vault.incoming().ApplyChanged(round.landed);  // "apply <note>: ..." per line
//   if (vault.incoming().ChangeGen() != seen) ...                // a batch was placed since
//
// Thread safety: any thread while the vault is open. `mu_` guards the notes owed by the early
// placement; it is a leaf and never held while a note is placed.
#ifndef TAVRY_RECONCILE_COORDINATOR_NOTES_INCOMING_CHANGES_H_
#define TAVRY_RECONCILE_COORDINATOR_NOTES_INCOMING_CHANGES_H_

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "base/mutex.h"
#include "base/result.h"
#include "vsync/docstore/docstore.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {

class AssetFetcher;
class AssetReleases;
class Coordinator;
class FolderTree;
class PictureWork;
class SalvageBox;
class TemplateRecords;
class TrashBin;
class VaultRecords;
struct VaultContext;

class IncomingChanges {
 public:
  // TODO(split): `vault` offers the reserved documents for snapshots, which the settle does too,
  // until the settle leaves the core. All outlive the facet.
  IncomingChanges(VaultContext& cx, SalvageBox& salvage, FolderTree& folders, TrashBin& trash,
                  VaultRecords& records, TemplateRecords& templates, AssetReleases& releases,
                  PictureWork& pictures, AssetFetcher& fetching, Coordinator& vault)
      : cx_(cx),
        salvage_(salvage),
        folders_(folders),
        trash_(trash),
        records_(records),
        templates_(templates),
        releases_(releases),
        pictures_(pictures),
        fetching_(fetching),
        vault_(vault) {}
  IncomingChanges(const IncomingChanges&) = delete;
  IncomingChanges& operator=(const IncomingChanges&) = delete;

  // After chunks from other devices landed: retries the held chunks, places every changed note
  // (Engine::ApplyIncoming), and follows changes of the folder registry and the vault settings.
  // Every note's failure is kept ("apply <note>: ...") and all are returned, one per line.
  base::Result<void> ApplyChanged(std::vector<vsync::NoteID> ids);
  // After incoming changes touched the vault-settings document: node, port, protection, daily
  // folder, templates and shared views are taken up again and their hooks called.
  void VaultSettingsChanged();
  // Raised once for each batch of notes placed.
  uint64_t ChangeGen() const;
  // After another device cut the note's history and the store took the cut up: what this device
  // had written that the cut leaves out is put back on top of the note's body, and the note's
  // salvage folder, which holds the history let go, gets its record. The note's open editors
  // let it go (their document still holds the history behind the cut). The edit's and the
  // store's errors; nothing to put back is no error.
  base::Result<void> RestoreAfterCut(const std::optional<vsync::CutRestore>& restore,
                                     const vsync::NoteID& note);
  // The store's batch hook: places the notes a bulk round finished as each batch completes;
  // what it cannot finish (reserved documents, failures, notes without a path yet) is left for
  // the next ApplyChanged, which follows it up.
  void ApplyNotesEarly(const std::vector<vsync::NoteID>& ids, bool reload_folders);

 private:
  VaultContext& cx_;
  SalvageBox& salvage_;
  FolderTree& folders_;
  TrashBin& trash_;
  VaultRecords& records_;
  TemplateRecords& templates_;
  AssetReleases& releases_;
  PictureWork& pictures_;
  AssetFetcher& fetching_;
  Coordinator& vault_;  // TODO(split): see the constructor

  base::Mutex mu_;
  // What a bulk round's early placement left for ApplyChanged.
  std::set<vsync::NoteID> early_owed_ ABSL_GUARDED_BY(mu_);
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_NOTES_INCOMING_CHANGES_H_
