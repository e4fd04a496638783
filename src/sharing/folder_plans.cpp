/*
 * Carries out one folder's entry in the permission plan: a scope is found or founded, the allowed
 * people and their devices are copied from the home into its document, and its current key is
 * sealed for them. On a scope that already existed, roles are then corrected and people removed;
 * narrowing also moves the folder's notes. ApplyFolderPlan drives this sequence and the other
 * methods are its steps, sharing no state but the vault, so a later step reads what an earlier one
 * wrote. No transaction spans the steps: the first error ends the run.
 */
#include "sharing/folder_plans.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <set>

#include "base/clock.h"
#include "base/crypto.h"
#include "base/log.h"
#include "base/role.h"
#include "identity/person_in_vault.h"
#include "membership/manifest_read.h"
#include "membership/rights/member_chain.h"
#include "membership/rights/person_keys.h"
#include "membership/scopes/scope_ids.h"
#include "membership/scopes/scope_registry.h"
#include "membership/vault/folder_permissions.h"
#include "membership/vault/home_rights.h"
#include "notedoc/manifest/header.h"
#include "notedoc/manifest/note_keys.h"
#include "notedoc/manifest/put_scope_notes.h"
#include "notedoc/manifest/scope_links.h"
#include "notedoc/manifest/scope_note_writers.h"
#include "notedoc/manifest/scope_notes.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/files/folder_tree.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/folders/folder_state.h"
#include "sharing/member_inheritance.h"
#include "sharing/note_sharing.h"
#include "sharing/rotation_address.h"
#include "sharing/scope_folders.h"
#include "sharing/scope_founding.h"
#include "sharing/scope_members.h"
#include "sharing/scope_removal.h"
#include "vsync/keys/key_wraps.h"

namespace tavry::sharing {
namespace {

using membership::rights::FolderAction;
using membership::rights::FolderAudience;

base::Error NoSigningKey() { return base::Error::New(std::string(membership::kNoSigningKey)); }

// For "work/hr" the last slash is at index 4 and the result is "hr"; a path without a slash comes
// back whole.
std::string LastElementOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The last entry of `list` whose folder is `hex`.
template <typename T>
const T* LastFor(const std::vector<T>& list, const std::string& hex) {
  // Walking backwards lets a later entry for the same folder win over an earlier one. The result
  // points into the list, so it is good only while the list lives unchanged.
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    if (it->folder == hex) return &*it;
  }
  return nullptr;
}

// Readers and roles are parallel lists, and pairing stops at the shorter one. A reader without a
// matching role gets no entry here, and AdmitKnownPeople then keeps the role of the home record.
std::map<std::string, std::string> RolesOf(const FolderAudience& a) {
  std::map<std::string, std::string> out;
  for (size_t i = 0; i < a.readers.size() && i < a.roles.size(); ++i) {
    out[a.readers[i]] = a.roles[i];
  }
  return out;
}

}  // namespace

