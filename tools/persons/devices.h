// Two of one person's devices in this process, A holding a vault and B paired by A's link, the
// way "pair" and "revoke" both begin.
#ifndef TAVRY_PERSONS_DEVICES_H_
#define TAVRY_PERSONS_DEVICES_H_

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "base/result.h"
#include "persons/persons.h"
#include "tavry/host/identity/host_identity.h"
#include "tavry/host/vault_service.h"

namespace tavry::persons {

using Vault = std::shared_ptr<reconcile::Coordinator>;

// One device: its identity folder and its service, shut down when it goes.
struct Device {
  explicit Device(const std::string& folder);
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;
  std::shared_ptr<HostIdentity> identity;
  std::unique_ptr<VaultService> svc;
};

// The name "Note <i>.md" of A's i-th note; `prefix` tells later batches apart.
std::string NoteName(int i, const std::string& prefix = "Note");
// How many of the notes `prefix` 0 to `notes` - 1 the vault holds.
int NotesHeld(reconcile::Coordinator& vault, int notes, const std::string& prefix = "Note");
// Writes notes `prefix` 0 to `notes` - 1 on the vault and syncs it with the node.
base::Result<void> WriteNotes(Device& device, reconcile::Coordinator& vault, int notes,
                              const std::string& prefix);

// Keeps every device's settings below `options.dir` (new or empty) and makes device A, a person
// of its own, with a vault of `options.notes` notes synced with the node, open in A's window.
base::Result<std::unique_ptr<Device>> MakeFirstDevice(const Options& options, Vault& vault);

// Waits until `state` holds or `wait` ran out; whether it held.
bool WaitFor(std::chrono::seconds wait, const std::function<bool()>& state);

class PairedDevices {
 public:
  // Keeps both devices' settings below `options.dir` (new or empty), makes A with a vault of
  // `options.notes` notes synced with the node, and pairs B, empty, by the link of A's page; B's
  // vault is open when it returns. Both person mailboxes poll quickly for `options.wait`.
  static base::Result<std::unique_ptr<PairedDevices>> Make(const Options& options);

  // How the pairing stands now.
  PairOutcome Look();
  // Looks until the outcome holds or `options.wait` from now ran out.
  PairOutcome WaitUntilItHolds();

  // B's vault closes and its service shuts down, as when its program ends.
  void TakeBOffline() {
    vb_.reset();
    b_.reset();
  }

  Device& a() { return *a_; }
  Device& b() { return *b_; }
  reconcile::Coordinator& va() { return *va_; }
  reconcile::Coordinator& vb() { return *vb_; }
  const Options& options() const { return options_; }

 private:
  explicit PairedDevices(const Options& options);

  Options options_;
  // Declared before the vaults: the services shut down after the vaults are let go.
  std::unique_ptr<Device> a_, b_;
  Vault va_, vb_;
};

}  // namespace tavry::persons

#endif  // TAVRY_PERSONS_DEVICES_H_
