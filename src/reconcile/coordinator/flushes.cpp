// The flush timers of an open vault: expected.json 3 s after an own write, index.json after note
// paths moved, the store state after local commits, and the paths-changed hook. Each is armed at
// most once however often it is touched, so a burst of edits costs one write of each.
#include <chrono>

#include "base/log.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/files/folder_tree.h"
#include "reconcile/coordinator/sync/node_sync.h"

namespace tavry::reconcile {
namespace {

// Uses the steady clock, so a change of the system time does not distort the measured duration.
int64_t MillisSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

}  // namespace

// A touch while the timer is pending changes nothing, so the delay runs from the first touch of a
// burst and steady editing cannot put the write off forever.
void Coordinator::TouchExpected() {
  cx_->timers.Arm(expect_timer_, expected_flush_, [this] { ExpectedFlushNow(); });
}

void Coordinator::TouchIndex() {
  cx_->timers.Arm(index_timer_, index_flush_, [this] { IndexFlushNow(); });
}

void Coordinator::TouchStoreState() {
  cx_->timers.Arm(state_timer_, state_flush_, [this] { StateFlushNow(); });
}

// Without a hook no timer is armed. Moves within 150 ms of the first one share a single call.
void Coordinator::PathsMoved() {
  if (!paths_hook_) return;
  cx_->timers.Arm(paths_timer_, std::chrono::milliseconds(150), [this] { PathsFlushNow(); });
}

void Coordinator::ExpectedFlushNow() {
  // Cleared before the write starts, so a touch that arrives during the write arms a new timer and
  // its change is not lost.
  cx_->timers.Clear(expect_timer_);
  (void)BackgroundWait([this] {
    if (auto saved = PersistExpected(); !saved.ok()) {
      base::Logf("[sync] writing the expected writes: {}", saved.error().Text());
    }
  });
}

void Coordinator::IndexFlushNow() {
  cx_->timers.Clear(index_timer_);
  if (!Settled() || cx_->Closing()) return;
  // During a whole round the flush is not dropped but armed again, and it tries once more after
  // the next delay.
  if (cx_->whole_round) {
    TouchIndex();
    // For a test that waits for the flush to come due during a round.
    return cx_->Progress("index flush put off");
  }
  (void)BackgroundWait([this] {
    const auto start = std::chrono::steady_clock::now();
    // The counters are running totals, so the differences taken below give the loads and stats
    // that fell within the index write, including those of other threads.
    const int64_t loads = cx_->docs->Loads(), stats = cx_->blobs->StatCalls();
    if (auto saved = PersistIndex(); !saved.ok()) {
      base::Logf("[sync] writing the note-state file: {}", saved.error().Text());
    }
    const int64_t index_ms = MillisSince(start);
    const int64_t loaded = cx_->docs->Loads() - loads, statted = cx_->blobs->StatCalls() - stats;
    FlushStoreState();
    const int64_t total_ms = MillisSince(start);
    // Only slow flushes are logged. With 1500 ms in total and 1100 ms for the index, the remaining
    // 400 ms are reported for the graph and pack index.
    if (total_ms > 1000) {
      base::Logf(
          "[sync] state flush took {}ms (index {}ms with {} load(s) and {} stat(s), graph+pack "
          "index {}ms)",
          total_ms, index_ms, loaded, statted, total_ms - index_ms);
    }
  });
}

void Coordinator::StateFlushNow() {
  cx_->timers.Clear(state_timer_);
  if (cx_->Closing() || !Settled()) return;
  if (cx_->whole_round) return TouchStoreState();
  (void)BackgroundWait([this] {
    // The store moved on during the flush (or could not be marked): another round.
    if (!FlushStoreState()) TouchStoreState();
  });
}

void Coordinator::PathsFlushNow() {
  cx_->timers.Clear(paths_timer_);
  if (!cx_->Closing() && paths_hook_) paths_hook_();
}

// Returns true only when the store is marked clean at its present write mark. The hook and the
// vector cache come before the early return, so they run even when the store has not changed.
bool Coordinator::FlushStoreState() {
  if (quiet_flush_) quiet_flush_();
  sync_->SaveVectorCache();
  // Read before saving, so that a write landing during the save makes the later marking refuse.
  const int64_t mark = cx_->blobs->WriteMark();
  // The field holds the flushed mark plus one. A flush at mark 7 stores 8, so another call at mark
  // 7 returns here, while at mark 8 it compares with 9 and saves again.
  if (store_flushed_at_ == mark + 1) return true;
  if (!cx_->docs->SaveGraph().ok() || !cx_->blobs->SavePackIndex().ok()) return false;
  return MarkStoreClean(mark);
}

bool Coordinator::StoreWritten() const {
  return cx_->blobs != nullptr && store_flushed_at_ == cx_->blobs->WriteMark() + 1;
}

bool Coordinator::MarkStoreClean(int64_t mark) {
  auto marked = cx_->blobs->MarkCleanIfUnchanged(mark);
  if (!marked.ok()) {
    base::Logf("[sync] the store could not be marked clean: {}", marked.error().Text());
    return false;
  }
  // The store was written to since `mark` was read. This is no error, so nothing is logged, and
  // StateFlushNow arms another round.
  if (!*marked) return false;
  store_flushed_at_ = mark + 1;
  return true;
}

base::Result<void> Coordinator::PersistIndex() {
  int loads = 0;
  // When the refresh fails, the states already held are saved unchanged. SeedTasks must come
  // before Replace, which moves the records away.
  if (auto records = RefreshedRecords(&loads); records.ok()) {
    SeedTasks(*records);
    cx_->states.Replace(*std::move(records));
  }
  return SaveStateFile(cx_->root, cx_->seal.get(), cx_->states);
}

base::Result<void> Coordinator::PersistExpected() {
  return SaveExpected(cx_->root, cx_->seal.get(), cx_->expect);
}

// Disarming first restarts the wait on each call, unlike the Touch methods, so the commit happens
// only after a quiet period without further removals.
void Coordinator::ArmRemovals() {
  cx_->timers.Disarm(removal_timer_);
  cx_->timers.Arm(removal_timer_, removal_commit_, [this] {
    cx_->timers.Disarm(removal_timer_);
    Background([this] { CommitRemovalsNow(); });
  });
}

void Coordinator::CommitRemovalsNow() {
  if (auto committed = cx_->engine->removals().CommitRemovals(); !committed.ok()) {
    base::Logf("[sync] committing the removed notes: {}", committed.error().Text());
  }
  // Runs after the commit attempt, even when that attempt failed.
  folders().TrashVanishedFolders();
}

void Coordinator::ScheduleHeadingRenames() {
  cx_->timers.Disarm(heading_timer_);
  cx_->timers.Arm(heading_timer_, heading_quiet_, [this] {
    cx_->timers.Disarm(heading_timer_);
    Background([this] { FollowHeadingRenames(); });
  });
}

// The quiet time that delays the timer is also passed to the engine. When it reports more to do,
// another wait is scheduled, also after an error.
void Coordinator::FollowHeadingRenames() {
  FlushedHeadings done = cx_->engine->FlushHeadingRenames(heading_quiet_);
  if (!done.error.ok()) {
    base::Logf("reconcile: following a heading rename: {}", done.error.error().Text());
  }
  if (done.more) ScheduleHeadingRenames();
}

}  // namespace tavry::reconcile
