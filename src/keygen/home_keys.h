// The home key of an open vault moving forward: rotating it to the next generation sealed to
// every member and device that cannot derive it (home_rotation.cpp), and settling a rotation in
// the background (settle_queue.cpp): the old generation's bucket is owed the membership document
// until a forward succeeds ("state/rotations-owed.json", resumed after a restart and after good
// rounds), is listed for draining, and every note is based at the new generation
// (home_bases.cpp). A master rotation (master_rotation.cpp) switches to a fresh master, seals the
// store again under it and then the node's copy over the next home bucket legs (reseal.cpp),
// after which the retiring master is dropped. A keyring another device of the vault offers is
// taken up as keyring_offer.h judges it (offered_keyring.cpp).
//
//   options.attach = [](Coordinator& vault, VaultSeams&) { HomeKeys::AttachTo(vault); };
//   TAVRY_RETURN_IF_ERROR(HomeKeys::Of(vault)->RotateHomeGeneration());
//
// Needs the vault's home rights (membership/vault/home_rights.h) for the identity and the
// membership edits, and the vault's round part (syncround/vault_round.h) for the node; without
// the round part nothing is forwarded or listed and every rotation stays owed.
//
// Thread safety: every method may be called from any thread while the vault is open. `rot_mu_`
// guards the queue and the drain flag; the owed file has a lock of its own, never taken under
// `rot_mu_`; `unbased_mu_` guards the unbased record. A rotation's caller
// holds the key lock (the coordinator's sync_lock().Exclude()) when rounds may run meanwhile.
#ifndef TAVRY_KEYGEN_HOME_KEYS_H_
#define TAVRY_KEYGEN_HOME_KEYS_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/mutex.h"
#include "base/result.h"
#include "base/secret.h"
#include "crdt/doc.h"
#include "keygen/removals_owed.h"
#include "keygen/retry_pace.h"
#include "keygen/rotations_owed.h"
#include "notedoc/manifest/note_keys.h"
#include "reconcile/coordinator/key_work.h"
#include "reconcile/coordinator/vault_seams.h"
#include "vsync/bucketsync/blob_peer.h"
#include "vsync/ids/ids.h"
#include "vsync/keys/key_rendezvous.h"
#include "vsync/keys/keyring.h"
#include "vsync/keys/keyring_file.h"

namespace tavry::reconcile {
class Coordinator;
}

namespace tavry::keygen {

inline constexpr char kNoNode[] = "no node";
inline constexpr char kNewBucketRound[] = "the rotation's new bucket";
inline const base::Error ErrLastGeneration =
    base::Error::New("vsync: the key generation is at its last value and cannot rotate");
// A generation derived from a master a revoked device still holds would be open to that device.
inline const base::Error ErrMasterRetired = base::Error::New(
    "this device's vault master was retired when a device was revoked; the key rotates once the "
    "rotated keyring from another of this person's devices is here");

// One generation left behind, to be settled.
struct RotationJob {
  vsync::RendezvousKey rv;  // of the old generation's key
  vsync::Hash32 group{};    // the old generation's discovery id
  uint16_t gen = 0;         // the old generation
  bool forward_only = false;
};

class HomeKeys final : public reconcile::KeyWork {
 public:
  // Only inside OpenOptions::attach, after the home rights: every arrival of membership changes
  // adopts the rotations they bring.
  static HomeKeys& AttachTo(reconcile::Coordinator& vault, reconcile::VaultSeams& seams);
  // The attached part; null when none is.
  static HomeKeys* Of(reconcile::Coordinator& vault);

  explicit HomeKeys(reconcile::Coordinator& vault);
  // Ends the drain and resume loops at their next check.
  void Stop() override;

  // ---- Rotating (home_rotation.cpp) ----
  // Whether this device may rotate the home key as `doc` records the membership (home_admin.h).
  base::Result<void> MayRotateHome(const crdt::Reader& doc) const;
  // The wrap of `key` at generation `gen` for every certified recipient `doc` names that cannot
  // derive it, signed by this person's admitting identity. ErrOnlyOwnerOrAdmin without one.
  base::Result<notedoc::ScopeKeyWrap> SealHomeRotation(const crdt::Doc& doc, uint16_t gen,
                                                       const base::Key32& key) const;
  // The next generation derived from the vault master, recorded in the membership document,
  // taken up here and queued for settling. Nothing is written before the membership edit, and
  // only the membership change when taking the key up fails (that error is returned).
  // ErrMasterRetired while the master is one a recorded revocation retired (retired_master.h).
  base::Result<void> RotateHomeGeneration();
  // One line on how the home bucket is named now, for the vault host's log.
  std::string HomeBucketNaming() const;

