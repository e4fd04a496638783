// Closing a vault in a fixed order, the close-progress marker that tells the next opening how
// far an interrupted close (or settle, or checkpoint) got, and the counted background handlers
// that close waits for.
#include <charconv>
#include <chrono>

#include "atomicfile/atomicfile.h"
#include "base/clock.h"
#include "base/fs.h"
#include "base/log.h"
#include "base/quote.h"
#include "base/trim_space.h"
#include "reconcile/coordinator/assets/attachment_rules.h"
#include "reconcile/coordinator/close_report.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/records/editor_view_state.h"
#include "reconcile/coordinator/sync/node_buckets.h"
#include "reconcile/coordinator/sync/node_sync.h"

namespace tavry::reconcile {
namespace {

// Whole seconds in hours, minutes and seconds with unit letters: 42s, 5m0s, 1h2m3s.
std::string AgeText(int64_t seconds) {
  std::string sign = seconds < 0 ? "-" : "";
  const uint64_t s = seconds < 0 ? 0 - static_cast<uint64_t>(seconds) : seconds;
  if (s < 60) return fmt::format("{}{}s", sign, s);
  if (s < 3600) return fmt::format("{}{}m{}s", sign, s / 60, s % 60);
  return fmt::format("{}{}h{}m{}s", sign, s / 3600, s / 60 % 60, s % 60);
}

}  // namespace

void ReportLastCloseAt(const std::string& hidden_dir, int64_t now_ms) {
  const std::string marker = hidden_dir + "/state/close-progress";
  auto text = base::ReadFile(marker);
  if (!text.ok()) return;
  (void)base::RemoveAll(marker);
  std::string_view rest = base::TrimSpace(*text);
  std::string_view stage = rest, when;
  // The time is the last word: a stage name may hold a blank itself ("pack index").
  if (size_t blank = rest.rfind(' '); blank != std::string_view::npos) {
    stage = rest.substr(0, blank);
    when = rest.substr(blank + 1);
  }
  if (stage == "done") return;
  std::string age;
  int64_t ms = 0;
  auto [end, ec] = std::from_chars(when.data(), when.data() + when.size(), ms);
  if (!when.empty() && ec == std::errc() && end == when.data() + when.size()) {
    const int64_t elapsed = now_ms - ms;
    // Rounded to whole seconds, half away from zero.
    const int64_t secs = elapsed >= 0 ? (elapsed + 500) / 1000 : -((-elapsed + 500) / 1000);
    age = ", " + AgeText(secs) + " ago";
  }
  base::Logf(
      "[sync] the last close of this vault got as far as {} and no further{}; what it had not "
      "written is rebuilt now",
      base::Quote(stage), age);
}

void ReportLastClose(const std::string& hidden_dir) {
  ReportLastCloseAt(hidden_dir, base::NowUnixMillis());
}

void Coordinator::CloseProgress(std::string_view stage) {
  if (base::MakeDirs(cx_->StateDir(), 0755).ok()) {
    (void)atomicfile::WriteFile(cx_->StateDir() + "/close-progress",
                                fmt::format("{} {}", stage, base::NowUnixMillis()), 0644);
  }
  cx_->Progress(stage);
}

void Coordinator::Background(std::function<void()> fn) { cx_->handlers.Start(std::move(fn)); }

bool Coordinator::BackgroundWait(const std::function<void()>& fn) { return cx_->handlers.Run(fn); }

void Coordinator::Checkpoint() {
  CloseProgress("checkpoint");
  cx_->engine->absorbing().CheckpointAll();
  CloseProgress("projections");
  cx_->engine->live().FlushProjections();
  cx_->folder_history->Flush();
  if (cx_->seams.settle_point) cx_->seams.settle_point();
}

// Everything up to the final writes: queued work done, no task left running, no timer armed.
void Coordinator::StopTasks() {
  cx_->engine->Drain();
  cx_->handlers.BeginClose();
  {
    base::MutexLock guard(settled_mu_);
    settled_cv_.NotifyAll();  // waiters on the settle give up
  }
  // The parts' own tasks, sessions and links end first, the last attached first.
  for (auto part = parts_.rbegin(); part != parts_.rend(); ++part) (*part)->Stop();
  loop_.request_stop();
  if (loop_.joinable()) loop_.join();
  if (settle_.joinable()) settle_.join();
  sync_->rounds().StopLoop();
  cx_->handlers.WaitIdle();
  for (uint64_t* timer : {&expect_timer_, &index_timer_, &state_timer_, &paths_timer_,
                          &removal_timer_, &heading_timer_}) {
    cx_->timers.Disarm(*timer);
  }
  // Waits for a callback under way; it finds the vault closing and does nothing.
  cx_->timers.StopAll();
  links_->DropIdleLinks();
}

base::Result<void> Coordinator::CloseVault(bool discard) {
  if (closed_.exchange(true) || cx_->engine == nullptr) return base::Ok();  // closed, or never open
  CloseProgress("begin");
  if (!discard) {
    for (const std::unique_ptr<VaultPart>& part : parts_) part->Closing();
  }
  cx_->docs->ingest().Interrupt();  // a pass over the held chunks stops before its next one
  StopTasks();
  if (discard) {
    CloseProgress("discarded");
    DeleteParts();
    lock_->Release();
    lock_ = nullptr;
    return base::Ok();
  }
  CloseProgress("docs");
  attachment_policy_->PersistAssetUse();
  if (auto views = view_state_->views().Flush(); !views.ok()) {
    base::Logf("[sync] writing the view state: {}", views.error().Text());
  }
  cx_->engine->absorbing().CheckpointAll();
  if (auto followed = cx_->engine->FlushHeadingRenames(std::chrono::milliseconds(0));
      !followed.error.ok()) {
    base::Logf("reconcile: following a heading rename at close: {}", followed.error.error().Text());
  }
  cx_->engine->live().CloseAllDocs();
  if (auto committed = cx_->engine->removals().CommitRemovals(); !committed.ok()) {
    base::Logf("[sync] committing the removed notes at close: {}", committed.error().Text());
  }
  cx_->folder_history->Flush();
  if (auto persisted = PersistIndex(); !persisted.ok()) {
    base::Logf("[sync] writing the note records: {}", persisted.error().Text());
  }
  const bool graph = cx_->docs->SaveGraph().ok();
  const bool packs = cx_->blobs->SavePackIndex().ok();
  CloseProgress("marker");
  // A clean mark always comes with current copies of both.
  if (graph && packs) {
    if (auto marked = cx_->blobs->MarkClean(); !marked.ok()) {
      base::Logf("[sync] recording that the store closed cleanly: {}", marked.error().Text());
    }
  }
  // The own-write record is written before "done", which must mean that everything was.
  base::Result<void> expected = PersistExpected();
  CloseProgress("done");
  DeleteParts();
  lock_->Release();
  lock_ = nullptr;
  return expected;
}

void Coordinator::DeleteParts() {
  while (!parts_.empty()) parts_.pop_back();
}

base::Result<void> Coordinator::Close() { return CloseVault(false); }

void Coordinator::CloseDiscarding() { (void)CloseVault(true); }

}  // namespace tavry::reconcile
