// The flush timers of an open vault: expected.json 3 s after an own write, index.json after note
// paths moved, the store state after local commits, and the paths-changed hook. Each is armed at
// most once however often it is touched, so a burst of edits costs one write of each.
#include <chrono>

#include "base/log.h"
#include "reconcile/coordinator/coordinator.h"

namespace tavry::reconcile {
namespace {

int64_t MillisSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

}  // namespace

void Coordinator::Arm(uint64_t& timer, std::chrono::milliseconds delay,
                      std::function<void()> fire) {
  std::lock_guard guard(expect_mu_);
  if (timer != 0 || Closing() || timers_ == nullptr) return;
  timer = timers_->Start(delay, std::move(fire));
}

void Coordinator::Disarm(uint64_t& timer) {
  std::lock_guard guard(expect_mu_);
  if (timer != 0 && timers_ != nullptr) timers_->Stop(timer);
  timer = 0;
}

void Coordinator::StartTimer(std::chrono::milliseconds delay, std::function<void()> fn) {
  std::lock_guard guard(expect_mu_);
  if (Closing() || timers_ == nullptr) return;
  timers_->Start(delay, std::move(fn));
}

void Coordinator::TouchExpected() {
  Arm(expect_timer_, expected_flush_, [this] { ExpectedFlushNow(); });
}

void Coordinator::TouchIndex() {
  Arm(index_timer_, index_flush_, [this] { IndexFlushNow(); });
}

void Coordinator::TouchStoreState() {
  Arm(state_timer_, state_flush_, [this] { StateFlushNow(); });
}

void Coordinator::PathsMoved() {
  if (!paths_hook_.IsSet()) return;
  Arm(paths_timer_, std::chrono::milliseconds(150), [this] { PathsFlushNow(); });
}

void Coordinator::ExpectedFlushNow() {
  {
    std::lock_guard guard(expect_mu_);
    expect_timer_ = 0;
  }
  (void)BackgroundWait([this] {
    if (auto saved = PersistExpected(); !saved.ok()) {
      base::Logf("[sync] writing the expected writes: {}", saved.error().Text());
    }
  });
}

void Coordinator::IndexFlushNow() {
  {
    std::lock_guard guard(expect_mu_);
    index_timer_ = 0;
  }
  if (!Settled() || Closing()) return;
  if (WholeRoundRunning()) return TouchIndex();
  (void)BackgroundWait([this] {
    const auto start = std::chrono::steady_clock::now();
    const int64_t loads = docs_->Loads(), stats = blobs_->StatCalls();
    if (auto saved = PersistIndex(); !saved.ok()) {
      base::Logf("[sync] writing the note-state file: {}", saved.error().Text());
    }
    const int64_t index_ms = MillisSince(start);
    const int64_t loaded = docs_->Loads() - loads, statted = blobs_->StatCalls() - stats;
    FlushStoreState();
    const int64_t total_ms = MillisSince(start);
    if (total_ms > 1000) {
      base::Logf(
          "[sync] state flush took {}ms (index {}ms with {} load(s) and {} stat(s), graph+pack "
          "index {}ms)",
          total_ms, index_ms, loaded, statted, total_ms - index_ms);
    }
  });
}

void Coordinator::StateFlushNow() {
  {
    std::lock_guard guard(expect_mu_);
    state_timer_ = 0;
  }
  if (Closing() || !Settled()) return;
  if (WholeRoundRunning()) return TouchStoreState();
  (void)BackgroundWait([this] {
    // The store moved on during the flush (or could not be marked): another round.
    if (!FlushStoreState()) TouchStoreState();
  });
}

void Coordinator::PathsFlushNow() {
  {
    std::lock_guard guard(expect_mu_);
    paths_timer_ = 0;
  }
  if (!Closing()) paths_hook_();
}

bool Coordinator::FlushStoreState() {
  quiet_flush_();
  SaveVectorCache();
  const int64_t mark = blobs_->WriteMark();
  if (store_flushed_at_ == mark + 1) return true;
  if (!docs_->SaveGraph().ok() || !blobs_->SavePackIndex().ok()) return false;
  return MarkStoreClean(mark);
}

bool Coordinator::MarkStoreClean(int64_t mark) {
  auto marked = blobs_->MarkCleanIfUnchanged(mark);
  if (!marked.ok()) {
    base::Logf("[sync] the store could not be marked clean: {}", marked.error().Text());
    return false;
  }
  if (!*marked) return false;
  store_flushed_at_ = mark + 1;
  return true;
}

base::Result<void> Coordinator::PersistIndex() {
  int loads = 0;
  if (auto records = RefreshedRecords(&loads); records.ok()) {
    SeedTasks(*records);
    states_.Replace(*std::move(records));
  }
  return SaveStateFile(root_, seal_.get(), states_);
}

base::Result<void> Coordinator::PersistExpected() {
  return SaveExpected(root_, seal_.get(), expect_);
}

}  // namespace tavry::reconcile