// The plan, the folder and the right to manage it are all checked before the first write, so a
// refused caller leaves no new scope behind. Keep new checks above the call that founds the scope.
base::Result<FolderAction> FolderPlans::ApplyFolderPlan(std::string_view path) const {
  membership::HomeRights* home = membership::HomeRights::Of(vault_);
  if (home == nullptr || home->Identity() == nullptr) return NoSigningKey();
  membership::VaultPermissions permissions(vault_, *home, home->Identity());
  TAVRY_ASSIGN_OR_RETURN(const membership::rights::FolderPlan plan,
                         permissions.FolderPermissions());
  const std::string folder = vault_.folders().FolderIDAt(path);
  if (folder.empty()) return base::Error::New(kNoSuchFolder);
  TAVRY_ASSIGN_OR_RETURN(auto table, permissions.HomeTable());
  TAVRY_RETURN_IF_ERROR(permissions.MaySetRulesOn(*table, path));
  const FolderAction* found = LastFor(plan.actions, folder);
  if (found == nullptr) return base::Error::New(fmt::format(fmt::runtime(kNothingToApply), path));
  FolderAction action = *found;
  const FolderAudience* listed = LastFor(plan.folders, folder);
  // A folder the plan lists no audience for gets an empty one: nobody is admitted, and on an
  // existing scope ReconcileScopeToAudience removes the members it governs.
  const FolderAudience audience = listed == nullptr ? FolderAudience{} : *listed;

  TAVRY_ASSIGN_OR_RETURN(const vsync::ScopeID parent, ParentScopeFor(action));
  std::optional<vsync::ScopeID> scope = OwnScopeCarrying(folder, parent);
  const bool existed = scope.has_value();
  if (!existed) {
    TAVRY_ASSIGN_OR_RETURN(scope,
                           ScopeFounding(vault_).CreateScopeUnder(LastElementOf(path), parent));
  }
  // People are admitted and offered the key before any note moves, so the offer is already in the
  // document when notes start to depend on the scope's key.
  if (auto admitted = AdmitKnownPeople(audience.readers, RolesOf(audience), *scope);
      !admitted.ok()) {
    return base::Error::New(fmt::format("admitting this folder's readers to its new scope: {}",
                                        admitted.error().Text()));
  }
  // A scope founded in this call holds only its founder and the people just admitted, so there is
  // nobody to prune. On an older scope, admission only adds people; removal happens here.
  if (existed) TAVRY_RETURN_IF_ERROR(ReconcileScopeToAudience(*scope, audience));
  // Only narrowing changes which scope owns the notes. It runs on each application, so notes that
  // came into the folder since the last one are picked up.
  if (action.kind == membership::rights::kNarrow) {
    TAVRY_ASSIGN_OR_RETURN(const int moved, MoveFolderNotesInto(folder, *scope));
    base::Logf("[scopes] {}: {} note(s) now belong to scope {}", path, moved, base::Hex(*scope));
  }
  // This grant is what OwnScopeCarrying looks for on the next run; a scope that it found has the
  // grant already.
  if (!existed) TAVRY_RETURN_IF_ERROR(ScopeFolders::Of(vault_)->ShareFolder(path, *scope));
  home->MembershipChanged();
  // The plan's own value was used up by ParentScopeFor; the caller gets the folder's scope in its
  // place.
  action.under = membership::HexScope(*scope);
  return action;
}

// For "narrow" the action's `under` is ignored, even when set. For other kinds an empty `under`
// means the home, while text that does not parse is an error and does not fall back to the home,
// which would hang the folder in a place the plan did not name.
base::Result<vsync::ScopeID> FolderPlans::ParentScopeFor(const FolderAction& a) const {
  if (a.kind == membership::rights::kNarrow) {
    const vsync::KeyringPtr ring = vault_.sync().CurrentKeyring();
    if (!ring || !ring->HasMaster()) return base::Error::New(kNarrowNeedsOwner);
    return vsync::kMasterScope;
  }
  if (a.under.empty()) return vault_.VaultId();
  std::optional<vsync::ScopeID> under = membership::ParseScope(a.under);
  if (!under) return base::Error::New(kNoScopeToHangUnder);
  return *under;
}

std::optional<vsync::ScopeID> FolderPlans::OwnScopeCarrying(const std::string& folder_hex,
                                                            const vsync::ScopeID& parent) const {
  identity::PersonInVault* person = identity::PersonInVault::Of(vault_);
  ScopeFolders* folders = ScopeFolders::Of(vault_);
  if (person == nullptr || person->Current() == nullptr || folders == nullptr) return std::nullopt;
  const std::string parent_hex = membership::HexScope(parent);
  // The scope manifests come in id order, so the first found is the smallest.
  for (const auto& [scope, doc] : vault_.records().PeekScopeManifests()) {
    if (scope == vault_.VaultId()) continue;
    const std::vector<uint8_t> founder = notedoc::Founder(*doc);
    // A person's identity depends on the scope, so the key has to be derived for each candidate
    // and cannot be computed once before the loop.
    const std::array<uint8_t, 32> mine = person->IdentityIn(scope).sign_pub;
    // The four-iterator form compares lengths too, so an absent founder, or one that is not 32
    // bytes long, does not match.
    if (!std::equal(founder.begin(), founder.end(), mine.begin(), mine.end())) continue;
    // A folder that was shared beneath the home and is now to be narrowed fails here: its scope
    // names the home as parent while the master is wanted, so the caller founds a separate scope.
    if (notedoc::ScopeParent(*doc) != parent_hex) continue;
    if (folders->StandingGrants(*doc, scope).contains(folder_hex)) return scope;
  }
  return std::nullopt;
}

