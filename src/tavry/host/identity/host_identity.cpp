/*
 * Gives the host one interface to the person's devices, vaults, recovery phrases and pairings,
 * with a version that has no person set and one kept in a folder. The base class methods defined
 * here answer that nothing is available. FolderIdentity passes calls on to the identity library
 * with one shared person context, and the helpers above it turn the library's records into the
 * host's own plain types. Those types leave key material out, so a call that needs a full vault
 * entry looks it up again by vault id. The two factories at the end differ only in how the folder
 * is found.
 */
#include "tavry/host/identity/host_identity.h"

#include "identity/device_pairing.h"
#include "identity/person_devices.h"
#include "identity/person_lock.h"
#include "identity/person_mailbox.h"
#include "identity/person_sets.h"
#include "identity/recovering.h"
#include "identity/recovery_phrases.h"
#include "identity/recovery_status.h"
#include "identity/vault_replica.h"
#include "reconcile/coordinator/person_set.h"
#include "tavry/config/app_config.h"
#include "tavry/config/settings.h"

namespace tavry {

// Defaults for an identity without a person set: calls that report a result fail with
// ErrNotAvailable, plain queries return an empty value, and void calls do nothing.
base::Result<PersonRecords> HostIdentity::LocalPersonSet() { return ErrNotAvailable; }
std::optional<vsync::DeviceID> HostIdentity::LocalPersonDevice() { return std::nullopt; }
base::Result<void> HostIdentity::MarkVaultDeleted(int64_t, bool, const vsync::VaultID&) {
  return ErrNotAvailable;
}
base::Result<void> HostIdentity::SetVaultExcluded(bool, const vsync::DeviceID&,
                                                  const vsync::VaultID&) {
  return ErrNotAvailable;
}
base::Result<void> HostIdentity::ForgetVault(bool, const vsync::VaultID&) {
  return ErrNotAvailable;
}
base::Result<void> HostIdentity::RevokePersonDevice(const vsync::DeviceID&) {
  return ErrNotAvailable;
}
base::Result<void> HostIdentity::Materialize(const std::string&, const PersonVault&) {
  return ErrNotAvailable;
}
// Without a person set there is no mailbox to poll.
void HostIdentity::StartPersonMailbox() {}
void HostIdentity::PersonMailboxFast(std::chrono::seconds) {}
void HostIdentity::SyncPersonMailboxNow() {}
void HostIdentity::WakePersonMailbox() {}
RecoveryState HostIdentity::RecoveryStatus() { return {}; }
std::vector<PhraseCoverage> HostIdentity::RecoveryCoverage() { return {}; }
base::Result<std::string> HostIdentity::EnableRecovery(bool) { return ErrNotAvailable; }
base::Result<void> HostIdentity::RetireRecoveryPhrase(const std::string&) {
  return ErrNotAvailable;
}
base::Result<PhraseCheck> HostIdentity::CheckRecoveryPhrase(const std::string&,
                                                            const std::string&) {
  return ErrNotAvailable;
}
base::Result<PersonRecords> HostIdentity::RecoverPerson(const std::string&, const std::string&,
                                                        const std::string&,
                                                        const std::function<void()>&) {
  return ErrNotAvailable;
}
base::Result<std::string> HostIdentity::StartDevicePairingAt(const std::string&, int,
                                                             const std::optional<vsync::VaultID>&) {
  return ErrNotAvailable;
}
base::Result<Paired> HostIdentity::PairDeviceViaCloud(const std::string&, int, const std::string&,
                                                      const std::string&) {
  return ErrNotAvailable;
}
void HostIdentity::StopDevicePairing(const std::string&) {}

namespace {

// The host's view of a vault entry. It tells whether the entry carries keys but not the keys
// themselves, so it cannot be turned back into a full entry.
PersonVault VaultOf(const vsync::VaultEntry& e) {
  PersonVault v;
  v.vault_id = e.vault_id;
  v.name = e.name;
  v.node = e.node;
  v.ws_port = static_cast<int>(e.ws_port);
  v.forgotten_at = e.forgotten_at;
  v.deleted_at = e.deleted_at;
  v.delete_files = e.deleted_files;
  // Either source of keys is enough: an entry with no master but one scope gives true, and one
  // with neither gives false.
  v.carries_keys = e.master.has_value() || !e.scopes.empty();
  return v;
}

PersonDevice DeviceOf(const vsync::PersonDevice& d) {
  PersonDevice out;
  out.id = d.id;
  out.name = d.name;
  out.platform = d.platform;
  out.revoked_at = d.revoked_at;
  out.excluded.assign(d.excluded.begin(), d.excluded.end());
  // Only the vault and the device's id in it are kept; the rest of the library's record is dropped
  // here.
  for (const vsync::VaultDevice& in : d.in_vaults) out.in_vaults.push_back({in.vault, in.device});
  return out;
}

std::vector<DeviceCoverage> CoverageOf(const std::vector<identity::DeviceCoverage>& devices) {
  std::vector<DeviceCoverage> out;
  for (const identity::DeviceCoverage& d : devices) out.push_back({d.name, d.self, d.stored_at});
  return out;
}

RecoveryState StateOf(const identity::RecoveryState& s) {
  // Filled by position, so the order must match the fields of the host's RecoveryState. The empty
  // braces hold the place of phrases, which the loop below fills.
  RecoveryState out{s.enabled, s.enabled_at, {}, s.legacy, s.nodes, s.owed, s.local_only};
  for (const identity::PhraseState& p : s.phrases) {
    out.phrases.push_back({p.id, p.created_at, p.created_on, p.kept_at, p.problem});
  }
  return out;
}

// Copies both lists in the order of the set. The result is a picture of one moment: later edits to
// the set do not reach it.
PersonRecords RecordsOf(const vsync::PersonSet& set) {
  PersonRecords records;
  for (const vsync::PersonDevice& d : set.devices) records.devices.push_back(DeviceOf(d));
  for (const vsync::VaultEntry& e : set.vaults) records.vaults.push_back(VaultOf(e));
  return records;
}

// The folder of the settings file.
base::Result<std::string> FolderOfSettings() {
  auto dir = SettingsDir();
  // The settings error is replaced with one that speaks of identities, since callers pass this
  // text on.
  if (!dir.ok()) {
    return base::Error::New("this build cannot locate a configuration folder for identities");
  }
  return dir;
}

class FolderIdentity : public HostIdentity {
 public:
  using Folder = std::function<base::Result<std::string>()>;
  // The folder comes as a function, not a path, so a folder that cannot be found fails the later
  // call that needs it and not the construction. person_ already exists here, because member
  // initializers run before this body.
  explicit FolderIdentity(Folder folder) : folder_(std::move(folder)) {
    person_->SetIdentityDir(folder_);
  }
  base::Result<std::string> IdentityDir() override { return folder_(); }
  bool HasPerson() override { return identity::HasPerson(*person_); }
  base::Result<std::vector<PersonVault>> PersonVaults() override {
    TAVRY_ASSIGN_OR_RETURN(PersonRecords records, LocalPersonSet());
    // The list is a member of a local, which a plain return would copy, so it is moved out
    // explicitly.
    return std::move(records.vaults);
  }
  // Read from the same status that RecoveryStatus reports, so the two answers share one source.
  bool HasRecoveryPhrase() override { return identity::RecoveryStatus(*person_).enabled; }
  base::Result<void> ReattachVault(const std::string& folder, const PersonVault& entry) override {
    // Only the id of the passed entry is used. The rest of what the library needs comes from the
    // stored entry, and a failed lookup returns before the folder is touched.
    TAVRY_ASSIGN_OR_RETURN(vsync::VaultEntry full, EntryOf(entry.vault_id));
    return identity::ReattachVault(folder, full);
  }
  base::Result<void> Materialize(const std::string& folder, const PersonVault& entry) override {
    TAVRY_ASSIGN_OR_RETURN(vsync::VaultEntry full, EntryOf(entry.vault_id));
    return identity::Materialize(folder, full);
  }
  reconcile::PersonSets* Sets() override { return &sets_; }

