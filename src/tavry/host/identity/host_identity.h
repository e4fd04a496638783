// What the vault host reads of the person's records in the identity folder (the folder of the
// settings file): whether this device holds a person, the person's vault entries, whether a
// recovery phrase exists, and putting a vault folder back from an entry. The person set itself is
// kept by the identity code, in "person.json" beside the identity file.
//
//   auto id = MakeFolderIdentity();
//   if (!id->HasPerson()) ...   // the first-run answer
//
// Thread safety: implementations may be called from any thread.
#ifndef TAVRY_TAVRY_HOST_IDENTITY_HOST_IDENTITY_H_
#define TAVRY_TAVRY_HOST_IDENTITY_HOST_IDENTITY_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "reconcile/coordinator/person_context.h"
#include "reconcile/coordinator/person_set.h"
#include "tavry/host/identity/person_records.h"
#include "tavry/host/identity/recovery_records.h"
#include "vsync/ids/ids.h"

namespace tavry {

class HostIdentity {
 public:
  virtual ~HostIdentity() = default;
  // The identity folder; fails when this build cannot locate a configuration folder.
  virtual base::Result<std::string> IdentityDir() = 0;
  // Whether the identity folder holds a person ("user.json" exists).
  virtual bool HasPerson() = 0;
  // The person set's vault entries, in list order; its read error.
  virtual base::Result<std::vector<PersonVault>> PersonVaults() = 0;
  // Whether the person holds a recovery phrase that is not retired.
  virtual bool HasRecoveryPhrase() = 0;
  // Puts the folder back on this device from the entry: the old key files set aside, fresh ones
  // written.
  virtual base::Result<void> ReattachVault(const std::string& folder, const PersonVault& entry) = 0;
  // The person set as the vault engine reads it (vault names); null when none is kept.
  virtual reconcile::PersonSets* Sets() = 0;
  // The person every vault of this host opens for, sharing the person lock with Sets(); null
  // when the host makes its own.
  virtual std::shared_ptr<reconcile::PersonContext> Person() { return nullptr; }

  // ---- The person set's devices and vaults; each answers ErrNotAvailable by default ----
  virtual base::Result<PersonRecords> LocalPersonSet();
  // This device's person-level id; nothing when this device keeps none.
  virtual std::optional<vsync::DeviceID> LocalPersonDevice();
  // Marks the entry deleted at `at` (Unix ms) with the files flag, drops its keys and leaves the
  // vault out on every device that lists it; an entry already deleted stays as it is.
  virtual base::Result<void> MarkVaultDeleted(int64_t at, bool files, const vsync::VaultID& vault);
  // Puts the vault on (`exclude`) or takes it off the device's list of vaults it leaves out.
  virtual base::Result<void> SetVaultExcluded(bool exclude, const vsync::DeviceID& device,
                                              const vsync::VaultID& vault);
  // Marks a live entry forgotten when OnNoDevice holds; else "a device of yours still has this
  // vault; take it off there first". No entry, or one forgotten or deleted: nothing, no error.
  virtual base::Result<void> ForgetVault(bool count_self, const vsync::VaultID& vault);
  // "this device cannot remove itself; remove it from another of yours" for this device's id.
  virtual base::Result<void> RevokePersonDevice(const vsync::DeviceID& device);
  // Writes a new replica's key files into `folder` from the entry; "%s already holds a vault".
  virtual base::Result<void> Materialize(const std::string& folder, const PersonVault& entry);
  // The person mailbox: starts its task (once, at application start); poll quickly for
  // `how_long`; poll now with every node's rest after failures forgotten; a wake that leaves the
  // rests as they are.
  virtual void StartPersonMailbox();
  virtual void PersonMailboxFast(std::chrono::seconds how_long);
  virtual void SyncPersonMailboxNow();
  virtual void WakePersonMailbox();

  // ---- Recovery phrases; empty answers, or ErrNotAvailable, by default ----
  virtual RecoveryState RecoveryStatus();
  virtual std::vector<PhraseCoverage> RecoveryCoverage();
  // A new twelve-word phrase (with `replace`, the others retired).
  virtual base::Result<std::string> EnableRecovery(bool replace);
  // "no such recovery phrase" for an id the person has no phrase under.
  virtual base::Result<void> RetireRecoveryPhrase(const std::string& id);
  // `node` "" for the default node. Coded failures beginning "recovery.".
  virtual base::Result<PhraseCheck> CheckRecoveryPhrase(const std::string& node,
                                                        const std::string& phrase);
  // The recovered person set. Without `drop`, a device that holds a person is refused
  // ("recovery.occupied"); with it, `drop` runs once the person was fetched, before the old
  // person files are set aside.
  virtual base::Result<PersonRecords> RecoverPerson(const std::string& node,
                                                    const std::string& phrase,
                                                    const std::string& label,
                                                    const std::function<void()>& drop);

  // ---- Pairing; ErrNotAvailable by default ----
  // Opens a pairing at the node, served on a task of its own; the code. The WebSocket port is
  // carried in the link, never dialled.
  virtual base::Result<std::string> StartDevicePairingAt(
      const std::string& node, int ws_port, const std::optional<vsync::VaultID>& first);
  virtual base::Result<Paired> PairDeviceViaCloud(const std::string& node, int ws_port,
                                                  const std::string& code,
                                                  const std::string& label);
  // Ends the pairing that showed `code`: the node no longer takes it. Nothing by default.
  virtual void StopDevicePairing(const std::string& code);
};

// The identity folder of the settings file, its person set read from "person.json" there; vault
// folders made and keyed again from its entries, and devices paired through a node.
std::shared_ptr<HostIdentity> MakeFolderIdentity();
// The same over the identity folder `dir`: another device of a person in the same process, as
// the tests of pairing keep one.
std::shared_ptr<HostIdentity> MakeFolderIdentityAt(const std::string& dir);

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_IDENTITY_HOST_IDENTITY_H_