// Builds a cut-down copy of the home's membership holding just the named people and their devices,
// and has MemberInheritance write it into the scope. People who cannot be resolved are skipped
// without an error, so success does not mean that everyone named was admitted.
base::Result<void> FolderPlans::AdmitKnownPeople(const std::vector<std::string>& persons,
                                                 const std::map<std::string, std::string>& roles,
                                                 const vsync::ScopeID& scope) const {
  membership::HomeRights* home = membership::HomeRights::Of(vault_);
  if (home == nullptr) return NoSigningKey();
  const std::shared_ptr<const membership::rights::RuleTable> table = home->HomeRules();
  if (table == nullptr) return reconcile::ErrNoMembershipYet;
  const MemberInheritance inheritance(vault_);
  const ParentMembers all = inheritance.ReadParent(vault_.VaultId());
  ParentMembers chosen;
  for (const std::string& person : persons) {
    const std::vector<const membership::rights::Member*> keys =
        membership::rights::PersonKeys(*table, person);
    if (keys.size() != 1) continue;
    auto m = all.members.find(keys.front()->id);
    if (m == all.members.end() || !m->second.Active()) continue;
    notedoc::Member carried = m->second;
    // The folder's role replaces the home role only where the two differ, for example "reader"
    // here against "writer" at home. `carried` is a copy, so the home record keeps its own role.
    if (auto role = roles.find(person);
        role != roles.end() && !role->second.empty() && role->second != carried.role) {
      carried.role = role->second;
      chosen.direct.insert(carried.id);
    }
    // Both arguments travel as references and the pair builds its key first, so the id is copied
    // before the record is moved from.
    chosen.members.emplace(carried.id, std::move(carried));
  }
  // Runs once all people are settled, because a device is taken along only if its user is among
  // the chosen members.
  for (const auto& [id, d] : all.devices) {
    if (chosen.members.contains(d.user)) chosen.devices.emplace(id, d);
  }
  chosen.cutoffs = all.cutoffs;
  inheritance.InheritInto(chosen, vault_.VaultId(), scope);
  // The offer must follow the inheritance: it finds its recipients by reading the scope's
  // document, so people not yet written there would get no key.
  return OfferScopeKeyTo(scope);
}

// Roles are changed inside the loop, while removals are only collected and then made in one call.
// An error over a role therefore returns before anyone is removed.
base::Result<void> FolderPlans::ReconcileScopeToAudience(const vsync::ScopeID& scope,
                                                         const FolderAudience& audience) const {
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<const crdt::Doc> doc,
                         vault_.records().PeekScopeManifest(scope));
  identity::PersonInVault* person = identity::PersonInVault::Of(vault_);
  if (person == nullptr || person->Current() == nullptr) return NoSigningKey();
  const std::string self = person->IdentityIn(scope).id.Hex();
  const std::string vault_hex = membership::HexScope(vault_.VaultId());
  const std::set<std::string> readers(audience.readers.begin(), audience.readers.end());
  std::vector<std::string> removals;
  for (const auto& [id, m] : notedoc::Members(*doc)) {
    if (!m.Active() || id == self || !m.via_link.empty()) continue;
    if (!m.origin.empty() && m.origin != vault_hex) continue;
    // The audience lists persons; a record that names none stands under its own member id.
    const std::string key = m.person.empty() ? id : m.person;
    if (!readers.contains(key)) {
      removals.push_back(id);
      continue;
    }
    const std::string* role = audience.RoleOf(key);
    // A missing or empty role in the audience leaves the member's role as it is, and an equal one
    // is not written again, so a repeated run makes no needless edits.
    if (role != nullptr && !role->empty() && *role != m.role) {
      TAVRY_ASSIGN_OR_RETURN(const base::Role wanted, base::ParseRole(*role));
      TAVRY_RETURN_IF_ERROR(SetScopeMemberRole(vault_, id, wanted, scope));
    }
  }
  std::sort(removals.begin(), removals.end());
  return RevokeManyFromScope(vault_, removals, scope);
}

// Empty when there is no keyring, when the scope has no known generation, or when the key of that
// generation cannot be had. OfferScopeKeyTo does the same lookup itself so that its errors can
// tell an unknown generation from a key that cannot be computed.
std::optional<base::Key32> FolderPlans::CurrentScopeKey(const vsync::ScopeID& scope) const {
  const vsync::KeyringPtr ring = vault_.sync().CurrentKeyring();
  if (!ring) return std::nullopt;
  const std::optional<uint16_t> gen = ring->ScopeGenNow(scope);
  if (!gen) return std::nullopt;
  return ring->ScopeKeyAt(*gen, scope);
}

