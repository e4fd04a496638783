/*
 * Finds the scope that a note about to be created belongs to, and claims it there before its first
 * chunk is sealed. ClaimForScope asks ClaimingScopeOf for the scope and hands it to ClaimIn, which
 * files the claim in the keyring, has Record commit it to the scope's document, and then leaves
 * the scope refresh to a background task. If the record fails, the keyring claim is taken back, so
 * the two do not disagree. The class holds nothing but the vault reference, so a temporary is
 * enough for one call.
 */
#include "sharing/creation_claim.h"

#include <map>
#include <vector>

#include "base/clock.h"
#include "base/crypto.h"
#include "membership/rights/chain.h"
#include "membership/scopes/scope_ids.h"
#include "membership/scopes/scope_registry.h"
#include "notedoc/manifest/header.h"
#include "notedoc/manifest/put_scope_notes.h"
#include "notedoc/manifest/scope_links.h"
#include "notedoc/manifest/scope_note_writers.h"
#include "notedoc/manifest/scope_notes.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/files/folder_tree.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "sharing/limited_copy.h"
#include "sharing/scope_folders.h"
#include "vsync/keys/key_wraps.h"

namespace tavry::sharing {

std::optional<vsync::ScopeID> CreationClaim::NarrowedScopeOf(const std::string& folder) const {
  if (folder.empty()) return std::nullopt;
  const vsync::KeyringPtr ring = vault_.sync().CurrentKeyring();
  if (!ring) return std::nullopt;
  const std::shared_ptr<const vsync::ScopeSet> set = ring->Scopes();
  const std::string master = membership::HexScope(vsync::kMasterScope);
  // Most vaults narrow nothing: the folder chain is only walked for the scopes that do.
  std::map<vsync::ScopeID, std::shared_ptr<const crdt::Doc>> narrowing;
  for (const auto& [scope, keys] : set->scopes) {
    auto manifest = vault_.records().PeekScopeManifest(scope);
    // A scope whose document cannot be read is skipped like one that does not sit directly beneath
    // the master.
    if (!manifest.ok() || notedoc::ScopeParent(**manifest) != master) continue;
    // The current key is required because a claim is recorded by sealing the note's key under it;
    // a scope without one could not be claimed for.
    const std::optional<uint16_t> gen = ring->ScopeGenNow(scope);
    if (!gen || !ring->ScopeKeyAt(*gen, scope)) continue;
    narrowing.emplace(scope, *manifest);
  }
  if (narrowing.empty()) return std::nullopt;
  const membership::rights::Chain chain =
      membership::rights::FolderChain(vault_.folders().FolderSnapshot(), {}, folder);
  // A broken chain gives no scope at all, even if some step that was found carries a grant.
  if (chain.broken) return std::nullopt;
  ScopeFolders& folders = *ScopeFolders::Of(vault_);
  std::optional<vsync::ScopeID> found;
  size_t depth = 0;
  for (const auto& [scope, manifest] : narrowing) {
    const std::set<std::string> granted = folders.StandingGrants(*manifest, scope);
    // Steps run from the top folder down to `folder`, and `depth` is the deepest grant found so
    // far, counted from 1. For steps A, B, C: a scope granted A sets depth 1, and a later one
    // granted B sets depth 2 and replaces it. A third, also granted B, is tested at C alone and
    // does not displace it, which is why the smallest id wins a tie.
    for (size_t i = chain.steps.size(); i > depth; --i) {
      if (!granted.contains(chain.steps[i - 1].hex)) continue;
      found = scope;
      depth = i;
      break;
    }
  }
  return found;
}

base::Result<std::optional<vsync::ScopeID>> CreationClaim::ClaimingScopeOf(
    const std::string& folder) const {
  if (folder.empty()) return std::optional<vsync::ScopeID>();
  const LimitedCopy copy(vault_);
  // Both conditions are needed: in a limited copy, a folder that its own registry does know is
  // still decided by the standing grants in NarrowedScopeOf.
  if (copy.IsLimited() && !ScopeFolders::Of(vault_)->KnowsFolder(folder)) {
    return copy.ClaimingScope(folder);
  }
  return NarrowedScopeOf(folder);
}

base::Result<void> CreationClaim::ClaimForScope(const vsync::NoteID& note,
                                                const std::string& folder) const {
  TAVRY_ASSIGN_OR_RETURN(const std::optional<vsync::ScopeID> scope, ClaimingScopeOf(folder));
  if (!scope) return base::Ok();
  return ClaimIn(note, *scope, folder);
}

base::Result<void> CreationClaim::ClaimIn(const vsync::NoteID& note, const vsync::ScopeID& scope,
                                          const std::string& folder) const {
  const vsync::KeyringPtr ring = vault_.sync().CurrentKeyring();
  // The claim comes before the record because Record asks the ring for the note's seal key and
  // looks up that key's scope generation in `scope`.
  ring->Claims().Claim(note, scope);
  if (base::Result<void> recorded = Record(*ring, note, scope, folder); !recorded.ok()) {
    ring->Claims().Drop(note);
    return recorded;
  }
  // The refresh may wait for what the engine holds while it creates the note.
  membership::ScopeRegistry* registry = membership::ScopeRegistry::Of(vault_);
  vault_.Background([registry] { registry->Edited(); });
  return base::Ok();
}

base::Result<void> CreationClaim::Record(const vsync::Keyring& ring, const vsync::NoteID& note,
                                         const vsync::ScopeID& scope,
                                         const std::string& folder) const {
  const std::optional<vsync::Keyring::SealKey> key = ring.SealKeyFor(note);
  // The scope key is taken at the generation named by the note's seal key, not simply the newest,
  // so that the sealed copy matches the generations it is filed under. A missing seal key ends in
  // the same error as a missing scope key.
  const std::optional<base::Key32> scope_key =
      key ? ring.ScopeKeyAt(key->scope_gen, scope) : std::nullopt;
  if (!scope_key) {
    return base::Error::New(
        fmt::format("this device holds no current key for scope {}", base::Hex(scope)));
  }
  notedoc::ScopeNoteEntry entry;
  entry.note_hex = base::Hex(note);
  entry.reason = std::string(notedoc::kCreatedReason);
  const auto tag = vsync::NoteOwnerTag(scope, note);
  entry.owner.assign(tag.begin(), tag.end());
  TAVRY_ASSIGN_OR_RETURN(const std::vector<uint8_t> sealed, vsync::SealTo(*scope_key, key->key));
  // The packed pair of scope and note generation is the index of the sealed key, so it has to come
  // from the same SealKey that was sealed.
  entry.keys[vsync::PackGen(key->scope_gen, key->note_gen)] = sealed;
  TAVRY_RETURN_IF_ERROR(
      vault_.records().EditScopeManifest(scope, [&](crdt::Doc& doc) -> base::Result<bool> {
        // One timestamp serves both writes, and both happen in one edit, so the note's entry and
        // its folder are recorded together. An error from either is returned and makes ClaimIn
        // withdraw the claim.
        const int64_t now = base::NowUnixMillis();
        TAVRY_RETURN_IF_ERROR(notedoc::PutScopeNotes(doc, {entry}, now));
        TAVRY_RETURN_IF_ERROR(notedoc::SetScopeNoteFolders(doc, {{entry.note_hex, folder}}, now));
        return true;
      }));
  return base::Ok();
}

}  // namespace tavry::sharing
