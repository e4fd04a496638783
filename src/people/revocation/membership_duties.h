// What an open vault's device must honour that reaches it through membership documents: the
// rejected records an owner, maintainer or admin recorded (taken up into the store, which then
// refuses them), this device's own revocation (recorded once and handed to the revoked hook,
// which takes the vault off this device), the home key rotation owed past a revoked device, and
// the untracked holders of the vault's key, which the user may revoke.
//
//   options.attach = [](Coordinator& vault, VaultSeams& seams) {
//     MembershipDuties::AttachTo(vault, seams);   // after the home rights, keys and scopes
//   };
//   MembershipDuties::Of(vault)->SetRevokedHook([](const Revocation& r) { ...wipe after close...
//   });
//
// Nothing is taken from this device without proof under the founder it pinned: a removal or
// revocation counts only when its signer may make it and stands on the chain from that founder.
//
// Thread safety: every method may be called from any thread while the vault is open; the
// revocation is recorded under `mu_`, a leaf.
#ifndef TAVRY_PEOPLE_REVOCATION_MEMBERSHIP_DUTIES_H_
#define TAVRY_PEOPLE_REVOCATION_MEMBERSHIP_DUTIES_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "base/result.h"
#include "crdt/doc.h"
#include "people/revocation/untracked.h"
#include "reconcile/coordinator/atomic_hook.h"
#include "reconcile/coordinator/vault_part.h"
#include "reconcile/coordinator/vault_seams.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {
class Coordinator;
}

namespace tavry::membership {

inline constexpr char kNotUntracked[] = "this device is not an untracked device of this vault";

// This device's revocation from the vault, as ".tavry/revoked.json" keeps it.
struct Revocation {
  std::string reason;  // "removed" or "device"
  int64_t at = 0;      // when it was found, Unix ms
  std::string vault_id;
  std::string name;  // the vault folder's last path element
  friend bool operator==(const Revocation&, const Revocation&) = default;
};

class MembershipDuties final : public reconcile::VaultPart {
 public:
  // Only inside OpenOptions::attach, after the home rights, the home keys and the scope
  // registry: every arrival of membership changes then checks this device's revocation, answers
  // the revocations of other devices and takes up the rejections, and the doctor's repairs reject
  // through RejectRecords.
  static MembershipDuties& AttachTo(reconcile::Coordinator& vault, reconcile::VaultSeams& seams);
  static MembershipDuties* Of(reconcile::Coordinator& vault);
  explicit MembershipDuties(reconcile::Coordinator& vault) : vault_(vault) {}
  void Stop() override { stopped_ = true; }

  // Once the membership was adopted at open: the revocation check and the rejections.
  void AfterAdoption();

  // ---- Rejections ----
  // Records, signed by this person's admitting identity, that the chunks are not accepted, in
  // one edit of the home membership document, then takes the rejections up. An empty list does
  // nothing. keygen::ErrOnlyOwnerOrAdmin without an admitting identity; the edit's errors.
  base::Result<void> RejectRecords(const std::vector<vsync::ChunkKey>& keys,
                                   const std::string& why);
  // Hands every rejection that verifies under each scope's pinned founder (else the one its
  // document names), the home's and the held scopes', to the store. Rejections of a membership
  // document's changes are logged and left: they could set aside the very change that removes
  // their signer. Failures are logged per note.
  void TakeUpRejections();

  // ---- This device's revocation ----
  // Records the revocation the home document proves, once per open vault, and runs the hook
  // with it. Nothing without an identity, a 32-byte founder, a pinned founder (logged once) or
  // when the document names another founder than the pinned one (logged once).
  void CheckRevoked(const crdt::Reader& home);
  // The revocation found while the vault is open.
  std::optional<Revocation> Revoked() const;
  // Replaces the hook; it runs on the task that found the revocation, so it must hand anything
  // slow (closing the vault, wiping it) to a task of its own.
  void SetRevokedHook(std::function<void(const Revocation&)> hook) { hook_.Set(std::move(hook)); }

  // ---- Other devices' revocations ----
  // On a device holding the vault master that may rotate the home key: when a revoked device
  // names exactly the generation after the current one, one rotation as a background task under
  // the key lock. A revocation naming a later generation is logged and ignored.
  void AnswerDeviceRevocations(const crdt::Reader& home);

  // ---- Untracked devices ----
  // UntrackedIn over the keyring's devices and the home document's records (none when it does
  // not load), now; `tracked`: the ids this person's devices hold this vault under.
  std::vector<UntrackedDevice> UntrackedDevices(const std::set<vsync::DeviceID>& tracked);
  // kNotUntracked unless UntrackedDevices lists it; then RevokeDevice (vault_devices.h).
  base::Result<void> RevokeUntrackedDevice(const vsync::DeviceID& device,
                                           const std::set<vsync::DeviceID>& tracked);

 private:
  void MembershipArrived();
  // Logs `line` only the first time `flag` is set.
  static void LogOnce(std::atomic<bool>& flag, const std::string& line);
  void RotatePastRevoked();

  reconcile::Coordinator& vault_;
  std::atomic<bool> stopped_{false};
  mutable base::Mutex mu_;
  std::optional<Revocation> revoked_ ABSL_GUARDED_BY(mu_);
  reconcile::AtomicHook<void(const Revocation&)> hook_;
  std::atomic<bool> said_no_pin_{false}, said_other_founder_{false};
  std::atomic<bool> rotating_{false};
  base::Mutex beyond_mu_;
  std::set<std::string> said_beyond_ ABSL_GUARDED_BY(beyond_mu_);
};

}  // namespace tavry::membership

#endif  // TAVRY_PEOPLE_REVOCATION_MEMBERSHIP_DUTIES_H_
