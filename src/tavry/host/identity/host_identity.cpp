#include "tavry/host/identity/host_identity.h"

#include <sys/stat.h>

#include "base/path.h"
#include "identity/person_lock.h"
#include "identity/person_mailbox.h"
#include "identity/person_sets.h"
#include "reconcile/coordinator/person_set.h"
#include "tavry/config/app_config.h"
#include "tavry/config/settings.h"

namespace tavry {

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

namespace {

// The folder of the settings file.
base::Result<std::string> FolderOfSettings() {
  auto dir = SettingsDir();
  if (!dir.ok()) {
    return base::Error::New("this build cannot locate a configuration folder for identities");
  }
  return dir;
}

class FolderIdentity : public HostIdentity {
 public:
  FolderIdentity() { person_->SetIdentityDir(FolderOfSettings); }
  base::Result<std::string> IdentityDir() override { return FolderOfSettings(); }
  bool HasPerson() override {
    auto dir = IdentityDir();
    struct stat st;
    return dir.ok() && ::stat(base::JoinPath(*dir, "user.json").c_str(), &st) == 0;
  }
  base::Result<std::vector<PersonVault>> PersonVaults() override {
    TAVRY_ASSIGN_OR_RETURN(std::string dir, IdentityDir());
    TAVRY_ASSIGN_OR_RETURN(vsync::PersonSet set, identity::LoadPersonSetLocked(*person_, dir));
    std::vector<PersonVault> vaults;
    for (const vsync::VaultEntry& e : set.vaults) {
      PersonVault v;
      v.vault_id = e.vault_id;
      v.name = e.name;
      v.node = e.node;
      v.ws_port = static_cast<int>(e.ws_port);
      v.forgotten_at = e.forgotten_at;
      v.deleted_at = e.deleted_at;
      v.delete_files = e.deleted_files;
      v.carries_keys = e.master.has_value() || !e.scopes.empty();
      vaults.push_back(std::move(v));
    }
    return vaults;
  }
  bool HasRecoveryPhrase() override { return false; }
  base::Result<void> ReattachVault(const std::string&, const PersonVault&) override {
    return reconcile::ErrNoPersonSet;
  }
  reconcile::PersonSets* Sets() override { return &sets_; }
  std::shared_ptr<reconcile::PersonContext> Person() override { return person_; }

  void StartPersonMailbox() override {
    // Read at every use, so that a node changed in the settings is the one asked next.
    person_->SetDefaultNode([] { return reconcile::DefaultNode{CloudUrl(), 0}; });
    identity::StartPersonMailbox(*person_);
  }
  void PersonMailboxFast(std::chrono::seconds how_long) override {
    identity::PersonMailboxFast(*person_, how_long);
  }
  void SyncPersonMailboxNow() override { identity::SyncPersonMailboxNow(*person_); }
  void WakePersonMailbox() override { identity::KickPersonMailbox(*person_); }

 private:
  const std::shared_ptr<reconcile::PersonContext> person_ =
      std::make_shared<reconcile::PersonContext>();
  identity::FolderPersonSets sets_{person_};
};

}  // namespace

std::shared_ptr<HostIdentity> MakeFolderIdentity() { return std::make_shared<FolderIdentity>(); }

}  // namespace tavry
