// Stand-ins for the index loop's tests: a clock that waits no real time, model loaders that
// count what they were asked, a vault and an indexer that record what the loop did.
#ifndef TAVRY_TAVRY_HOST_MODEL_STAND_INS_TEST_UTIL_H_
#define TAVRY_TAVRY_HOST_MODEL_STAND_INS_TEST_UTIL_H_

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "reconcile/vecrank/vecrank_test_util.h"
#include "tavry/host/index_loop.h"
#include "tavry/host/model_loaders.h"
#include "tavry/host/wait_clock.h"

namespace tavry::testing {

// Auto-advancing: every Wait moves the time on at once and calls `on_wait`. Otherwise a Wait
// blocks until Advance has moved the time past its end, or until its stop.
class FakeWaitClock final : public WaitClock {
 public:
  explicit FakeWaitClock(bool auto_advance) : auto_(auto_advance) {}

  Clock::time_point Now() override {
    base::MutexLock lock(mu_);
    return now_;
  }
  bool Wait(std::stop_token stop, Clock::duration d) override {
    if (auto_) {
      Clock::time_point now;
      {
        base::MutexLock lock(mu_);
        now = now_ += d;
      }
      if (on_wait) on_wait(now);
      return !stop.stop_requested();
    }
    base::MutexLock lock(mu_);
    const Clock::time_point end = now_ + d;
    ++waiting_;
    moved_.NotifyAll();
    bool passed =
        moved_.Wait(lock, stop, [&]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) { return now_ >= end; });
    --waiting_;
    return passed;
  }
  // Waits until `n` Waits are in progress (not auto-advancing); false after 30 s.
  bool AwaitWaiters(int n) {
    base::MutexLock lock(mu_);
    return moved_.WaitFor(lock, std::chrono::seconds(30),
                          [&]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) { return waiting_ >= n; });
  }
  void Advance(Clock::duration d) {
    base::MutexLock lock(mu_);
    now_ += d;
    moved_.NotifyAll();
  }
  // Seconds since the clock's start.
  double Seconds(Clock::time_point t) const {
    return std::chrono::duration<double>(t - kStart).count();
  }

  static constexpr Clock::time_point kStart{std::chrono::hours(1000)};
  std::function<void(Clock::time_point)> on_wait;  // set before the clock is used

 private:
  const bool auto_;
  base::Mutex mu_;
  base::StopCondVar moved_;
  Clock::time_point now_ ABSL_GUARDED_BY(mu_) = kStart;
  int waiting_ ABSL_GUARDED_BY(mu_) = 0;
};

class FakeStatic final : public embed::StaticEmbedder {
 public:
  int Dims() const override { return 4; }
  embed::Vector Embed(std::string_view) const override { return {}; }
  std::string ModelID() const override { return "static-test"; }
};

// Loaders whose answers the test sets; every call counted.
struct CountingLoaders {
  std::function<base::Result<modelfetch::Installed>(const base::Context& ctx,
                                                    const std::string& model)>
      deliver = [](const base::Context&, const std::string& model) {
        return modelfetch::Installed{{"file", "/models/" + model}};
      };
  std::function<base::Result<Loaded<embed::Reranker>>()> open_reranker;
  std::function<base::Result<Loaded<embed::Embedder>>(const base::Context&)> open_embedder =
      [this](const base::Context&) -> base::Result<Loaded<embed::Embedder>> {
    auto e = std::make_shared<vecrank::TableEmbedder>("embedder-test", 4);
    return Loaded<embed::Embedder>{e, [this] { ++closed; }};
  };
  std::atomic<int> static_fetches{0}, rerank_fetches{0}, static_loads{0}, rerank_loads{0};
  std::atomic<int> embedder_loads{0}, closed{0}, released{0};

  void ResetCounts() {
    for (std::atomic<int>* n : {&static_fetches, &rerank_fetches, &static_loads, &rerank_loads,
                                &embedder_loads, &closed, &released}) {
      *n = 0;
    }
  }

