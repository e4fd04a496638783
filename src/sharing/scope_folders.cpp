/*
 * Keeps the notes a scope carries in step with the signed folder grants in that scope's document.
 * Sharing and unsharing write a signed grant or withdrawal and then run a reconciliation; a note's
 * changed path only raises dirty_, which a later settle turns into a pass. For each scope a pass
 * finds the grants that stand, derives the wanted notes and reasons from them, withdraws, adds,
 * and last records ancestry and tree. These steps compare against one copy of the document, so it
 * is read again after a step that may have changed it. mu_ keeps full passes from overlapping.
 */
#include "sharing/scope_folders.h"

#include <algorithm>
#include <memory>

#include "base/clock.h"
#include "base/crypto.h"
#include "base/log.h"
#include "identity/person_in_vault.h"
#include "membership/rights/bindings.h"
#include "membership/rights/chain.h"
#include "membership/scopes/scope_ids.h"
#include "membership/scopes/scope_registry.h"
#include "membership/vault/folder_permissions.h"
#include "membership/vault/home_rights.h"
#include "notedoc/manifest/folder_tree.h"
#include "notedoc/manifest/header.h"
#include "notedoc/manifest/scope_links.h"
#include "notedoc/manifest/scope_note_writers.h"
#include "notedoc/manifest/scope_notes.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/files/folder_tree.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/coordinator/sync/sync_rounds.h"
#include "reconcile/folders/folder_state.h"
#include "sharing/creation_claim.h"
#include "sharing/folder_plans.h"
#include "sharing/limited_copy.h"
#include "sharing/member_inheritance.h"
#include "sharing/note_sharing.h"
#include "sharing/note_unsharing.h"
#include "vsync/ids/note_ids.h"

