// Settling rotations: the queue of generations left behind, their forwards to the old buckets
// and the owed list that outlives a restart.
#include <chrono>

#include "base/log.h"
#include "envelopes/link_envelopes.h"
#include "keygen/home_admin.h"
#include "keygen/home_keys.h"
#include "membership/vault/home_rights.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/coordinator/sync/sync_rounds.h"
#include "syncround/vault_round.h"
#include "vsync/keys/key_derive.h"

namespace tavry::keygen {

// The vault owns the new HomeKeys, and the handler below holds a plain reference to it, so the
// handler must not be called once the vault has let go of it.
HomeKeys& HomeKeys::AttachTo(reconcile::Coordinator& vault, reconcile::VaultSeams& seams) {
  HomeKeys& keys = vault.Attach(std::make_unique<HomeKeys>(vault));
  // The handler already in the seams is moved into the new one and runs first, so several parts
  // can chain onto the same event.
  seams.membership_arrived = [arrived = std::move(seams.membership_arrived), &keys] {
    if (arrived) arrived();
    (void)keys.AdoptHomeRotation();
  };
  return keys;
}

HomeKeys* HomeKeys::Of(reconcile::Coordinator& vault) { return vault.Find<HomeKeys>(); }

HomeKeys::HomeKeys(reconcile::Coordinator& vault)
    : vault_(vault),
      owed_(vault.Root() + "/.tavry/state/rotations-owed.json"),
      removals_owed_(vault.Root() + "/.tavry/state/removal-rotation.json") {}

// Wakes the waiters and ends the handing out of jobs. Jobs still queued are not run, but their
// generations stay in the owed file for ResumeOwedRotations.
void HomeKeys::Stop() {
  base::MutexLock lock(rot_mu_);
  stopped_ = true;
  stop_cv_.NotifyAll();
}

bool HomeKeys::Yield() { return WaitUnlessStopped(vault_.sync().pacing().Pace()->rotation_yield); }

// True when the whole wait went by, false when Stop came before or during it. The predicate keeps
// a spurious wake-up from cutting the wait short.
bool HomeKeys::WaitUnlessStopped(std::chrono::nanoseconds wait) {
  base::MutexLock lock(rot_mu_);
  stop_cv_.WaitFor(lock, wait,
                   [this]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(rot_mu_) { return stopped_; });
  return !stopped_;
}

void HomeKeys::QueueRotationSettle(RotationJob job) {
  // Written to disk before the job is queued, so a process that ends in between still finds the
  // generation owed at its next start.
  owed_.Record(job.gen);
  bool draining = false;
  {
    base::MutexLock lock(rot_mu_);
    rot_jobs_.push_back(std::move(job));
    // Only the caller that finds the flag false starts a drain. Of two calls in a row, the second
    // leaves its job to the drain the first one started.
    draining = std::exchange(rot_draining_, true);
  }
  if (!draining) vault_.Background([this] { DrainRotationSettles(); });
}

void HomeKeys::ResumeOwedRotations() {
  if (!removals_owed_.Load().empty()) vault_.Background([this] { RotatePastOwedRemovals(); });
  const std::vector<uint16_t> owed = owed_.Load();
  if (owed.empty()) return;
  std::set<uint16_t> queued;
  {
    base::MutexLock lock(rot_mu_);
    // Generations still waiting in the queue are noted so that the loop below does not queue them
    // twice.
    for (const RotationJob& job : rot_jobs_) queued.insert(job.gen);
  }
  const vsync::KeyringPtr ring = vault_.sync().CurrentKeyring();
  for (uint16_t gen : owed) {
    if (queued.contains(gen)) continue;
    std::optional<base::Key32> key = ring->HomeKeyAt(gen);
    if (!key) {
      base::Logf(
          "[identity] the rotation owed to generation {}'s bucket cannot be resumed: this "
          "device no longer derives that generation's key",
          gen);
      // Without the key there is no rendezvous to forward to, so the entry is dropped; kept, it
      // would be logged again at every resume.
      owed_.Clear(gen);
      continue;
    }
    base::Logf("[identity] resuming the rotation owed to generation {}'s bucket", gen);
    QueueRotationSettle({.rv = vsync::DeriveRendezvousKey(*key),
                         .group = vsync::DiscoveryOf(*key),
                         .gen = gen,
                         .forward_only = true});
  }
}

std::optional<RotationJob> HomeKeys::NextRotationJob() {
  base::MutexLock lock(rot_mu_);
  if (rot_jobs_.empty() || stopped_) return std::nullopt;
  RotationJob job = std::move(rot_jobs_.front());
  rot_jobs_.pop_front();
  return job;
}

// The look at the queue and the clearing of the flag share one hold of the lock. Split in two, a
// job queued in between would see a drain still running, start none, and be left lying.
bool HomeKeys::StopDraining() {
  base::MutexLock lock(rot_mu_);
  if (!rot_jobs_.empty() && !stopped_) return false;
  rot_draining_ = false;
  return true;
}

// Settles every queued job first, then sees to the home bases, asks for a sync round and ends only
// if no job came in meanwhile. A later job sends it round again, so one drain can serve many
// rotations.
void HomeKeys::DrainRotationSettles() {
  for (;;) {
    if (std::optional<RotationJob> job = NextRotationJob()) {
      SettleOneRotation(*job);
      continue;
    }
    if (!EnsureHomeBases()) {
      // Cut short for a key change: it takes the lock in between.
      if (!Yield()) return;
      continue;
    }
    vault_.Background([this] { (void)vault_.sync().rounds().SyncAllFor(kNewBucketRound, false); });
    if (StopDraining()) return;
  }
}

void HomeKeys::SettleOneRotation(const RotationJob& job) {
  if (!job.forward_only) ResealEnvelopes();
  // A failed forward keeps its entry in the owed file and is not retried here; the next resume
  // queues it again.
  if (base::Result<void> forwarded = ForwardHomeRotationTo(job.rv, job.gen); !forwarded.ok()) {
    base::Logf("[identity] leaving the vault's rotation at generation {}'s bucket: {} (still owed)",
               job.gen, forwarded.error().Text());
  } else {
    base::Logf("[identity] the vault's rotation is left at generation {}'s bucket", job.gen);
    owed_.Clear(job.gen);
  }
  // Noted after a success and a failure alike, since the old bucket has been left in both cases.
  if (auto* round = syncround::VaultRound::Of(vault_)) {
    round->orphans().NoteHomeLeft(job.rv, job.gen);
  }
}

void HomeKeys::ResealEnvelopes() {
  envelopes::LinkEnvelopes* envelopes = envelopes::LinkEnvelopes::Of(vault_);
  if (envelopes == nullptr) return;
  const membership::HomeRights* rights = membership::HomeRights::Of(vault_);
  // The shared pointer keeps the identity alive during the call, as the lambda passes on only a
  // raw pointer, which is null when there are no rights.
  std::shared_ptr<const membership::VaultIdentity> identity =
      rights != nullptr ? rights->Identity() : nullptr;
  const vsync::ScopeID home = vault_.VaultId();
  envelopes->ResealEnvelopes(
      [&](const crdt::Reader& doc) { return HomeAdmitter(doc, home, identity.get()); });
}

base::Result<void> HomeKeys::ForwardHomeRotationTo(const vsync::RendezvousKey& rv, uint16_t gen) {
  const std::string address = vault_.sync().CloudSnapshot().address;
  syncround::VaultRound* round = syncround::VaultRound::Of(vault_);
  // This error is a failed forward to SettleOneRotation, so with no node the generation stays
  // owed.
  if (address.empty() || round == nullptr) return base::Error::New(kNoNode);
  return round->orphans().ForwardHome(address, rv, gen);
}

}  // namespace tavry::keygen