  ModelLoaders Make(WaitClock& clock) {
    ModelLoaders l;
    l.ensure = [this](const base::Context& ctx, const modelfetch::Spec& spec) {
      ++(spec.name == kRerankModelName ? rerank_fetches : static_fetches);
      return deliver(ctx, spec.name);
    };
    l.load_static = [this](const modelfetch::Installed&) {
      ++static_loads;
      return base::Result<std::shared_ptr<embed::StaticEmbedder>>(std::make_shared<FakeStatic>());
    };
    l.load_reranker = [this](const modelfetch::Installed&) {
      ++rerank_loads;
      return open_reranker();
    };
    l.new_embedder = [this](const base::Context& ctx) {
      ++embedder_loads;
      return open_embedder(ctx);
    };
    l.release_memory = [this] { ++released; };
    l.clock = &clock;
    return l;
  }
};

// What the loop did with its indexer; kept by the vault, so it outlives the loop.
struct PassLog {
  std::shared_ptr<embed::StaticEmbedder> static_model;
  std::function<bool()> stand_down;
  std::vector<WaitClock::Clock::time_point> began, deadlines;
};

class RecordingPasses final : public IndexPasses {
 public:
  RecordingPasses(WaitClock& clock, PassLog& log,
                  std::function<base::Result<embed::PassStats>()> answer)
      : clock_(clock), log_(log), answer_(std::move(answer)) {}
  void SetStatic(std::shared_ptr<embed::StaticEmbedder> model) override {
    log_.static_model = std::move(model);
  }
  void SetStandDown(std::function<bool()> fn) override { log_.stand_down = std::move(fn); }
  base::Result<embed::PassStats> Pass(std::stop_token,
                                      embed::PassClock::time_point deadline) override {
    log_.began.push_back(clock_.Now());
    log_.deadlines.push_back(deadline);
    return answer_();
  }

 private:
  WaitClock& clock_;
  PassLog& log_;
  std::function<base::Result<embed::PassStats>()> answer_;
};

// A vault whose change generation, sync and search marks the test sets; it records the models
// installed and the progress sent.
class RecordingVault final : public IndexVault {
 public:
  explicit RecordingVault(WaitClock& clock) : clock_(clock) {}

  bool Current() override { return current; }
  bool SyncWanted() override { return sync_wanted && sync_wanted(); }
  bool SearchWanted() override { return search_wanted && search_wanted(); }
  uint64_t ChangeGen() override { return gen.load(); }
  void SetEmbedder(std::shared_ptr<embed::Embedder> e) override { embedder = std::move(e); }
  void SetStatic(std::shared_ptr<embed::StaticEmbedder> s) override { static_model = std::move(s); }
  void SetReranker(std::shared_ptr<embed::Reranker> r) override { reranker = std::move(r); }
  std::unique_ptr<IndexPasses> NewIndexer(std::shared_ptr<embed::Embedder> e) override {
    indexer_embedder = e;
    return std::make_unique<RecordingPasses>(clock_, passes, answer);
  }
  void Progress(const embed::PassStats& s) override { progress.push_back(s); }

  std::atomic<bool> current{true};
  std::atomic<uint64_t> gen{1};
  std::function<bool()> sync_wanted, search_wanted;
  std::function<base::Result<embed::PassStats>()> answer = [] {
    return base::Result<embed::PassStats>(embed::PassStats{.done = true});
  };
  std::shared_ptr<embed::Embedder> embedder, indexer_embedder;
  std::shared_ptr<embed::StaticEmbedder> static_model;
  std::shared_ptr<embed::Reranker> reranker;
  PassLog passes;
  std::vector<embed::PassStats> progress;

 private:
  WaitClock& clock_;
};

}  // namespace tavry::testing

#endif  // TAVRY_TAVRY_HOST_MODEL_STAND_INS_TEST_UTIL_H_
