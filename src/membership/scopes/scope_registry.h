// The registry of the scopes this device holds in an open vault: their keys in "scopes.json",
// the keyring's scope set and everything that depends on it brought up to date in a fixed
// sequence of stages, the one door through which a scope's membership document is edited, and
// this person's member id in a scope.
//
//   options.attach = [](Coordinator& vault, VaultSeams& seams) {
//     HomeRights::AttachTo(vault, seams, self);
//     ScopeRegistry::AttachTo(vault, seams, {.identity = self.identity, .steps = nullptr});
//   };
//   ScopeRegistry::Of(vault)->EditScope(scope, [](crdt::Doc& doc) { ... });   // then refreshes
//
// A refresh runs its stages in this order, each timed ("%s %dms", logged as "[scopes] refresh:"
// when the whole took more than 200 ms): "keys+admins", "generations", "rotations", "set",
// "reproject", "boxes", "vaults", "founders", "names", "graft", "readonly+rekey", "manifest
// cache", "sweep". Refreshes run one at a time; one asked for meanwhile, the nested ones of the
// stages' own edits included, folds into one more run (refresh_runner.h).
//
// Thread safety: every method may be called from any thread while the vault is open. `mu_`
// guards the re-owned notes and is never held while a note is applied; the stage state is only
// touched by the one running refresh.
#ifndef TAVRY_MEMBERSHIP_SCOPES_SCOPE_REGISTRY_H_
#define TAVRY_MEMBERSHIP_SCOPES_SCOPE_REGISTRY_H_

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "base/result.h"
#include "membership/scopes/audience_readings.h"
#include "membership/scopes/refresh_runner.h"
#include "membership/scopes/refresh_steps.h"
#include "membership/scopes/rekey_deferrals.h"
#include "membership/scopes/scope_keys_file.h"
#include "membership/scopes/scope_set.h"
#include "membership/scopes/scope_tree.h"
#include "membership/scopes/self_adopted.h"
#include "membership/scopes/shared_keys_file.h"
#include "membership/vault/vault_identity.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/vault_part.h"
#include "reconcile/coordinator/vault_seams.h"
#include "vsync/docstore/docstore.h"
#include "vsync/keys/keyring_file.h"

namespace tavry::reconcile {
class Coordinator;
}

namespace tavry::membership {

struct RegistryInputs {
  // The identity this device speaks for; null: none, so no member id and nothing published.
  std::shared_ptr<const VaultIdentity> identity;
  // The other parts' stages; null: RecordingSteps.
  std::shared_ptr<RefreshSteps> steps;
  // This person's user in the vault that holds a scope (the identity's own derivation, which
  // knows the vault's identity space); null: the identity's user at home, else its primary
  // root's user in the scope's vault.
  std::function<vident::User(const vsync::ScopeID&)> user_in;
};

class ScopeRegistry final : public reconcile::VaultPart {
 public:
  // Installs the home keys the keys file holds, attaches the registry, makes every arrival of
  // membership changes refresh it and runs the first refresh, all before the vault settles, so
  // the settle seals under the scopes as they stand. Only inside OpenOptions::attach, after
  // HomeRights when there are any.
  static ScopeRegistry& AttachTo(reconcile::Coordinator& vault, reconcile::VaultSeams& seams,
                                 RegistryInputs in);
  // The attached registry; null when none is.
  static ScopeRegistry* Of(reconcile::Coordinator& vault);

  ScopeRegistry(reconcile::Coordinator& vault, RegistryInputs in);
  void Stop() override;

  // Loads the membership document of `scope` (the home one for the vault id) afresh, runs
  // `edit` and, when it reports a change, commits, announces the commit and refreshes. The
  // load's, the edit's and the commit's errors, with nothing stored, announced or refreshed.
  base::Result<void> EditScope(const vsync::ScopeID& scope,
                               const reconcile::VaultRecords::ManifestEdit& edit);
  // What follows a commit of a membership document made without EditScope: the membership
  // signal and a refresh.
  void Edited();
  // Brings the scope set and what depends on it up to date; failures are logged. Nothing once
  // the vault began to close.
  void RefreshScopes();
  // Applies again, under the scope that owns it now, every note whose owner changed since the
  // last call and that the index has a path for; failures are logged
  // ("[scopes] re-sealing note %x under the scope that owns it now: %v").
  void ReprojectPending();
  // Records this vault (and the scope id and realm claim) in the membership document of each
  // scope of `held` that this person founded and whose document lacks them; failures are logged
  // ("[scopes] recording that scope %x is this vault's: %v"). Nothing without an identity.
  void PublishScopeVaults(const HeldKeys& held);
  // This person's member id in the vault that holds `scope`, 32 hex digits; "" without an
  // identity.
  std::string ScopeMemberID(const vsync::ScopeID& scope) const;
  // Whether this person founded the scope: its document loads and names this person's signing
  // key in the scope's vault as founder.
  bool OwnsScope(const vsync::ScopeID& scope) const;
  // The keys file; every writer of held keys goes through it.
  ScopeKeysFile& KeysFile() { return *file_; }
  // This device's box keys the keys file is sealed to.
  const vsync::DeviceFile& Device() const { return device_; }
  // Finished refreshes and the stage list of the last one.
  const RefreshRunner& Refreshes() const { return runner_; }
  // The notes waiting for ReprojectPending, in id order.
  std::vector<vsync::NoteID> Reowned() const;
  // What the sharing lists keep of each held scope between calls.
  AudienceReadings& Audiences() { return audiences_; }
  // The scopes this person joined here, for the share notices to pass over.
  SelfAdopted& Adopted() { return adopted_; }
  // The scopes the "readonly+rekey" stage leaves to the caller that re-keys them itself.
  RekeyDeferrals& Deferrals() { return deferrals_; }

 private:
  // What one refresh carries from stage to stage.
  struct RunState {
    HeldGens before;
    std::optional<NoteGens> gens;
    std::optional<vsync::ScopeKeys> home;
    HeldKeys held;  // without the home
    std::vector<vsync::ScopeID> gained;
    std::map<vsync::NoteID, vsync::ScopeID> owners;
  };
  std::vector<RefreshRunner::Stage> Stages();
  void KeysAndAdmins();
  void Rotations();
  void InstallSet();
  void ReprojectReowned(const std::map<vsync::NoteID, vsync::ScopeID>& before,
                        const std::map<vsync::NoteID, vsync::ScopeID>& after);
  void Rekey();
  void RefreshManifestCache();
  std::optional<vident::User> UserIn(const vsync::ScopeID& scope) const;

  reconcile::Coordinator& vault_;
  vsync::DocStore& docs_;
  const RegistryInputs in_;
  const vsync::DeviceFile device_;
  // Shared with every other writer of this vault's "scopes.json" in the process.
  const std::shared_ptr<ScopeKeysFile> file_;
  ScopeReadings readings_;
  AudienceReadings audiences_;
  SelfAdopted adopted_;
  RekeyDeferrals deferrals_;
  RunState run_;  // only the running refresh touches it
  RefreshRunner runner_;
  std::atomic<bool> stopped_{false};
  mutable base::Mutex mu_;
  std::set<vsync::NoteID> reowned_ ABSL_GUARDED_BY(mu_);
};

}  // namespace tavry::membership

#endif  // TAVRY_MEMBERSHIP_SCOPES_SCOPE_REGISTRY_H_