  // Each call reads the set from the folder again. A folder that cannot be found and a set that
  // cannot be loaded both come back as errors, never as empty records.
  base::Result<PersonRecords> LocalPersonSet() override {
    TAVRY_ASSIGN_OR_RETURN(std::string dir, IdentityDir());
    TAVRY_ASSIGN_OR_RETURN(vsync::PersonSet set, identity::LoadPersonSetLocked(*person_, dir));
    return RecordsOf(set);
  }
  // Not a pure read: the first call can make this device's id, and later calls return the same
  // one.
  std::optional<vsync::DeviceID> LocalPersonDevice() override {
    return identity::LocalPersonDevice(*person_);
  }
  base::Result<void> MarkVaultDeleted(int64_t at, bool files,
                                      const vsync::VaultID& vault) override {
    return identity::MarkVaultDeleted(*person_, at, files, vault);
  }
  base::Result<void> SetVaultExcluded(bool exclude, const vsync::DeviceID& device,
                                      const vsync::VaultID& vault) override {
    return identity::SetVaultExcluded(*person_, exclude, device, vault);
  }
  base::Result<void> ForgetVault(bool count_self, const vsync::VaultID& vault) override {
    return identity::ForgetVault(*person_, count_self, vault);
  }
  // Refuses this device's own id. For another device it marks the record revoked, and an open
  // vault that has adopted the set also drops the device from its keyring and moves to a newer key
  // generation.
  base::Result<void> RevokePersonDevice(const vsync::DeviceID& device) override {
    return identity::RevokePersonDevice(*person_, device);
  }
  std::shared_ptr<reconcile::PersonContext> Person() override { return person_; }