  // ---- Settling (settle_queue.cpp) ----
  // Records the job's generation as owed, queues the job and starts the drain task unless one
  // runs.
  void QueueRotationSettle(RotationJob job);
  void ResumeOwedRotations() override;
  // Pushes the home membership document into the home bucket of generation `gen`, named by
  // `rv`. kNoNode without a node; the dial's and the push's errors.
  base::Result<void> ForwardHomeRotationTo(const vsync::RendezvousKey& rv, uint16_t gen);
  const RotationsOwed& Owed() const { return owed_; }
  // Puts the envelope of every open vault invitation minted here at the node again under the
  // home key in force while this person may still admit at home, else closes them
  // (envelopes::LinkEnvelopes, when attached); each failure is logged.
  void ResealEnvelopes();

  // ---- Removals (removal_rotation.cpp) ----
  // Writes down that the home key owes a rotation past `removal`'s member.
  void OweRemovalRotation(const OwedRemoval& removal);
  // On a background task of the vault: gives the removal of `member` time to reach their
  // connected devices (AwaitRemovalDelivered), then rotates for every removal owed.
  void RotatePastRemoval(const std::string& member);
  // Waits 3 s, and logs it, when a device of `member` (revoked or not) holds a live home
  // session with this one; returns at once otherwise, and early when the part stops.
  void AwaitRemovalDelivered(const std::string& member);
  // Under the key lock: forgets the removals a generation taken up since has passed, and rotates
  // once for the others. A failed rotation is logged for each member and stays owed.
  void RotatePastOwedRemovals();
  const RemovalsOwed& OwedRemovals() const { return removals_owed_; }

  // ---- Home bases (home_bases.cpp) ----
  void ResumeHomeBases() override;
  // Bases the notes at the membership document's generation unless done; false only when the
  // pass stopped for a key change or the close.
  bool EnsureHomeBases();
  // One basing pass at `gen`: whether the walk reached the end of the notes. A pass that gives
  // way records what it based so far; the next pass at `gen` bases the rest.
  bool RecordHomeBases(uint16_t gen);
  // The notes of the last pass that could not be based, with the reason.
  std::map<vsync::NoteID, std::string> UnbasedNotes() const override;

  // ---- Adopting (adopt_rotation.cpp) ----
  // Takes up the home generations the membership document names above this device's, derived
  // from the master or opened from the wraps addressed to this device or person, in one write of
  // "scopes.json"; whether it took up any. Only generations within 1..65,535 count. A master
  // another device's bucket admin or a recorded revocation retired derives nothing: the rotated
  // keyring is asked for instead.
  bool AdoptHomeRotation();

  // ---- Offered keyrings (offered_keyring.cpp, judged by keyring_offer.h) ----
  // Takes up `offered`, which `by` served, as JudgeOffer says: catching up under the same master
  // (one write of "scopes.json"), or taking over a new master ("keyring.json" written, the ring
  // put in force, the old home bucket listed, the store sealed again). False with the reason
  // otherwise; kOfferAdoptFailed when a new master's step failed after the lines that say why.
  std::pair<bool, std::string> TakeOfferedKeyring(const vsync::KeyringFile& offered,
                                                  const vsync::DeviceID& by,
                                                  bool in_round) override;
  // The catch-up a kCatchUp verdict asks for: generations `from` + 1 .. `to` derived from `own`'s
  // master and taken up in one write, for a peer at `theirs`; false with the reason when the
  // take-up fails.
  std::pair<bool, std::string> CatchUpFromPeer(const vsync::Keyring& own, uint16_t theirs,
                                               uint16_t from, uint16_t to);
  // Asks this person's other devices for their keyring through the node, on a task of the vault
  // that holds no lock while it asks, and runs a whole-vault round when one was taken up. One
  // such task at a time; nothing without a node or the round part, and nothing while the wait
  // after the last fruitless ask lasts (recovery_pace_).
  void RecoverSoon();

