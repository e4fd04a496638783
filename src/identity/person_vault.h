// One open vault's place among the person's open vaults: the identity folder and this device's
// person-level key file, recorded when the vault opens and dropped when it closes, and the
// vault's taking up of a changed person set.
//
//   options.attach = [](Coordinator& vault, VaultSeams& seams) {
//     PersonInVault::AttachTo(vault, seams);
//     PersonVault::AttachTo(vault, seams.person);   // in the person's open vaults until Stop
//   };
//
// A vault without an identity folder, or whose person-level "device.json" cannot be read, has
// no person for as long as it is open: it is never listed, and publishing does not reach it.
//
// Thread safety: the folder and device are set once at attach and read without a lock.
#ifndef TAVRY_IDENTITY_PERSON_VAULT_H_
#define TAVRY_IDENTITY_PERSON_VAULT_H_

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "reconcile/coordinator/person_context.h"
#include "reconcile/coordinator/vault_part.h"
#include "vsync/keys/keyring_file.h"
#include "vsync/person/person_set.h"

namespace tavry::reconcile {
class Coordinator;
}

namespace tavry::identity {

class PersonVault final : public reconcile::VaultPart {
 public:
  // Records the vault's person (logging "[person] this device's own key could not be read: %v"
  // when the person-level device fails) and lists the vault among the person's open vaults.
  static PersonVault& AttachTo(reconcile::Coordinator& vault,
                               std::shared_ptr<reconcile::PersonContext> person);
  static PersonVault* Of(reconcile::Coordinator& vault);

  PersonVault(reconcile::Coordinator& vault, std::shared_ptr<reconcile::PersonContext> person);
  // Leaves the person's open vaults.
  void Stop() override;

  // The identity folder; empty when this vault has no person.
  const std::string& dir() const { return dir_; }
  // The person-level device; nothing when this vault has no person.
  const std::optional<vsync::DeviceFile>& device() const { return device_; }
  const std::shared_ptr<reconcile::PersonContext>& person() const { return person_; }
  reconcile::Coordinator& vault() const { return vault_; }

  // The open vaults whose person is the folder `dir`, copied under the person lock.
  static std::vector<PersonVault*> OpenIn(reconcile::PersonContext& person, const std::string& dir);

  // Loads the identity again (after a root was added), swapping it in whole; a failure is
  // logged and the old identity stays.
  void ReloadIdentity();
  // Takes up a changed set: the person's vault devices are admitted into this vault's keyring
  // (in the caller's task) and those the set marks revoked are answered (in a counted task).
  void TakeUpSet(const vsync::PersonSet& set);
  // Tests and sets, in one step, that a hello that left devices out was logged for this vault.
  bool FirstHelloCut() { return !hello_cut_said_.exchange(true); }

 private:
  reconcile::Coordinator& vault_;
  const std::shared_ptr<reconcile::PersonContext> person_;
  std::string dir_;
  std::optional<vsync::DeviceFile> device_;
  bool listed_ = false;
  std::atomic<bool> hello_cut_said_{false};
};

}  // namespace tavry::identity

#endif  // TAVRY_IDENTITY_PERSON_VAULT_H_