base::Result<void> FolderPlans::OfferScopeKeyTo(const vsync::ScopeID& scope) const {
  const vsync::KeyringPtr ring = vault_.sync().CurrentKeyring();
  const std::optional<uint16_t> gen = ring ? ring->ScopeGenNow(scope) : std::nullopt;
  if (!gen) {
    return base::Error::New(fmt::format("this device holds no key for scope {}", base::Hex(scope)));
  }
  const std::optional<base::Key32> key = ring->ScopeKeyAt(*gen, scope);
  if (!key) {
    return base::Error::New(fmt::format("this device cannot compute scope {} at generation {}",
                                        base::Hex(scope), *gen));
  }
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<const crdt::Doc> doc,
                         vault_.records().PeekScopeManifest(scope));
  membership::HomeRights* home = membership::HomeRights::Of(vault_);
  identity::PersonInVault* person = identity::PersonInVault::Of(vault_);
  if (home == nullptr || person == nullptr || person->Current() == nullptr) return NoSigningKey();
  // Being listed in the document is not enough to receive the key. Certification is worked out
  // from the document's membership and the pin held for the scope, with empty bytes passed where
  // there is no pin, and the set is handed to AddressRotation to limit the recipients.
  const std::set<std::string> certified = membership::rights::CertifiedMembers(
      membership::ReadMembership(*doc),
      home->Pins().Pinned(scope).value_or(membership::rights::Bytes{}));
  const vident::User user = person->IdentityIn(scope);
  // Random bytes tell this offer apart from others of the same generation, since the document can
  // hold several per generation.
  std::array<uint8_t, 16> rotation{};
  base::RandomBytes(rotation);
  notedoc::ScopeKeyWrap wrap{.gen = *gen,
                             .rotation = base::Hex(rotation),
                             .by = user.id.Hex(),
                             .at = base::NowUnixMillis(),
                             .sig = {},
                             .to = {}};
  TAVRY_RETURN_IF_ERROR(AddressRotation(
      *doc, scope,
      [&](const std::string& to, BoxKey box) -> base::Result<void> {
        // Each recipient gets a separate sealed copy of the same scope key, filed under the name
        // AddressRotation gives for it.
        wrap.to[to] = base::SealedBoxSeal(key->span(), box);
        return base::Ok();
      },
      &certified));
  if (wrap.to.empty()) return base::Ok();
  // The binding is computed from the wrap, so the recipients must be complete before this line.
  // The scope's id goes in as well, which ties the signature to this scope.
  const auto sig = base::Ed25519Sign(
      user.sign_priv.span(), notedoc::ScopeKeyWrapBinding(membership::HexScope(scope), wrap));
  wrap.sig.assign(sig.begin(), sig.end());
  return membership::ScopeRegistry::Of(vault_)->EditScope(scope, [&](crdt::Doc& d) {
    return notedoc::PutScopeKeyWrap(d, wrap.gen, wrap.rotation, wrap.by, wrap.at, wrap.sig,
                                    wrap.to);
  });
}

std::vector<vsync::NoteID> FolderPlans::NotesInFolder(const std::string& folder_hex,
                                                      const vsync::ScopeID& scope) const {
  ScopeFolders* folders = ScopeFolders::Of(vault_);
  const std::optional<std::string> path = folders->FolderPath(folder_hex);
  if (!path) return {};
  // The folders below this one that another held scope is granted: their notes are that
  // scope's to keep.
  std::vector<std::string> narrower;
  for (const auto& [other, doc] : vault_.records().PeekScopeManifests()) {
    if (other == scope) continue;
    for (const std::string& granted : folders->StandingGrants(*doc, other)) {
      std::optional<std::string> below = folders->FolderPath(granted);
      // IsAtOrUnder also accepts the folder itself, so an equal path is ruled out: another scope
      // granted this very folder holds none of its notes back.
      if (below && *below != *path && reconcile::IsAtOrUnder(*below, *path)) {
        narrower.push_back(*below);
      }
    }
  }
  const vsync::KeyringPtr ring = vault_.sync().CurrentKeyring();
  std::vector<vsync::NoteID> out;
  for (const vsync::NoteID& note : folders->NotesUnder(*path)) {
    const std::optional<std::string> at = vault_.notes().NotePath(note);
    // A note that has no path at present cannot be placed in the folder and is left out.
    if (!at) continue;
    const bool direct = reconcile::ParentDir(*at) == *path;
    // Say "hr" is asked for and another scope is granted "hr/pay". "hr/a.md" is direct and is
    // listed; "hr/pay/x.md" is left out if a scope other than the home owns it, but listed while
    // the home still does. Without a keyring no owner is known and nothing is held back.
    const bool kept = !direct && ring && ring->ScopeOf(note) != vault_.VaultId() &&
                      std::any_of(narrower.begin(), narrower.end(), [&](const std::string& n) {
                        return reconcile::IsAtOrUnder(*at, n);
                      });
    if (!kept) out.push_back(note);
  }
  return out;
}

