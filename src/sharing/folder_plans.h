// Applying the folder plan to one folder: the folder gets a scope of its own, beneath the vault
// master for "narrow" (so only the people the rules let read it hold its key) or beneath the
// folder's parent scope for "share". The scope is found again or founded, the folder's readers
// are admitted with their devices and the current scope key, people who no longer belong are
// removed, a new scope is granted the folder, and for "narrow" the folder's notes (those of its
// subfolders that no narrower scope owns included) move into the scope, so that from then on
// their changes are sealed with its key.
//
//   FolderPlans plans(vault);
//   TAVRY_ASSIGN_OR_RETURN(rights::FolderAction done, plans.ApplyFolderPlan("hr"));
//
// Thread safety: any thread; every write is an edit through the registry's one door.
#ifndef TAVRY_SHARING_FOLDER_PLANS_H_
#define TAVRY_SHARING_FOLDER_PLANS_H_

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/secret.h"
#include "membership/rights/folder_plan.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {
class Coordinator;
}

namespace tavry::sharing {

inline constexpr char kNothingToApply[] =
    "{} already says what its rules say; there is nothing to apply";
inline constexpr char kNarrowNeedsOwner[] =
    "a folder readable by fewer people than the vault is made on an owner's device, which this is "
    "not";
inline constexpr char kNoScopeToHangUnder[] = "the plan names no scope to hang this folder under";

class FolderPlans {
 public:
  // REQUIRES: `vault` has the person, the home rights, the scope registry, the shared scopes and
  // the scope folders attached, and outlives this value.
  explicit FolderPlans(reconcile::Coordinator& vault) : vault_(vault) {}

  // Applies the plan's action for the folder at `path`; the action with `under` set to the
  // folder's scope. Errors in order: no signing key, the plan's, kNoSuchFolder, the manage
  // refusal of folder rules, kNothingToApply, ParentScopeFor's, the founding's, "admitting this
  // folder's readers to its new scope: %w", the removals', the move's, the grant's. What earlier
  // steps wrote stays.
  base::Result<membership::rights::FolderAction> ApplyFolderPlan(std::string_view path) const;
  // The vault master for "narrow" (kNarrowNeedsOwner without it), else `under` parsed
  // (kNoScopeToHangUnder) or the home.
  base::Result<vsync::ScopeID> ParentScopeFor(const membership::rights::FolderAction& a) const;
  // The held scope, other than the home, that this person founded, that grants the folder and
  // names `parent` as its parent; the smallest id when several do.
  std::optional<vsync::ScopeID> OwnScopeCarrying(const std::string& folder_hex,
                                                 const vsync::ScopeID& parent) const;
  // Carries the people's one current home record each (certified; none or several: passed over),
  // with the role `roles` names for the person, and their devices, into the scope; then offers
  // the scope's current key.
  base::Result<void> AdmitKnownPeople(const std::vector<std::string>& persons,
                                      const std::map<std::string, std::string>& roles,
                                      const vsync::ScopeID& scope) const;
  // Gives the scope's members the roles the audience names and removes those it does not list;
  // members through a link, of another vault's origin and this person are left alone.
  base::Result<void> ReconcileScopeToAudience(
      const vsync::ScopeID& scope, const membership::rights::FolderAudience& audience) const;
  // Seals the scope's current key to every certified member's verified devices (the member's
  // own box key where none verifies) in one signed offer; nothing without a recipient.
  base::Result<void> OfferScopeKeyTo(const vsync::ScopeID& scope) const;
  // Moves the folder's notes into the scope (keys, reason "direct", owner tag, folder); the
  // number moved. Notes that keep another owner give "%d note(s) in this folder already belong
  // to another scope and did not move (%v); the folder is not confidential until they do".
  base::Result<int> MoveFolderNotesInto(const std::string& folder_hex,
                                        const vsync::ScopeID& scope) const;
  // The notes directly in the folder and those of its subfolders that no scope owning a folder
  // below it holds; no order.
  std::vector<vsync::NoteID> NotesInFolder(const std::string& folder_hex,
                                           const vsync::ScopeID& scope) const;
  // The scope's key at its current generation.
  std::optional<base::Key32> CurrentScopeKey(const vsync::ScopeID& scope) const;

 private:
  reconcile::Coordinator& vault_;
};

}  // namespace tavry::sharing

#endif  // TAVRY_SHARING_FOLDER_PLANS_H_
