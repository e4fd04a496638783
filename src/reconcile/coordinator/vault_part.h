// A part of an open vault that a later subsystem brings in its own package (sync rounds, key
// rotation, membership, sharing, the doctor, models): attached once by OpenOptions::attach, after
// the store and the engine exist and before the settle starts, and owned by the vault from then
// on. Close stops the parts in the reverse order of their attaching, right after the engine is
// drained and before the vault's final writes, and deletes them after those writes; so a part's
// Stop cancels and awaits its own tasks and lets go of its sessions and node links, while the
// store it may still need in its destructor stays open.
//
//   class SyncRounds final : public VaultPart {
//    public:
//     static SyncRounds* Of(Coordinator& vault) { return vault.Find<SyncRounds>(); }
//     void Stop() override;   // cancels and awaits its rounds
//   };
//   options.attach = [](Coordinator& vault, VaultSeams&) {
//     vault.Attach(std::make_unique<SyncRounds>(vault));
//   };
//
// A close that keeps the vault's state (not CloseDiscarding) calls each part's Closing first of
// all, before the engine drains: for a small record that must be written even when the rest of
// the close runs long.
//
// Thread safety: Closing and Stop are called once each, by the task that closes the vault.
#ifndef TAVRY_RECONCILE_COORDINATOR_VAULT_PART_H_
#define TAVRY_RECONCILE_COORDINATOR_VAULT_PART_H_

namespace tavry::reconcile {

class VaultPart {
 public:
  VaultPart() = default;
  VaultPart(const VaultPart&) = delete;
  VaultPart& operator=(const VaultPart&) = delete;
  virtual ~VaultPart() = default;
  // The first step of a close that keeps the vault's state; nothing by default.
  virtual void Closing() {}
  // Ends what the part runs; nothing by default.
  virtual void Stop() {}
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_VAULT_PART_H_
