/*
 * Drives one vault's indexing as a single loop on its own task. After the models are acquired,
 * each round first gives way to sync and search, then picks up a newly arrived static model, then
 * asks PassDue, and only then runs a pass. The marks `done` and `quiet` carry the state between
 * rounds. Each wait goes through the given clock, and one that returns false ends the loop.
 */
#include "tavry/host/index_loop.h"

#include <algorithm>

#include "absl/cleanup/cleanup.h"
#include "base/log.h"
#include "modelfetch/spec.h"
#include "vlog/vlog.h"

namespace tavry {
namespace {

using Clock = WaitClock::Clock;

// A change generation and when the loop saw it; none while unset.
struct GenMark {
  bool set = false;
  uint64_t gen = 0;
  Clock::time_point at{};
};

void LogPass(const embed::PassStats& s, int64_t ms) {
  // A pass that found nothing and is not done would only fill the log.
  if (s.total <= 0 && !s.done) return;
  vlog::Debugf("[index] pass: {} of {} indexed, {} set aside, done={}, in {}ms{}", s.indexed,
               s.total, s.set_aside, s.done, ms, s.gave_way ? ", gave way to sync" : "");
}

// Whether a pass is due now; otherwise the loop looks again in 5 s.
bool PassDue(IndexVault& v, Clock::time_point now, const GenMark& done, GenMark& quiet) {
  if (!done.set || now - done.at >= kRecheckDone) return true;
  const uint64_t gen = v.ChangeGen();
  if (gen == done.gen) return false;
  // Each new generation restarts the quiet window. If 8 is seen at 20 s and 9 at 25 s, the pass is
  // due at the first look from 40 s on.
  if (!quiet.set || quiet.gen != gen) quiet = GenMark{true, gen, now};
  if (now - quiet.at < kQuietWindow) return false;
  quiet = {};
  return true;
}

}  // namespace

SearchPlan SearchPlanFor(std::string_view device_load) {
  if (device_load == "light") return {.embedder = false, .reranker = false};
  if (device_load == "balanced") return {.embedder = true, .reranker = false};
  return {};
}

std::shared_ptr<embed::Embedder> AcquireEmbedder(std::stop_token stop, const IndexLoopParts& p) {
  Clock::duration pause = kFirstRetry;
  for (bool first = true;; first = false) {
    base::Result<std::shared_ptr<embed::Embedder>> got = p.models.Acquire(base::Context{stop});
    if (got.ok()) return got.value();
    // These errors will not pass with time, so no retry follows.
    if (base::Is(got.error(), modelfetch::ErrNoModelNamed) ||
        base::Is(got.error(), embed::ErrNoModel) || stop.stop_requested()) {
      return nullptr;
    }
    if (first) base::Logf("[index] no model yet, searching lexically only: {}", got.error().Text());
    if (!p.clock.Wait(stop, pause) || !p.vault.Current()) return nullptr;
    // The pauses run 30, 60, 120, 240 and 480 s, then stay at 900 s.
    pause = std::min<Clock::duration>(pause * 2, kLongestRetry);
  }
}

void RunIndexLoop(std::stop_token stop, const IndexLoopParts& p, SearchPlan plan) {
  IndexVault& v = p.vault;
  // Runs last: the shared embedder is given back first.
  absl::Cleanup clear = [&v] {
    v.SetEmbedder(nullptr);
    v.SetStatic(nullptr);
    v.SetReranker(nullptr);
  };
  std::shared_ptr<embed::Embedder> embedder;
  if (plan.embedder) {
    embedder = AcquireEmbedder(stop, p);
    // Only a plan that wants the embedder ends here; a light plan goes on with a null one and
    // waits for the static model.
    if (embedder == nullptr) return;
    v.SetEmbedder(embedder);
  }
  // Declared between `clear` and `ix`, so on return the indexer is destroyed first, then the
  // reference is given back, then the vault's models are cleared. Without an embedder nothing was
  // acquired, so nothing is released.
  absl::Cleanup release = [&] {
    if (embedder == nullptr) return;
    embedder.reset();
    p.models.Release();
  };
  std::unique_ptr<IndexPasses> ix = v.NewIndexer(embedder);
  p.models.search().StartStatic();
  if (plan.reranker) {
    if (std::shared_ptr<embed::Reranker> r = p.models.search().StartReranker()) v.SetReranker(r);
  }
  // The check at the top of the loop works only between passes; this one lets a running pass give
  // way.
  ix->SetStandDown([&v] { return v.SyncWanted() || v.SearchWanted(); });

  std::shared_ptr<embed::StaticEmbedder> installed;
  GenMark done, quiet;
  auto wait = [&](Clock::duration d) { return p.clock.Wait(stop, d); };
  while (!stop.stop_requested() && v.Current()) {
    if (v.SyncWanted() || v.SearchWanted()) {
      if (!wait(kGiveWayStep)) return;
      continue;
    }
    if (std::shared_ptr<embed::StaticEmbedder> st = p.models.search().StaticModel();
        st != nullptr && st != installed) {
      installed = st;
      ix->SetStatic(st);
      v.SetStatic(st);
      // Forgetting the last finished pass makes PassDue answer true at once, so the notes are
      // passed over with the new model without an edit.
      done = {};
    }
    if ((embedder == nullptr && installed == nullptr) || !PassDue(v, p.clock.Now(), done, quiet)) {
      if (!wait(kLookEvery)) return;
      continue;
    }
    // Taken before the pass lock, so waiting for another vault's pass counts towards the deadline.
    const Clock::time_point began = p.clock.Now();
    base::Result<embed::PassStats> got = [&] {
      std::lock_guard pass(p.models.PassMu());
      return ix->Pass(stop, began + kPassDeadline);
    }();
    if (!got.ok()) {
      // A stop or a cancelled pass ends the loop silently; other errors are logged first.
      if (!stop.stop_requested() && !base::Is(got.error(), embed::ErrPassCancelled)) {
        base::Logf("[index] pass: {}", got.error().Text());
      }
      return;
    }
    const embed::PassStats& s = got.value();
    LogPass(s,
            std::chrono::duration_cast<std::chrono::milliseconds>(p.clock.Now() - began).count());
    v.Progress(s);
    if (s.done) {
      done = GenMark{true, v.ChangeGen(), p.clock.Now()};
      if (!wait(kLookEvery)) return;
    } else {
      // An unset mark makes the next pass due right after the pause, without the quiet window.
      done = {};
      if (!wait(kBehindPause)) return;
    }
  }
}

}  // namespace tavry
