/*
 * Works out what a limited copy shows and what its user may do. The current key ring says whether
 * the copy is limited and which scopes it holds; the membership documents of the granted scopes
 * then supply the folder trees and this person's member records. From these come the folder paths,
 * the highest role and the read-only state. Two methods push results into the vault, one grafting
 * folders and the other setting the write and comment flags, and both do nothing in a full copy.
 */
#include "sharing/limited_copy.h"

#include <algorithm>
#include <set>

#include "base/crypto.h"
#include "membership/rights/roles.h"
#include "membership/scopes/scope_registry.h"
#include "notedoc/manifest/members.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/files/folder_tree.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "sharing/limited_paths.h"

namespace tavry::sharing {
namespace {

// An empty role, meaning no active membership, ranks with the reading roles. Any string other than
// these three counts as able to write.
bool ReadsOnly(std::string_view role) {
  return role.empty() || role == membership::rights::kReader ||
         role == membership::rights::kCommenter;
}

// A read-only copy lets a commenter comment still.
bool CommentsOpen(const membership::LimitedStanding& standing) {
  return !standing.read_only || standing.role == membership::rights::kCommenter;
}

}  // namespace

std::optional<vsync::VaultID> LimitedCopy::Limited() const {
  const vsync::KeyringPtr ring = vault_.sync().CurrentKeyring();
  // Without a key ring the answer is the same as for a full copy.
  return ring ? ring->LimitedTo() : std::nullopt;
}

bool LimitedCopy::HoldsScope(const vsync::ScopeID& scope) const {
  const vsync::KeyringPtr ring = vault_.sync().CurrentKeyring();
  return ring && ring->Scopes()->scopes.contains(scope);
}

std::vector<vsync::ScopeID> LimitedCopy::GrantedScopes() const {
  const vsync::KeyringPtr ring = vault_.sync().CurrentKeyring();
  if (!ring || !ring->LimitedTo()) return {};
  std::vector<vsync::ScopeID> granted;
  // The map orders the ids by their bytes, which is the order of their hex texts.
  for (const auto& [scope, keys] : ring->Scopes()->scopes) {
    if (scope != ring->vault_id() && !vsync::IsMaster(scope)) granted.push_back(scope);
  }
  return granted;
}

std::vector<LimitedCopy::Granted> LimitedCopy::GrantedManifests() const {
  std::vector<Granted> out;
  for (const vsync::ScopeID& scope : GrantedScopes()) {
    auto manifest = vault_.records().PeekScopeManifest(scope);
    // A scope left out here adds neither folders nor a role, so the copy's role can be lower while
    // a document does not load.
    if (manifest.ok()) out.push_back({scope, *std::move(manifest)});
  }
  return out;
}

reconcile::FolderMap LimitedCopy::LimitedFolders() const {
  // Shared by all the scopes, so equal names are told apart across them: three scopes with a
  // folder "Plans" give "Plans", "Plans (2)" and "Plans (3)".
  std::set<std::string> used;
  reconcile::FolderMap out;
  for (const Granted& granted : GrantedManifests()) {
    const LiveFolders live = LiveTreeFolders(*granted.manifest);
    for (const auto& [hex, folder] : live) {
      std::optional<std::vector<uint8_t>> id = base::FromHex(hex);
      // Tree keys are text from a shared document, so whatever does not decode to a 16-byte id is
      // skipped.
      if (!id || id->size() != 16) continue;
      // A folder shared in two scopes keeps the place the first gave it.
      const std::string key = base::Hex(*id);
      // Tested before a path is derived, so a repeated folder does not take a second name.
      if (out.contains(key)) continue;
      out.emplace(key, reconcile::FolderEntry{FreePath(LimitedPathOf(hex, live), used), 0, 0});
    }
  }
  return out;
}

std::vector<std::string> LimitedCopy::LimitedFolderPaths() const {
  std::vector<std::string> paths;
  for (const auto& [id, entry] : LimitedFolders()) {
    if (!entry.path.empty()) paths.push_back(entry.path);
  }
  // The map is ordered by folder id, which says nothing about the order of the paths.
  std::sort(paths.begin(), paths.end());
  return paths;
}

void LimitedCopy::GraftLimitedFolders() const {
  if (IsLimited()) vault_.folders().GraftFolders(LimitedFolders());
}

std::string LimitedCopy::ActiveRoleIn(const Granted& granted) const {
  const membership::ScopeRegistry* registry = membership::ScopeRegistry::Of(vault_);
  // The member id is asked for per scope; with no registry or no id there, this person has no role
  // in it.
  const std::string self = registry == nullptr ? "" : registry->ScopeMemberID(granted.scope);
  if (self.empty()) return "";
  const notedoc::MemberMap members = notedoc::Members(*granted.manifest);
  auto it = members.find(self);
  // A member removed from the scope holds no role in it, whatever the record still says.
  return it == members.end() || !it->second.Active() ? "" : it->second.role;
}

std::string LimitedCopy::LimitedRole() const {
  std::string kept;
  for (const Granted& granted : GrantedManifests()) {
    std::string role = ActiveRoleIn(granted);
    // Only a strictly higher rank replaces the role kept, so "reader" and "writer" give "writer"
    // in either order.
    if (membership::rights::Rank(role) > membership::rights::Rank(kept)) kept = std::move(role);
  }
  return kept;
}

membership::LimitedStanding LimitedCopy::Standing() const {
  if (!IsLimited()) return {};
  std::string role = LimitedRole();
  // Worked out before the return moves `role` away; braces evaluate left to right, so testing it
  // there would read a moved-from string.
  const bool read_only = ReadsOnly(role);
  return {std::move(role), read_only};
}

bool LimitedCopy::MayComment() const { return CommentsOpen(Standing()); }

void LimitedCopy::RefreshReadOnly() const {
  if (!IsLimited()) return;
  // Both flags come from one reading, so they cannot reflect two different roles.
  const membership::LimitedStanding standing = Standing();
  vault_.edits().SetCopyReadOnly(standing.read_only, CommentsOpen(standing));
}

bool LimitedCopy::DailyNotesFolderHeld(std::string_view path) const {
  if (!IsLimited()) return true;
  if (path.empty()) return false;
  for (const Granted& granted : GrantedManifests()) {
    const LiveFolders live = LiveTreeFolders(*granted.manifest);
    for (const auto& [hex, folder] : live) {
      // The path alone is not enough: "Child" under a retired "Gone" still derives the path
      // "Child", but its chain is broken, so it does not count.
      if (LimitedPathOf(hex, live) == path && ChainIsLive(hex, live)) return true;
    }
  }
  return false;
}

base::Result<std::optional<vsync::ScopeID>> LimitedCopy::ClaimingScope(
    const std::string& folder) const {
  for (const Granted& granted : GrantedManifests()) {
    if (!LiveTreeFolders(*granted.manifest).contains(folder)) continue;
    // The first scope holding the folder decides. If this person only reads there, the note is
    // refused even when a later scope with the same folder would let them write.
    if (ReadsOnly(ActiveRoleIn(granted))) return ErrMayNotCreateHere;
    return std::optional<vsync::ScopeID>(granted.scope);
  }
  // Success with no scope differs from a refusal: the folder is not shared, so the note belongs to
  // no granted scope.
  return std::optional<vsync::ScopeID>();
}

}  // namespace tavry::sharing
