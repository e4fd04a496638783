// Folders of the vault shared into held scopes. A grant in a scope's membership document, signed
// by a home member who manages the folder, makes the scope carry every note at or below the
// folder for the reason "folder:" + the folder's id; the scope's document also records the shape
// of what is granted (each granted folder's ancestry, the tree of folders at and below it with
// their names, and the folder each carried note lies in). Reconciliation brings every held scope
// in line with its grants: it adds the carriages a grant calls for, withdraws those no grant
// supports any more, rewrites the recorded shape and carries each scope's members into its child
// scopes.
//
//   ScopeFolders& folders = *ScopeFolders::Of(vault);
//   TAVRY_RETURN_IF_ERROR(folders.ShareFolder("Projects", scope));   // reconciles on a task
//   folders.SettleScopeFolders();                                    // at checkpoints, intake
//
// A grant counts only while its signature verifies and its granter manages the folder now; a
// withdrawal only while it is signed by a home member. So nobody short of a folder's managers
// can pull a folder into a scope and have every holding device seal that folder's keys to it.
//
// Thread safety: any thread while the vault is open; one reconciliation runs at a time.
#ifndef TAVRY_SHARING_SCOPE_FOLDERS_H_
#define TAVRY_SHARING_SCOPE_FOLDERS_H_

#include <atomic>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/mutex.h"
#include "base/result.h"
#include "crdt/doc.h"
#include "membership/vault/vault_identity.h"
#include "notedoc/manifest/scope_note_writers.h"
#include "notedoc/manifest/scope_notes.h"
#include "reconcile/coordinator/vault_part.h"
#include "reconcile/coordinator/vault_seams.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {
class Coordinator;
}

namespace tavry::sharing {

inline constexpr char kNoSuchFolder[] = "no such folder in this vault";

// Note id to the reasons a scope should carry it for; a note the scope owns has none.
using WantedCarriages = std::map<vsync::NoteID, std::set<std::string>>;

// This person's home user signing a grant of `folder` to the scope (`removed_at` 0) or its
// withdrawal. REQUIRES: `self` outlives the signer.
notedoc::GrantSigner FolderGrantSigner(const membership::VaultIdentity& self,
                                       const std::string& scope_hex, const std::string& folder);

class ScopeFolders final : public reconcile::VaultPart {
 public:
  // Attaches the part and makes every change of a note's path mark the scopes for
  // reconciliation, every checkpoint and intake of changes settle them, every note created in a
  // narrowed or shared folder claimed for its scope (creation_claim.h), and the home rights'
  // role queries answer as a limited copy's standing says (limited_copy.h). Only inside
  // OpenOptions::attach, after the home rights, the shared scopes and the scope registry.
  static ScopeFolders& AttachTo(reconcile::Coordinator& vault, reconcile::VaultSeams& seams);
  // The attached part; null when none is.
  static ScopeFolders* Of(reconcile::Coordinator& vault);

  explicit ScopeFolders(reconcile::Coordinator& vault) : vault_(vault) {}

  // Grants the live folder at `path` to the scope, signed by this person, then reconciles and
  // syncs on a background task. Errors: kNoSuchFolder, "this device's key file could not be
  // read, so it has no signing key", the manage refusal of folder rules, the edit's.
  base::Result<void> ShareFolder(std::string_view path, const vsync::ScopeID& scope);
  // Withdraws the grant, signed by this person, and reconciles here. Errors as ShareFolder's.
  base::Result<void> UnshareFolder(std::string_view path, const vsync::ScopeID& scope);
  // Reconciles when something marked the scopes since the last reconciliation.
  void SettleScopeFolders();
  // Every held scope with its grants, then the members into child scopes; failures are logged.
  void ReconcileScopeFolders();
  // One scope with its grants. The document's load error; the rest is logged.
  base::Result<void> ReconcileScopeFoldersIn(const vsync::ScopeID& scope);
  // The index's hook for a note's changed path: marks the scopes for the next settle.
  void NoteMoved() { dirty_.store(true); }
  bool Dirty() const { return dirty_.load(); }

  // Whether the registry knows the folder id, deleted folders included.
  bool KnowsFolder(std::string_view id) const;
  // The path of the registered, live folder.
  std::optional<std::string> FolderPath(std::string_view id) const;
  // The indexed notes below the folder's path (one trailing slash ignored), in no fixed order.
  std::vector<vsync::NoteID> NotesUnder(std::string_view path) const;
  // The hex ids of the folders whose grants in `manifest` are live and stand: the grant's
  // signature verifies under a certified home member who manages the folder now.
  std::set<std::string> StandingGrants(const crdt::Doc& manifest, const vsync::ScopeID& scope);

 private:
  base::Result<std::string> LiveFolder(std::string_view path) const;
  // Whether this person founded the scope beneath the vault master: a narrowed folder's scope,
  // whose founder moves the notes of its folders into it.
  bool NarrowedByMe(const crdt::Doc& manifest, const vsync::ScopeID& scope) const;
  // The refusal when this person does not manage the folder.
  base::Result<void> MayGrant(std::string_view path) const;
  // One signed grant (or withdrawal) of the folder at `path` to the scope.
  base::Result<void> EditGrant(std::string_view path, const vsync::ScopeID& scope, bool grant);
  WantedCarriages Wanted(const std::set<std::string>& granted, const vsync::ScopeID& scope) const;
  // The steps of ReconcileScopeFoldersIn over what the scope's document holds (`held`, read
  // once); the recording steps write only what the document does not say already. Withdraw and
  // Add answer whether they tried to change a carriage.
  bool Withdraw(const std::map<std::string, notedoc::ScopeNote>& held,
                const std::set<std::string>& granted, const WantedCarriages& wanted,
                const vsync::ScopeID& scope) const;
  bool Add(const std::map<std::string, notedoc::ScopeNote>& held, const WantedCarriages& wanted,
           const vsync::ScopeID& scope) const;
  void RecordGrantAncestry(const crdt::Doc& manifest, const std::set<std::string>& granted,
                           const vsync::ScopeID& scope);
  void RecordGrantTree(const crdt::Doc& manifest,
                       const std::map<std::string, notedoc::ScopeNote>& held,
                       const std::set<std::string>& granted, const WantedCarriages& wanted,
                       const vsync::ScopeID& scope);

  reconcile::Coordinator& vault_;
  std::atomic<bool> dirty_{false};
  base::Mutex mu_;  // held by a reconciliation
};

}  // namespace tavry::sharing

#endif  // TAVRY_SHARING_SCOPE_FOLDERS_H_