namespace tavry::sharing {
namespace {

using membership::rights::Bytes;
using membership::rights::RuleTable;

// Wanted puts this before a folder id to form a reason and Withdraw strips it to get the id back,
// so both must use the same prefix. Withdraw leaves reasons without it alone.
constexpr std::string_view kFolderReason = "folder:";

// "hr/2024/" gives "2024". The loop stops at one character so that "/" and "//" both end as "/"
// rather than as an empty string.
std::string LastElement(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) return ".";
  if (path == "/") return "/";
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The ids of the registered folders above the folder, outermost first; none when the folder or
// one above it is not registered and live.
std::optional<notedoc::FolderChain> AncestryOf(const reconcile::FolderMap& registry,
                                               const std::string& hex) {
  membership::rights::Chain chain = membership::rights::FolderChain(registry, {}, hex);
  if (chain.broken || chain.steps.empty()) return std::nullopt;
  notedoc::FolderChain out;
  // The last step is the folder itself and is left out: for hr/2024 the result is the id of hr
  // alone. A top-level folder yields an empty chain, which is a valid answer and differs from
  // nullopt.
  for (size_t i = 0; i + 1 < chain.steps.size(); ++i) out.push_back(chain.steps[i].hex);
  return out;
}

// The granter's key when `by` is a counting (active, certified) home member.
const Bytes* CountingKey(const RuleTable& table, const std::string& by) {
  // The key returned points into `table`, so the caller has to keep the table alive for as long as
  // it uses the key.
  const membership::rights::Member* m = by.empty() ? nullptr : table.Counting(by);
  return m == nullptr ? nullptr : &m->sign_pub;
}

// Whether the grant is withdrawn by a signature of a counting home member.
bool WithdrawalStands(const RuleTable& table, const std::string& scope_hex,
                      const std::string& folder, const notedoc::FolderGrant& g) {
  if (g.Live()) return false;
  // The key looked up is that of the member who withdrew, who need not be the one who granted.
  const Bytes* key = CountingKey(table, g.removed_by);
  // added_at is part of what is verified, so a withdrawal speaks for one particular grant of the
  // folder and not for a later one made at another time.
  return key != nullptr &&
         membership::rights::VerifyRetirement(
             scope_hex, membership::rights::kFoldersMap, folder, g.added_at,
             membership::rights::Retirement{g.removed_at, g.removed_by, g.removal_sig}, *key);
}

}  // namespace

// Three things must hold: this person has a current identity, the scope's parent is the vault
// master, and the founder key in the document equals this person's signing key for this very
// scope.
bool ScopeFolders::NarrowedByMe(const crdt::Doc& manifest, const vsync::ScopeID& scope) const {
  identity::PersonInVault* person = identity::PersonInVault::Of(vault_);
  if (person == nullptr || person->Current() == nullptr) return false;
  if (notedoc::ScopeParent(manifest) != membership::HexScope(vsync::kMasterScope)) return false;
  const std::vector<uint8_t> founder = notedoc::Founder(manifest);
  const std::array<uint8_t, 32> mine = person->IdentityIn(scope).sign_pub;
  // The four-iterator form compares lengths too, so an empty or short founder key gives false
  // instead of matching on a prefix.
  return std::equal(founder.begin(), founder.end(), mine.begin(), mine.end());
}

ScopeFolders& ScopeFolders::AttachTo(reconcile::Coordinator& vault, reconcile::VaultSeams& seams) {
  ScopeFolders& part = vault.Attach(std::make_unique<ScopeFolders>(vault));
  // The hooks hold the part and the vault by reference, so both must outlive every call made
  // through the seams.
  seams.paths_moved = [&part] { part.NoteMoved(); };
  // On a task of its own: the intake and the checkpoint may hold what a reconciliation's edits
  // wait for.
  seams.settle_point = [&part, &vault] {
    // The check here only spares a needless task; SettleScopeFolders reads the mark again when the
    // task runs, as another pass may have cleared it by then.
    if (part.Dirty()) vault.Background([&part] { part.SettleScopeFolders(); });
  };
  seams.creating = [&vault](const vsync::NoteID& note, const std::string& folder) {
    return CreationClaim(vault).ClaimForScope(note, folder);
  };
  // In a limited copy the folders shared with this person decide their role, everywhere.
  if (membership::HomeRights* rights = membership::HomeRights::Of(vault)) {
    rights->SetLimitedStanding([&vault] { return LimitedCopy(vault).Standing(); });
  }
  return part;
}

ScopeFolders* ScopeFolders::Of(reconcile::Coordinator& vault) { return vault.Find<ScopeFolders>(); }

base::Result<std::string> ScopeFolders::LiveFolder(std::string_view path) const {
  // Takes off one trailing slash, so "hr/2024/" finds the same folder as "hr/2024", and leaves a
  // lone "/" as it is.
  if (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  std::string id = vault_.folders().FolderIDAt(path);
  if (id.empty()) return base::Error::New(kNoSuchFolder);
  return id;
}

// EditGrant uses the home rights and the identity without testing them for null, relying on this
// check having passed first.
base::Result<void> ScopeFolders::MayGrant(std::string_view path) const {
  membership::HomeRights* home = membership::HomeRights::Of(vault_);
  if (home == nullptr || home->Identity() == nullptr) {
    return base::Error::New(std::string(membership::kNoSigningKey));
  }
  membership::VaultPermissions permissions(vault_, *home, home->Identity());
  TAVRY_ASSIGN_OR_RETURN(auto table, permissions.HomeTable());
  TAVRY_RETURN_IF_ERROR(permissions.MaySetRulesOn(*table, path));
  return base::Ok();
}

// The ids are copied into the signer, and only `self` is held by reference.
notedoc::GrantSigner FolderGrantSigner(const membership::VaultIdentity& self,
                                       const std::string& scope_hex, const std::string& folder) {
  return [&self, scope_hex, folder](int64_t added_at, int64_t removed_at) {
    const std::string by = self.user.id.Hex();
    // A removed_at of 0 selects the grant message, any other value the withdrawal message. The
    // Retirement goes in with an empty signature, since that is what is being made. StandingGrants
    // and WithdrawalStands verify against the same fields, so a change on one side alone would
    // make stored signatures fail.
    const Bytes message =
        removed_at == 0 ? membership::rights::FolderGrantBinding(scope_hex, folder, added_at, by)
                        : membership::rights::RetirementBinding(
                              scope_hex, membership::rights::kFoldersMap, folder, added_at,
                              membership::rights::Retirement{removed_at, by, {}});
    return notedoc::GrantSignature{
        by, membership::rights::SignBinding(self.user.sign_priv.span(), message)};
  };
}

base::Result<void> ScopeFolders::EditGrant(std::string_view path, const vsync::ScopeID& scope,
                                           bool grant) {
  // The grant is keyed by the folder's id, not its path, so it stays with the folder when that is
  // renamed or moved.
  TAVRY_ASSIGN_OR_RETURN(const std::string folder, LiveFolder(path));
  TAVRY_RETURN_IF_ERROR(MayGrant(path));
  const auto self = membership::HomeRights::Of(vault_)->Identity();
  // The signer refers to *self, and the edit below refers to the signer, so both locals have to
  // last until EditScope has returned.
  const notedoc::GrantSigner sign = FolderGrantSigner(*self, membership::HexScope(scope), folder);
  return membership::ScopeRegistry::Of(vault_)->EditScope(scope, [&](crdt::Doc& doc) {
    const int64_t now = base::NowUnixMillis();
    return grant ? notedoc::AddScopeFolder(doc, folder, now, sign)
                 : notedoc::RemoveScopeFolder(doc, folder, now, sign);
  });
}

// The grant is in the document when this returns, but the notes are not necessarily carried yet. A
// failed edit returns before anything is marked or scheduled.
base::Result<void> ScopeFolders::ShareFolder(std::string_view path, const vsync::ScopeID& scope) {
  TAVRY_RETURN_IF_ERROR(EditGrant(path, scope, true));
  // Marked before the task is queued, so a settle that comes first can do the work. Whichever pass
  // starts first clears the mark.
  dirty_.store(true);
  vault_.Background([this] {
    // Reconciling comes before syncing so that the round can include the carriages just written.
    ReconcileScopeFolders();
    (void)vault_.sync().rounds().SyncAllFor("a shared folder", false);
  });
  return base::Ok();
}

// Unlike ShareFolder, this runs the pass on the calling thread, so the withdrawal of the notes has
// been attempted by the time it returns. The pass takes mu_, so the caller must not hold it.
base::Result<void> ScopeFolders::UnshareFolder(std::string_view path, const vsync::ScopeID& scope) {
  TAVRY_RETURN_IF_ERROR(EditGrant(path, scope, false));
  ReconcileScopeFolders();
  return base::Ok();
}

void ScopeFolders::SettleScopeFolders() {
  bool marked = false;
  {
    // A running pass clears the mark at its start, so reading the mark without the lock could
    // report the scopes settled while that pass is still at work. The lock is let go before
    // ReconcileScopeFolders, which takes it itself.
    base::MutexLock guard(mu_);
    marked = dirty_.load();
  }
  if (marked) ReconcileScopeFolders();
}

void ScopeFolders::ReconcileScopeFolders() {
  base::MutexLock guard(mu_);
  // Cleared before the work, not after it: a note moved during the pass raises the mark again and
  // gets a pass of its own, where clearing at the end would lose that move.
  dirty_.store(false);
  const vsync::KeyringPtr ring = vault_.sync().CurrentKeyring();
  if (!ring) return;
  // Holding the shared pointer keeps this set of scopes alive for the whole loop.
  const std::shared_ptr<const vsync::ScopeSet> set = ring->Scopes();
  for (const auto& [scope, keys] : set->scopes) {
    // A scope that fails is logged and passed over, so it does not hold up the others.
    if (auto done = ReconcileScopeFoldersIn(scope); !done.ok()) {
      base::Logf("[scopes] reconciling folder shares for scope {}: {}", base::Hex(scope),
                 done.error().Text());
    }
  }
  MemberInheritance(vault_).InheritIntoChildren(0, vault_.VaultId());
}

std::set<std::string> ScopeFolders::StandingGrants(const crdt::Doc& manifest,
                                                   const vsync::ScopeID& scope) {
  std::set<std::string> out;
  membership::HomeRights* home = membership::HomeRights::Of(vault_);
  if (home == nullptr) return out;
  const std::shared_ptr<const RuleTable> table = home->HomeRules();
  if (table == nullptr) return out;
  const reconcile::FolderMap registry = vault_.folders().FolderSnapshot();
  const std::string scope_hex = membership::HexScope(scope);
  for (const auto& [folder, g] : notedoc::ScopeFolders(manifest)) {
    // A withdrawal that does not verify is ignored, and the grant is then judged below as if it
    // were still live. Otherwise anyone able to write to the document could end a grant by marking
    // it removed.
    if (!g.Live() && WithdrawalStands(*table, scope_hex, folder, g)) continue;
    const Bytes* key = CountingKey(*table, g.by);
    if (key == nullptr ||
        !membership::rights::VerifyFolderGrant(scope_hex, folder, g.added_at, g.by, g.sig, *key)) {
      continue;
    }
    auto entry = registry.find(folder);
    if (entry == registry.end() || !reconcile::IsLive(entry->second)) continue;
    // The role is looked up at the path the folder has now. A granter who no longer manages it
    // there loses the grant at the next pass, with no edit to the grant itself.
    if (membership::ManagingRole(*table, registry, entry->second.path, {g.by}).empty()) continue;
    out.insert(folder);
  }
  return out;
}

// The order of the steps matters: moving notes changes who owns them, which Wanted depends on, and
// the recording steps need the note records that Add has written.
base::Result<void> ScopeFolders::ReconcileScopeFoldersIn(const vsync::ScopeID& scope) {
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<const crdt::Doc> manifest,
                         vault_.records().PeekScopeManifest(scope));
  const std::set<std::string> granted = StandingGrants(*manifest, scope);
  if (NarrowedByMe(*manifest, scope)) {
    // Notes moved into a narrowed folder since the last pass (those created there are claimed
    // at creation) belong to its scope; moved before they are carried, so they take its owner
    // tag rather than the home's.
    for (const std::string& folder : granted) {
      if (auto moved = FolderPlans(vault_).MoveFolderNotesInto(folder, scope); !moved.ok()) {
        base::Logf("[scopes] moving the notes of folder {} into scope {}: {}", folder,
                   base::Hex(scope), moved.error().Text());
      } else if (*moved > 0) {
        // The move wrote to the scope, so the copy read before it would lack the moved notes when
        // `held` is built.
        TAVRY_ASSIGN_OR_RETURN(manifest, vault_.records().PeekScopeManifest(scope));
      }
    }
  }
  const WantedCarriages wanted = Wanted(granted, scope);
  std::map<std::string, notedoc::ScopeNote> held = notedoc::ScopeNotes(*manifest);
  const bool withdrew = Withdraw(held, granted, wanted, scope);
  // Add stands on the left so that it runs whatever Withdraw returned. With the operands swapped,
  // a pass that withdrew something would skip its additions.
  if (Add(held, wanted, scope) || withdrew) {
    TAVRY_ASSIGN_OR_RETURN(manifest, vault_.records().PeekScopeManifest(scope));
    held = notedoc::ScopeNotes(*manifest);
  }
  RecordGrantAncestry(*manifest, granted, scope);
  RecordGrantTree(*manifest, held, granted, wanted, scope);
  return base::Ok();
}

WantedCarriages ScopeFolders::Wanted(const std::set<std::string>& granted,
                                     const vsync::ScopeID& scope) const {
  WantedCarriages wanted;
  const vsync::KeyringPtr ring = vault_.sync().CurrentKeyring();
  for (const std::string& folder : granted) {
    std::optional<std::string> path = FolderPath(folder);
    if (!path) continue;
    const std::string reason = std::string(kFolderReason) + folder;
    for (const vsync::NoteID& note : NotesUnder(*path)) {
      // The entry is made even when no reason follows. A note the scope owns thus stays in the
      // result with an empty set, and RecordGrantTree still records its folder.
      std::set<std::string>& reasons = wanted[note];
      // Without a keyring ownership cannot be told, so the note gets the reason. With both hr and
      // hr/2024 granted, a note in hr/2024 collects two reasons, one for each grant.
      if (!ring || ring->ScopeOf(note) != scope) reasons.insert(reason);
    }
  }
  return wanted;
}

bool ScopeFolders::Withdraw(const std::map<std::string, notedoc::ScopeNote>& held,
                            const std::set<std::string>& granted, const WantedCarriages& wanted,
                            const vsync::ScopeID& scope) const {
  bool any = false;
  // `held` was taken from the document beforehand, so the edits made in this loop do not disturb
  // the iteration.
  for (const auto& [hex, record] : held) {
    const std::optional<vsync::NoteID> note = vsync::ParseNoteIDHex(hex);
    if (!note) continue;
    for (const std::string& reason : record.Reasons()) {
      if (!reason.starts_with(kFolderReason)) continue;
      const std::string folder = reason.substr(kFolderReason.size());
      auto want = wanted.find(*note);
      // A reason stays only if its folder's grant stands and the note is wanted for that same
      // reason. A note the scope has come to own has an empty set here, so its folder reasons are
      // withdrawn.
      if (granted.contains(folder) && want != wanted.end() && want->second.contains(reason)) {
        continue;
      }
      // Deleted folders are still known, so their reasons go. A folder id this vault has never
      // registered says nothing about whether its grant holds, so such a reason is left in place.
      if (!KnowsFolder(folder)) continue;
      any = true;
      if (auto out = NoteUnsharing(vault_).UnshareNoteVia(reason, *note, scope); !out.ok()) {
        base::Logf("[scopes] withdrawing note {} from scope {}: {}", hex, base::Hex(scope),
                   out.error().Text());
      }
    }
  }
  return any;
}

bool ScopeFolders::Add(const std::map<std::string, notedoc::ScopeNote>& held,
                       const WantedCarriages& wanted, const vsync::ScopeID& scope) const {
  const NoteSharing sharing(vault_);
  std::vector<ScopeNoteWrite> writes;
  for (const auto& [note, reasons] : wanted) {
    auto record = held.find(base::Hex(note));
    for (const std::string& reason : reasons) {
      // Skipping reasons that are already live is what lets a repeated pass end with no writes and
      // leave the document unchanged.
      if (record != held.end() && record->second.LiveVia(reason)) continue;
      auto write = sharing.PrepareShare(reason, note, scope);
      if (!write.ok()) {
        base::Logf("[scopes] sharing note {} into scope {}: {}", base::Hex(note), base::Hex(scope),
                   write.error().Text());
        // One note that cannot be prepared is left out, and the rest are still shared.
        continue;
      }
      writes.push_back(std::move(*write));
    }
  }
  if (writes.empty()) return false;
  // All writes go in one call. If it fails nothing is settled, and a later pass finds the same
  // reasons missing and tries again.
  if (auto written = sharing.WriteShares(writes, scope); !written.ok()) {
    base::Logf("[scopes] recording {} note(s) in scope {}: {}", writes.size(), base::Hex(scope),
               written.error().Text());
    return false;
  }
  std::vector<vsync::NoteID> notes;
  // There is one write per reason, so a note newly wanted for two folders appears twice in this
  // list.
  for (const ScopeNoteWrite& w : writes) notes.push_back(w.note);
  sharing.SettleShared(notes, scope);
  return true;
}

void ScopeFolders::RecordGrantAncestry(const crdt::Doc& manifest,
                                       const std::set<std::string>& granted,
                                       const vsync::ScopeID& scope) {
  const reconcile::FolderMap registry = vault_.folders().FolderSnapshot();
  const std::map<std::string, notedoc::FolderChain> recorded = notedoc::FolderAncestry(manifest);
  std::map<std::string, notedoc::FolderChain> found;
  for (const std::string& folder : granted) {
    std::optional<notedoc::FolderChain> chain = AncestryOf(registry, folder);
    if (!chain) continue;
    auto kept = recorded.find(folder);
    // An empty chain recorded for a top-level folder counts as recorded; only a missing or
    // different chain is written.
    if (kept != recorded.end() && kept->second == *chain) continue;  // as recorded
    found.emplace(folder, std::move(*chain));
  }
  if (found.empty()) return;
  auto edited = membership::ScopeRegistry::Of(vault_)->EditScope(
      scope, [&](crdt::Doc& doc) -> base::Result<bool> {
        bool changed = false;
        const int64_t now = base::NowUnixMillis();
        for (const auto& [folder, chain] : found) {
          TAVRY_ASSIGN_OR_RETURN(bool wrote, notedoc::SetFolderAncestry(doc, folder, chain, now));
          changed = changed || wrote;
        }
        // Tells EditScope whether the document changed. An error from the loop leaves only this
        // lambda and is logged below.
        return changed;
      });
  if (!edited.ok()) {
    base::Logf("[scopes] recording folder ancestry in scope {}: {}", base::Hex(scope),
               edited.error().Text());
  }
}

void ScopeFolders::RecordGrantTree(const crdt::Doc& manifest,
                                   const std::map<std::string, notedoc::ScopeNote>& held,
                                   const std::set<std::string>& granted,
                                   const WantedCarriages& wanted, const vsync::ScopeID& scope) {
  const reconcile::FolderMap registry = vault_.folders().FolderSnapshot();
  std::map<std::string, notedoc::TreeFolder> tree;
  for (const std::string& folder : granted) {
    std::optional<std::string> top = FolderPath(folder);
    if (!top) continue;
    for (const auto& [hex, entry] : registry) {
      // The granted folder itself is included. When grants nest, as with hr and hr/2024, the inner
      // folder is met twice and gets the same entry, because its chain does not depend on which
      // grant led to it.
      if (!reconcile::IsLive(entry) || !reconcile::IsAtOrUnder(entry.path, *top)) continue;
      std::optional<notedoc::FolderChain> chain = AncestryOf(registry, hex);
      if (!chain) continue;
      tree[hex] = notedoc::TreeFolder{LastElement(entry.path), std::move(*chain), true};
    }
  }
  // Taken before the unchanged folders are erased from `tree`. Comparing with the trimmed map
  // instead would retire every folder whose recorded entry is already right.
  std::set<std::string> in_tree;
  for (const auto& [hex, f] : tree) in_tree.insert(hex);
  // Only what the recorded shape does not say already is written.
  const std::map<std::string, notedoc::TreeFolder> recorded = notedoc::ScopeTree(manifest);
  std::erase_if(tree, [&](const auto& kv) {
    auto kept = recorded.find(kv.first);
    return kept != recorded.end() && kept->second == kv.second;
  });
  std::vector<std::string> retired;
  for (const auto& [hex, f] : recorded) {
    // A folder moved out from under the grants or deleted is retired. One that this vault has
    // never registered is left as recorded.
    if (f.live && !in_tree.contains(hex) && KnowsFolder(hex)) {
      retired.push_back(hex);
    }
  }
  std::map<std::string, std::string> note_folders;
  for (const auto& [note, reasons] : wanted) {
    auto record = held.find(base::Hex(note));
    // A note without a record, for instance because sharing it failed, has no place to hold a
    // folder.
    if (record == held.end()) continue;
    std::optional<std::string> path = vault_.notes().NotePath(note);
    if (!path) continue;
    const std::string dir = reconcile::ParentDir(*path);
    // A note at the vault root is recorded with an empty folder id.
    std::string folder = dir.empty() ? "" : vault_.folders().FolderIDAt(dir);
    if (folder != record->second.folder) note_folders[record->first] = std::move(folder);
  }
  // Returning here avoids opening an edit when the shape is already recorded.
  if (tree.empty() && retired.empty() && note_folders.empty()) return;
  auto edited = membership::ScopeRegistry::Of(vault_)->EditScope(
      scope, [&](crdt::Doc& doc) -> base::Result<bool> {
        bool changed = false;
        const int64_t now = base::NowUnixMillis();
        for (const auto& [hex, f] : tree) {
          TAVRY_ASSIGN_OR_RETURN(bool wrote,
                                 notedoc::SetTreeFolder(doc, hex, f.name, f.chain, now));
          changed = changed || wrote;
        }
        for (const std::string& hex : retired) {
          TAVRY_ASSIGN_OR_RETURN(bool wrote, notedoc::RetireTreeFolder(doc, hex, now));
          changed = changed || wrote;
        }
        TAVRY_ASSIGN_OR_RETURN(bool placed, notedoc::SetScopeNoteFolders(doc, note_folders, now));
        return changed || placed;
      });
  if (!edited.ok()) {
    base::Logf("[scopes] recording the folder tree in scope {}: {}", base::Hex(scope),
               edited.error().Text());
  }
}

bool ScopeFolders::KnowsFolder(std::string_view id) const {
  if (!reconcile::IsFolderID(id)) return false;
  return vault_.folders().FolderSnapshot().contains(std::string(id));
}

// A deleted folder gives nullopt here while KnowsFolder still answers true. Wanted relies on the
// first to drop its notes, Withdraw on the second to take back their reasons.
std::optional<std::string> ScopeFolders::FolderPath(std::string_view id) const {
  const reconcile::FolderMap registry = vault_.folders().FolderSnapshot();
  auto it = registry.find(std::string(id));
  if (it == registry.end() || !reconcile::IsLive(it->second)) return std::nullopt;
  return it->second.path;
}

std::vector<vsync::NoteID> ScopeFolders::NotesUnder(std::string_view path) const {
  if (path.ends_with('/')) path.remove_suffix(1);
  // The slash keeps siblings with the same first letters out: "hr/" matches hr/a.md and
  // hr/2024/b.md but not hrx/c.md.
  const std::string prefix = std::string(path) + "/";
  std::vector<vsync::NoteID> out;
  for (const vault::NoteEntry& e : *vault_.notes().NoteList()) {
    if (!e.rel_path.starts_with(prefix)) continue;
    if (std::optional<vsync::NoteID> note = vsync::ParseNoteIDHex(e.id)) out.push_back(*note);
  }
  return out;
}

}  // namespace tavry::sharing