  void StartPersonMailbox() override {
    // Read at every use, so that a node changed in the settings is the one asked next.
    person_->SetDefaultNode([] { return reconcile::DefaultNode{CloudUrl(), 0}; });
    // Started after the default node is set, so the mailbox has a node to ask from the beginning.
    identity::StartPersonMailbox(*person_);
  }
  void PersonMailboxFast(std::chrono::seconds how_long) override {
    identity::PersonMailboxFast(*person_, how_long);
  }
  void SyncPersonMailboxNow() override { identity::SyncPersonMailboxNow(*person_); }
  void WakePersonMailbox() override { identity::KickPersonMailbox(*person_); }

  RecoveryState RecoveryStatus() override { return StateOf(identity::RecoveryStatus(*person_)); }
  std::vector<PhraseCoverage> RecoveryCoverage() override {
    std::vector<PhraseCoverage> out;
    for (const identity::PhraseCoverage& p : identity::RecoveryCoverage(*person_)) {
      out.push_back({p.id, p.node, p.self_current, CoverageOf(p.devices)});
    }
    return out;
  }
  base::Result<std::string> EnableRecovery(bool replace) override {
    return identity::EnableRecovery(*person_, replace);
  }
  base::Result<void> RetireRecoveryPhrase(const std::string& id) override {
    return identity::RetireRecoveryPhrase(*person_, id);
  }
  base::Result<PhraseCheck> CheckRecoveryPhrase(const std::string& node,
                                                const std::string& phrase) override {
    TAVRY_ASSIGN_OR_RETURN(identity::PhraseCheck c,
                           identity::CheckRecoveryPhrase(*person_, node, 0, phrase));
    return PhraseCheck{c.mine, c.legacy, c.vaults, CoverageOf(c.devices)};
  }
  base::Result<PersonRecords> RecoverPerson(const std::string& node, const std::string& phrase,
                                            const std::string& label,
                                            const std::function<void()>& drop) override {
    // Whether drop is set chooses the path: with it, recovery goes over the local person and drop
    // runs as a step inside that call; without it, the plain recovery is used and nothing is
    // dropped.
    base::Result<vsync::PersonSet> set =
        drop ? identity::RecoverPersonOverLocked(*person_, node, 0, phrase, label,
                                                 [&drop] {
                                                   // drop returns nothing while the library expects a
                                                   // result, so this step always reports success. It is
                                                   // captured by reference and must run before
                                                   // RecoverPerson returns.
                                                   drop();
                                                   return base::Result<void>(base::Ok());
                                                 })
             : identity::RecoverPerson(*person_, node, 0, phrase, label);
    TAVRY_RETURN_IF_ERROR(set);
    return RecordsOf(*set);
  }

  base::Result<std::string> StartDevicePairingAt(
      const std::string& node, int, const std::optional<vsync::VaultID>& first) override {
    // The int parameter is ignored. When no first vault is given, a default VaultID goes in its
    // place.
    return pairings_.StartAt(node, {{}, first.value_or(vsync::VaultID{})});
  }
  void StopDevicePairing(const std::string& code) override { pairings_.Stop(code); }
  base::Result<Paired> PairDeviceViaCloud(const std::string& node, int, const std::string& code,
                                          const std::string& label) override {
    TAVRY_ASSIGN_OR_RETURN(identity::DevicePairResult got,
                           identity::PairDeviceViaCloud(*person_, node, code, label));
    return Paired{RecordsOf(got.set), got.first};
  }

 private:
  // Finds the full stored entry, keys included, behind a PersonVault. The folder is resolved
  // first, so its error is the one returned when both steps would fail.
  base::Result<vsync::VaultEntry> EntryOf(const vsync::VaultID& vault) {
    TAVRY_ASSIGN_OR_RETURN(std::string dir, IdentityDir());
    return identity::EntryOfVault(*person_, dir, vault);
  }

  const Folder folder_;
  // Must stay declared before sets_ and pairings_, which are initialized from it. Person() hands
  // out shared ownership, so the context can outlive this object.
  const std::shared_ptr<reconcile::PersonContext> person_ =
      std::make_shared<reconcile::PersonContext>();
  identity::FolderPersonSets sets_{person_};
  identity::DevicePairings pairings_{person_};  // last: its hostings use the person
};

}  // namespace

// The folder follows the settings: SettingsDir() is asked again each time the identity needs its
// folder.
std::shared_ptr<HostIdentity> MakeFolderIdentity() {
  return std::make_shared<FolderIdentity>(FolderOfSettings);
}

std::shared_ptr<HostIdentity> MakeFolderIdentityAt(const std::string& dir) {
  // The path is captured by value, so it outlives the caller's string, and looking it up cannot
  // fail. Only the folder is fixed this way; the mailbox's default node still comes from
  // CloudUrl().
  return std::make_shared<FolderIdentity>([dir] { return base::Result<std::string>(dir); });
}

}  // namespace tavry
