/*
 * Brings the keyring's scope set into line with the keys file and the membership documents by
 * running a list of stages over one shared run state. The early stages load the held keys, split
 * off the home scope, take up rotations and build the set; the later ones publish, re-key and
 * clean up from what those left in `run_`, so their order matters. Committed edits of a membership
 * document lead back into the same refresh. Notes that change owner are gathered under a lock
 * during a refresh and applied later, when ReprojectPending is called.
 */
#include "membership/scopes/scope_registry.h"

#include "base/crypto.h"
#include "base/log.h"
#include "membership/scopes/foreign_notes.h"
#include "membership/scopes/held_keys.h"
#include "membership/scopes/owner_judge.h"
#include "membership/scopes/scope_ids.h"
#include "membership/vault/home_rights.h"
#include "notedoc/manifest/header.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/incoming_changes.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/scope_store.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/vaultdir/key_files.h"
#include "vsync/ids/note_ids.h"

namespace tavry::membership {
namespace {

// The vault keeps its parts; this one holds the registry so that Of finds it.
vsync::DeviceFile DeviceOf(const std::string& cfg_dir) {
  // A device file that cannot be read gives an empty one instead of an error, so the registry can
  // still be built.
  auto device = reconcile::ReadDeviceFile(cfg_dir);
  return device.ok() ? *device : vsync::DeviceFile{};
}

}  // namespace

// Members are initialised in the order the header declares them. Stages() reads in_.steps, so in_
// has to stay declared before runner_.
ScopeRegistry::ScopeRegistry(reconcile::Coordinator& vault, RegistryInputs in)
    : vault_(vault),
      docs_(reconcile::ScopeStore::Of(vault)),
      in_([&in] {
        // in_ is const, so the default steps must be filled in before the inputs are moved into
        // it.
        if (in.steps == nullptr) in.steps = std::make_shared<RecordingSteps>();
        return std::move(in);
      }()),
      device_(DeviceOf(vault.Root() + "/.tavry")),
      file_(SharedScopeKeysFile(vault.Root() + "/.tavry")),
      runner_(Stages()) {}

ScopeRegistry& ScopeRegistry::AttachTo(reconcile::Coordinator& vault, reconcile::VaultSeams& seams,
                                       RegistryInputs in) {
  ScopeRegistry& registry = vault.Attach(std::make_unique<ScopeRegistry>(vault, std::move(in)));
  // SplitHome is called here for its effect on the ring. The two parts it returns are dropped,
  // since the first refresh reads the file again.
  const vsync::KeyringPtr ring = vault.sync().CurrentKeyring();
  (void)SplitHome(*ring, registry.file_->Load(registry.device_));
  // The seams and the part both last until the vault is gone; Stop ends the refreshes first.
  seams.membership_arrived = [arrived = std::move(seams.membership_arrived), &registry] {
    // The hook that was set before is kept inside the new one and runs first, so attaching the
    // registry does not cut off earlier listeners.
    if (arrived) arrived();
    registry.RefreshScopes();
  };
  registry.RefreshScopes();
  return registry;
}

ScopeRegistry* ScopeRegistry::Of(reconcile::Coordinator& vault) {
  return vault.Find<ScopeRegistry>();
}

// This sets a flag that RefreshScopes checks before asking for a run; it does not itself wait for
// a refresh already under way.
void ScopeRegistry::Stop() { stopped_ = true; }

base::Result<void> ScopeRegistry::EditScope(const vsync::ScopeID& scope,
                                            const reconcile::VaultRecords::ManifestEdit& edit) {
  TAVRY_ASSIGN_OR_RETURN(bool changed, vault_.records().EditScopeManifest(scope, edit));
  if (changed) Edited();
  return base::Ok();
}

// HomeRights is told before the refresh because InstallSet asks it for the home rules while
// judging owners.
void ScopeRegistry::Edited() {
  if (HomeRights* rights = HomeRights::Of(vault_)) rights->MembershipChanged();
  RefreshScopes();
}

void ScopeRegistry::RefreshScopes() {
  if (!stopped_) runner_.Refresh();
}

// The stages hand data on through run_: "set" records the note owners that "reproject" compares
// with the new ones, and "rotations" fills the gained scopes that "readonly+rekey" works through.
// The lambdas hold `this` and a reference to the steps, which in_ keeps alive as long as the
// registry.
std::vector<RefreshRunner::Stage> ScopeRegistry::Stages() {
  RefreshSteps& steps = *in_.steps;
  return {
      {"keys+admins", [this] { KeysAndAdmins(); }},
      {"generations", [this] { run_.gens = NoteGenerationsIn(docs_); }},
      {"rotations", [this] { Rotations(); }},
      {"set", [this] { InstallSet(); }},
      {"reproject",
       [this] { ReprojectReowned(run_.owners, vault_.sync().CurrentKeyring()->NoteOwners()); }},
      {"boxes", [&steps] { steps.PublishDeviceBoxes(); }},
      {"vaults", [this] { PublishScopeVaults(run_.held); }},
      {"founders", [&steps] { steps.PinFounders(); }},
      {"names", [&steps] { steps.PublishSelfNames(); }},
      {"graft", [&steps] { steps.GraftLimitedFolders(); }},
      {"readonly+rekey", [this] { Rekey(); }},
      {"manifest cache", [this] { RefreshManifestCache(); }},
      {"sweep", [&steps] { steps.SweepUnreachable(); }},
  };
}

void ScopeRegistry::KeysAndAdmins() {
  const vsync::KeyringPtr ring = vault_.sync().CurrentKeyring();
  // Starting from an empty state keeps gained scopes and owners of the last run out of this one.
  run_ = RunState{};
  // The generations are noted before InstallUnknownScopes can add to the ring. Taken later, keys
  // installed there would not count as gained in InstallSet.
  run_.before = HeldScopeGens(*ring);
  auto held = file_->Update(device_, [&](HeldKeys& keys) -> base::Result<bool> {
    // The first refresh after opening reads the scopes' documents here, before the stages
    // below install their keys.
    InstallUnknownScopes(*ring, keys);
    // Under the file's lock: a scope a writer adds from here on is kept through this run's
    // installs, and every one added before is among `keys`.
    ring->SettleAddedScopes();
    return RememberBucketAdmins(docs_, *ring, keys);
  });
  if (held.ok()) {
    run_.held = std::move(*held);
    return;
  }
  // When the update fails, the refresh goes on with the keys as the file has them, without the
  // admin keys it tried to record.
  base::Logf("[scopes] recording the buckets' admin key beside the keys: {}", held.error().Text());
  run_.held = file_->Load(device_);
}

void ScopeRegistry::Rotations() {
  const vsync::KeyringPtr ring = vault_.sync().CurrentKeyring();
  auto [home, rest] = SplitHome(*ring, run_.held);
  run_.home = std::move(home);
  // Null tells the callee that the "generations" stage produced nothing.
  const NoteGens* gens = run_.gens ? &*run_.gens : nullptr;
  ring->SetScopeKeys(rest, gens);
  run_.gained = in_.steps->AdoptScopeRotations(rest);
  // The map is stored after AdoptScopeRotations has had it, so InstallSet works with the keys as
  // that call left them.
  run_.held = std::move(rest);
}

void ScopeRegistry::InstallSet() {
  const vsync::KeyringPtr ring = vault_.sync().CurrentKeyring();
  // Without a gained scope the keys are already installed and the file needs no second write.
  if (!run_.gained.empty()) {
    ring->SetScopeKeys(run_.held, run_.gens ? &*run_.gens : nullptr);
    // Only the gained scopes are written into the file as it stands now, so a key another
    // writer stored since stage one stays.
    auto saved = file_->Update(device_, [&](HeldKeys& keys) -> base::Result<bool> {
      for (const vsync::ScopeID& scope : run_.gained) {
        // A gained scope that is not among the held keys is skipped, so indexing does not put an
        // empty entry into the file.
        if (auto it = run_.held.find(scope); it != run_.held.end()) keys[scope] = it->second;
      }
      return true;
    });
    // The keyring already has the new keys by now, so a failed write is logged and the set is
    // built all the same.
    if (!saved.ok()) {
      base::Logf("[scopes] a rotated scope key could not be persisted: {}", saved.error().Text());
    }
  }
  // The owners must be read before BuildScopeSet changes them, because the next stage finds the
  // re-owned notes by comparing this copy with the ring.
  run_.owners = ring->NoteOwners();
  const HeldKeys tree =
      ResolveWholeScopeTree(docs_, *ring, run_.held, run_.gens ? &*run_.gens : nullptr);
  NoteScopeTree(run_.held, tree);
  HomeRights* rights = HomeRights::Of(vault_);
  // The rules are fetched when the judge asks for them, not copied here, and a vault without
  // HomeRights gives it none.
  const OwnerClaims judge = OwnerJudge(docs_, ring->HomeScope(), [rights] {
    return rights != nullptr ? rights->HomeRules() : nullptr;
  });
  BuildScopeSet(docs_, *ring, tree, run_.gens, judge, &readings_);
  // Documents remembered as unopenable deserve another try once a generation has been gained,
  // since its key may open them.
  if (GainedScopeGens(run_.before, *ring)) docs_.unopenable().ForgetUnopenable();
  in_.steps->NoticeShares(run_.before);
}

// A note missing from one map counts as owned by the zero id there. One that was in scope A and is
// now in neither scope nor map compares A with zero and is added. Both maps are walked because a
// note found in just one of them would otherwise be missed, and the set absorbs notes met twice.
void ScopeRegistry::ReprojectReowned(const std::map<vsync::NoteID, vsync::ScopeID>& before,
                                     const std::map<vsync::NoteID, vsync::ScopeID>& after) {
  const vsync::ScopeID none{};
  auto owner = [&none](const std::map<vsync::NoteID, vsync::ScopeID>& owners,
                       const vsync::NoteID& note) -> const vsync::ScopeID& {
    auto it = owners.find(note);
    return it == owners.end() ? none : it->second;
  };
  base::MutexLock lock(mu_);
  for (const auto* side : {&before, &after}) {
    for (const auto& [note, scope] : *side) {
      if (owner(before, note) != owner(after, note)) reowned_.insert(note);
    }
  }
}

void ScopeRegistry::ReprojectPending() {
  std::set<vsync::NoteID> taken;
  {
    base::MutexLock lock(mu_);
    // Swapping under the lock empties the shared set at once, so notes re-owned while these are
    // applied wait for the next call. The lock is released before ApplyChanged runs.
    taken.swap(reowned_);
  }
  for (const vsync::NoteID& note : taken) {
    // A note without a path is dropped from the pending set, not put back for later.
    if (!vault_.notes().PathForID(vsync::NoteHex(note))) continue;
    base::Result<void> applied = vault_.incoming().ApplyChanged({note});
    if (!applied.ok()) {
      base::Logf("[scopes] re-sealing note {} under the scope that owns it now: {}",
                 base::Hex(note), applied.error().Text());
    }
  }
}

std::vector<vsync::NoteID> ScopeRegistry::Reowned() const {
  base::MutexLock lock(mu_);
  return {reowned_.begin(), reowned_.end()};
}

void ScopeRegistry::Rekey() {
  in_.steps->RefreshReadOnly();
  for (const vsync::ScopeID& scope : run_.gained) {
    // A deferred scope is skipped because another caller re-keys its notes itself.
    if (deferrals_.PassOver(scope)) continue;
    base::Result<void> moved = in_.steps->RekeyCarriedNotes(scope);
    if (moved.ok()) continue;
    auto it = run_.held.find(scope);
    base::Logf(
        "[scopes] taking up generation {} of scope {}, this vault's own notes could not be "
        "moved with it: {}",
        it == run_.held.end() ? 0 : it->second.gen, HexScope(scope), moved.error().Text());
  }
  // This runs after the loop even when some scopes failed to re-key, since a failure there is
  // logged and does not end the stage.
  in_.steps->HandMissingNoteKeys();
}

void ScopeRegistry::RefreshManifestCache() {
  if (HomeRights* rights = HomeRights::Of(vault_)) rights->RefreshManifestCache();
}

void ScopeRegistry::PublishScopeVaults(const HeldKeys& held) {
  if (in_.identity == nullptr) return;
  const vsync::KeyringPtr ring = vault_.sync().CurrentKeyring();
  const vsync::VaultID vault = ring->vault_id();
  for (const auto& entry : held) {
    const vsync::ScopeID& scope = entry.first;  // a lambda below takes it
    auto manifest = docs_.Peek(ManifestOf(ring->HomeScope(), scope));
    if (!manifest.ok() || !OwnsScope(scope)) continue;
    // Both the vault and the scope id must be present to pass over the document; a missing realm
    // claim alone does not start an edit.
    if (!notedoc::ScopeVault(**manifest).empty() && !notedoc::ScopeIDHex(**manifest).empty()) {
      continue;
    }
    // The three setters run in full before their results are joined, so none is skipped once
    // another reports a change. The edit leads to one more refresh, which finds the fields filled
    // and passes the scope over, so the repetition ends.
    base::Result<void> edited = EditScope(scope, [&](crdt::Doc& doc) -> base::Result<bool> {
      TAVRY_ASSIGN_OR_RETURN(bool id, notedoc::SetScopeID(doc, HexScope(scope)));
      TAVRY_ASSIGN_OR_RETURN(bool at, notedoc::SetScopeVault(doc, {vault.begin(), vault.end()}));
      TAVRY_ASSIGN_OR_RETURN(bool claim, notedoc::SetScopeRealmClaim(doc, ring->RealmClaim()));
      return id || at || claim;
    });
    if (!edited.ok()) {
      base::Logf("[scopes] recording that scope {} is this vault's: {}", HexScope(scope),
                 edited.error().Text());
    }
  }
}

// The supplied derivation wins when there is one. Otherwise a scope in this vault gets the
// identity's own user, and a scope in another vault gets the user derived from the root for that
// vault.
std::optional<vident::User> ScopeRegistry::UserIn(const vsync::ScopeID& scope) const {
  if (in_.identity == nullptr) return std::nullopt;
  if (in_.user_in) return in_.user_in(scope);
  const vsync::VaultID vault = vault_.records().ScopeVaultOf(scope).vault;
  if (vault == vault_.VaultId()) return in_.identity->user;
  return vident::DeriveUser(in_.identity->root, vault, 0);
}

std::string ScopeRegistry::ScopeMemberID(const vsync::ScopeID& scope) const {
  std::optional<vident::User> user = UserIn(scope);
  return user ? user->id.Hex() : std::string();
}

bool ScopeRegistry::OwnsScope(const vsync::ScopeID& scope) const {
  std::optional<vident::User> user = UserIn(scope);
  if (!user) return false;
  auto manifest = docs_.Peek(ManifestOf(vault_.VaultId(), scope));
  if (!manifest.ok()) return false;
  const std::vector<uint8_t> founder = notedoc::Founder(**manifest);
  // Giving both ends makes std::equal compare the lengths too, so an empty or shortened founder
  // key does not match.
  return std::equal(founder.begin(), founder.end(), user->sign_pub.begin(), user->sign_pub.end());
}

}  // namespace tavry::membership
