// The engine's job queue, its loop, draining and the snapshot kicks.
#include <mutex>

#include "base/log.h"
#include "reconcile/engine/engine.h"

namespace tavry::reconcile {

Engine::Engine(EngineDeps deps, EngineDelays delays) : st_(std::move(deps), delays) {
  ensure_folders = [this](const std::string& rel, bool) { return EnsureFoldersInMemory(rel); };
}

Engine::~Engine() = default;

// Does not wait: false means the queue was full and the job is lost unless the caller keeps it.
bool Engine::TryPush(Job job) {
  base::MutexLock guard(queue_mu_);
  if (queue_.size() >= kQueueRoom) return false;
  queue_.push_back(std::move(job));
  // The loop waiting for work and producers waiting for room share this condition variable, so
  // waking just one could wake the wrong side.
  queue_cv_.NotifyAll();
  return true;
}

std::optional<Engine::Job> Engine::TryPop() {
  base::MutexLock guard(queue_mu_);
  if (queue_.empty()) return std::nullopt;
  Job job = std::move(queue_.front());
  queue_.pop_front();
  queue_cv_.NotifyAll();  // a producer may be waiting for room
  return job;
}

// Waits for room instead of dropping the event. On the loop's own thread a full queue would make
// it wait for itself.
void Engine::Notify(const std::string& rel, bool removed) {
  base::MutexLock lock(queue_mu_);
  queue_cv_.Wait(lock, [this]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(queue_mu_) {
    return queue_.size() < kQueueRoom;
  });
  queue_.push_back(Job{removed ? JobKind::kRemove : JobKind::kAbsorb, rel, {}});
  queue_cv_.NotifyAll();
}

void Engine::Dispatch(const Job& job) {
  switch (job.kind) {
    case JobKind::kAbsorb:
      (void)Placing(false, [&] { return absorbing_.AbsorbPathOnce(job.rel, true); });
      break;
    case JobKind::kSettleHeld:
      absorbing_.SettleAbsorb(job.rel);
      break;
    case JobKind::kRemove:
      if (auto removed = removals().Remove(job.rel); !removed.ok()) {
        base::Logf("[sync] {}", removed.error().Text());
      }
      break;
    case JobKind::kRelease:
      live_.ReleaseNow(job.id);
      break;
  }
}

void Engine::Run(std::stop_token stop) {
  // Taking queue_mu_ keeps the wake from falling between the loop's check of its condition and its
  // sleep, where it would be missed.
  std::stop_callback wake(stop, [this] {
    base::MutexLock guard(queue_mu_);
    queue_cv_.NotifyAll();
  });
  bool kick_first = false;  // alternate when both are ready, so neither starves the other
  while (true) {
    std::optional<Job> job;
    bool kick = false;
    {
      base::MutexLock lock(queue_mu_);
      queue_cv_.Wait(lock, [&]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(queue_mu_) {
        return stop.stop_requested() || kick_ || !queue_.empty();
      });
      // Jobs still queued stay there; Drain can run them.
      if (stop.stop_requested()) break;
      if (kick_ && (kick_first || queue_.empty())) {
        kick_ = false;
        kick = true;
      } else {
        job = std::move(queue_.front());
        queue_.pop_front();
        queue_cv_.NotifyAll();
      }
      kick_first = !kick_first;
    }
    // Runs with queue_mu_ released, so producers can push meanwhile and the work itself may queue
    // jobs.
    if (kick) {
      SnapshotOne();
    } else {
      Dispatch(*job);
    }
  }
  stopped_ = true;
}

// Runs jobs on the caller's thread until the queue is empty, those added meanwhile included;
// snapshot kicks are left alone.
void Engine::Drain() {
  while (auto job = TryPop()) Dispatch(*job);
}

// The note goes in before the kick, so a loop woken by it finds the note. The kick is a flag and
// takes no room in the queue.
void Engine::SnapshotSoon(const vsync::NoteID& note) {
  {
    base::MutexLock guard(snap_mu_);
    snap_wanted_.insert(note);
  }
  base::MutexLock guard(queue_mu_);
  kick_ = true;
  queue_cv_.NotifyAll();
}

void Engine::SnapshotOne() {
  vsync::NoteID note;
  bool more = false;
  {
    base::MutexLock guard(snap_mu_);
    if (snap_wanted_.empty()) return;
    note = *snap_wanted_.begin();
    snap_wanted_.erase(snap_wanted_.begin());
    more = !snap_wanted_.empty();
  }
  // One note per turn: with three wanted, the loop is kicked again twice, and queued jobs get
  // their turns in between.
  if (more) {
    base::MutexLock guard(queue_mu_);
    kick_ = true;
    queue_cv_.NotifyAll();
  }
  auto made = st_.deps.docs->snapshots().MaybeSnapshot(note);
  if (!made.ok()) {
    base::Logf("reconcile: snapshotting note {}: {}", vsync::NoteHex(note), made.error().Text());
  }
}

void Engine::NotifyChange(const std::string& rel, const vsync::NoteID& note) {
  // ReconcileCtx compares this count before and after its pass to tell whether anything changed.
  ++st_.commits;
  if (st_.deps.on_change) st_.deps.on_change(note, rel);
  if (on_commit) on_commit(note);
}

int64_t Engine::MtimeOf(const struct stat& st) {
  // Nanoseconds since the epoch: 2 s and 5 ns give 2000000005. The cast comes first so that the
  // product is computed in 64 bits.
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

}  // namespace tavry::reconcile