  // ---- Master rotation (master_rotation.cpp) ----
  // Makes the new ring from the current one: a fresh master keeping the old as retiring, one
  // generation on (vsync::Keyring::Rotate or Revoke).
  using MasterRotation = std::function<base::Result<vsync::RingChange>(const vsync::Keyring&)>;
  // Switches the vault to the master `rotate` makes, its generation recorded in the membership
  // document, then brings the store and the node's copy under it. The caller holds the key lock.
  // "keyring.json" is written before the membership edit and written back as it was when the
  // edit fails, so the document never names a generation whose master is lost.
  base::Result<void> RotateMaster(const MasterRotation& rotate);
  // At open: records a rotation the document does not name yet, then reseals the store or marks
  // the node's copy owed, as far as the rotation got.
  void FinishMasterRotation() override;
  // Forgets the retiring master once no resealed push is owed; whether it did. Failures are
  // logged, never returned.
  bool DropRetiringMaster();
  // The node's copy is still owed a reseal under the current master.
  bool CloudResealOwed() const { return cloud_reseal_owed_.load(); }

  // ---- Resealing the store and the node's copy (reseal.cpp) ----
  // Seals every stored chunk again under `ring` unless its file says that is done (the notes in
  // step with the store kept so), then drops the retiring master at once without a node or on a
  // limited copy, else leaves the node's copy owed. ReEncrypt's and the keyring write's errors.
  base::Result<void> ResealStore(vsync::KeyringPtr ring);
  // Brings the node's copy through `home` under the current master and drops the retiring one;
  // each failure is logged and leaves the copy owed for the next bucket leg.
  void ResealBucket(vsync::BlobPeer& home);
  // Fetches back the history thinned away here from `home`, then from the rotated home buckets;
  // the first unexpected fetch error.
  base::Result<void> BringBackThinnedPast(vsync::BlobPeer& home);
  // Pushes the notes resealed on arrival; whether none is left unsent.
  bool PushResealedArrivals(vsync::BlobPeer& home);
  void BeforeBucketLeg(vsync::BlobPeer& home) override;
  void AfterBucketLeg(vsync::BlobPeer& home) override;

 private:
  void DrainRotationSettles();
  std::optional<RotationJob> NextRotationJob();
  // Ends draining when no job is queued; whether it did.
  bool StopDraining();
  void SettleOneRotation(const RotationJob& job);
  // Waits the sync pacing's rotation yield; false when the part stopped meanwhile.
  bool Yield();
  // Waits `wait`; false when the part stopped meanwhile.
  bool WaitUnlessStopped(std::chrono::nanoseconds wait);
  // Whether a basing pass stops here: the part stopped, or a key change waits for the lock.
  bool ShouldGiveWay() const;
  void NoteWentUnbased(const vsync::NoteID& note, const std::string& why);
  // The debug lines on every wrap of `doc`, for a device that found none to open.
  void DescribeWraps(const crdt::Reader& doc, const std::vector<std::string>& addressees) const;
  // `next` (opened from the offered file) takes over from `old`: carried over, written, put in
  // force, the old home bucket listed, the store sealed again; whether all of it went well.
  bool TakeOverMaster(const vsync::KeyringPtr& old, const vsync::KeyringPtr& next);
  // Drops the stored home keys from `next`'s generation on and gives `next` the rest.
  void ForgetStoredHomeKeys(vsync::Keyring& next);
  // The node sees this device under its new keys: registered again, on a task of the vault.
  void AfterKeysChanged();
  void ForgetUnbased();
  // The membership edit of a rotation to `wrap`'s generation: the wrap (when it names anyone) and
  // the raised generation, with `new_master`'s bucket-admin key (may be null) where the home
  // records one. The edit's error, wrapped.
  base::Result<void> RecordRotation(const notedoc::ScopeKeyWrap& wrap,
                                    const vsync::Keyring* new_master);
  // Seals `ring`'s generation to the members and records it; for a rotation found at open.
  base::Result<void> RecordRotationOf(const vsync::Keyring& ring);

  reconcile::Coordinator& vault_;
  RotationsOwed owed_;
  RemovalsOwed removals_owed_;
  mutable base::Mutex rot_mu_;
  base::CondVar stop_cv_;
  std::deque<RotationJob> rot_jobs_ ABSL_GUARDED_BY(rot_mu_);
  bool rot_draining_ ABSL_GUARDED_BY(rot_mu_) = false;
  bool stopped_ ABSL_GUARDED_BY(rot_mu_) = false;
  std::atomic<bool> master_retired_said_{false};
  std::atomic<bool> cloud_reseal_owed_{false};
  base::Mutex offer_mu_;
  std::atomic<bool> recovering_{false};
  RetryPace recovery_pace_{std::chrono::seconds(5), std::chrono::minutes(10)};
  mutable base::Mutex unbased_mu_;
  std::map<vsync::NoteID, std::string> unbased_ ABSL_GUARDED_BY(unbased_mu_);
};

}  // namespace tavry::keygen

#endif  // TAVRY_KEYGEN_HOME_KEYS_H_