// Works in two phases: the keys, owner tag and folder of every note are gathered first, then all
// entries go into the document in one edit. A note whose keys cannot be read thus stops the move
// before anything is written.
base::Result<int> FolderPlans::MoveFolderNotesInto(const std::string& folder_hex,
                                                   const vsync::ScopeID& scope) const {
  const vsync::KeyringPtr ring = vault_.sync().CurrentKeyring();
  std::vector<vsync::NoteID> notes = NotesInFolder(folder_hex, scope);
  // Those the scope owns already moved at an earlier pass.
  std::erase_if(notes, [&](const vsync::NoteID& n) { return ring && ring->ScopeOf(n) == scope; });
  if (notes.empty()) return 0;
  // Checked only when something is left to move, so a repeated run over a finished folder succeeds
  // without the key.
  if (!CurrentScopeKey(scope)) {
    return base::Error::New(
        fmt::format("this device holds no current key for scope {}", base::Hex(scope)));
  }
  const NoteSharing sharing(vault_);
  std::vector<notedoc::ScopeNoteEntry> entries;
  std::map<std::string, std::string> folders;
  for (const vsync::NoteID& note : notes) {
    auto write = sharing.PrepareShare(std::string(notedoc::kDirectReason), note, scope);
    if (!write.ok()) {
      return base::Error::New(fmt::format("reading the keys of note {} before moving it: {}",
                                          base::Hex(note), write.error().Text()));
    }
    // The tag is computed from the scope and the note together. The edit below compares it with
    // the recorded owner to learn whether the claim took hold.
    const auto tag = vsync::NoteOwnerTag(scope, note);
    write->entry.owner.assign(tag.begin(), tag.end());
    entries.push_back(std::move(write->entry));
    const std::optional<std::string> at = vault_.notes().NotePath(note);
    // A note at the vault's root, or one that has lost its path meanwhile, is recorded with an
    // empty folder id.
    const std::string dir = at ? reconcile::ParentDir(*at) : "";
    folders[base::Hex(note)] = dir.empty() ? "" : vault_.folders().FolderIDAt(dir);
  }
  int moved = 0;
  std::vector<std::string> stay;
  TAVRY_RETURN_IF_ERROR(membership::ScopeRegistry::Of(vault_)->EditScope(
      scope, [&](crdt::Doc& doc) -> base::Result<bool> {
        // The counters live outside the edit function, so they are reset here; otherwise a second
        // run of it would count notes twice.
        moved = 0;
        stay.clear();
        TAVRY_RETURN_IF_ERROR(notedoc::PutScopeNotes(doc, entries, base::NowUnixMillis()));
        TAVRY_RETURN_IF_ERROR(notedoc::SetScopeNoteFolders(doc, folders, base::NowUnixMillis()));
        const std::map<std::string, notedoc::ByteString> owners = notedoc::NoteOwners(doc);
        for (const notedoc::ScopeNoteEntry& e : entries) {
          // Putting an entry does not ensure ownership, as a note may keep the tag of another
          // scope. The owners are therefore read back from the document after the put.
          auto owner = owners.find(e.note_hex);
          if (owner != owners.end() && owner->second == e.owner) {
            ++moved;
          } else {
            stay.push_back(e.note_hex.substr(0, 8));
          }
        }
        return true;
      }));
  // The edit is already made at this point, so notes that did move stay moved. With three entries
  // of which one belongs elsewhere, `moved` is 2 and the call still returns an error.
  if (!stay.empty()) {
    return base::Error::New(fmt::format(
        "{} note(s) in this folder already belong to another scope and did not move ([{}]); the "
        "folder is not confidential until they do",
        stay.size(), fmt::join(stay, " ")));
  }
  membership::ScopeRegistry::Of(vault_)->RefreshScopes();
  return moved;
}

}  // namespace tavry::sharing
