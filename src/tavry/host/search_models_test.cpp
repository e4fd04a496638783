// The static model's task and the lazily loaded re-ranker on stand-in loaders and a clock that
// moves only when the test says.
#include "tavry/host/search_models.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "tavry/host/model_stand_ins_test_util.h"

namespace tavry {
namespace {

using testing::CountingLoaders;
using testing::FakeWaitClock;
using namespace std::chrono_literals;

// Scores every passage 1 until closed; then, like the ONNX re-ranker, ErrNoModel.
class ClosableReranker final : public embed::Reranker {
 public:
  std::string ModelID() const override { return kRerankModelName; }
  base::Result<std::optional<std::vector<float>>> TryScore(
      std::string_view, const std::vector<std::string>& passages) override {
    if (closed) return embed::ErrNoModel;
    return std::optional(std::vector<float>(passages.size(), 1.0f));
  }
  std::atomic<bool> closed{false};
};

// Delivered once `deliver_` is set; loads wait until `let_load_` is set.
class LazyRerankerTest : public ::testing::Test {
 protected:
  LazyRerankerTest() {
    loaders_.deliver = [this](const base::Context& ctx, const std::string&) {
      base::MutexLock lock(mu_);
      (void)changed_.Wait(lock, ctx.stop,
                          [&]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) { return deliver_; });
      delivered_ = true;
      changed_.NotifyAll();
      return base::Result<modelfetch::Installed>(modelfetch::Installed{{"model.ort", "/m"}});
    };
    loaders_.open_reranker = [this]() -> base::Result<Loaded<embed::Reranker>> {
      {
        base::MutexLock lock(mu_);
        changed_.Wait(lock, [&]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) { return let_load_; });
      }
      if (fail_load_) return base::Error::New("onnxembed: bad model");
      auto r = std::make_shared<ClosableReranker>();
      last_ = r;
      return Loaded<embed::Reranker>{r, [r] { r->closed = true; }};
    };
    // Its fetch task starts at once, so only once the stand-ins are in place.
    r_ = LazyReranker::Start(made_);
  }
  // A load waiting for LetLoad would hold the re-ranker's end.
  ~LazyRerankerTest() override { LetLoad(); }

  void LetLoad() {
    base::MutexLock lock(mu_);
    let_load_ = true;
    changed_.NotifyAll();
  }
  // Delivers and waits until the fetch task has the files.
  void Deliver() {
    base::MutexLock lock(mu_);
    deliver_ = true;
    changed_.NotifyAll();
    changed_.Wait(lock, [&]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) { return delivered_; });
  }
  // Whether a TryScore ran the model.
  bool Ran() {
    auto got = r_->TryScore("q", {"a", "b"});
    EXPECT_TRUE(got.ok()) << got.error().Text();
    return got.ok() && got.value().has_value();
  }
  // TryScore until the fetch task's hand-over shows: the files are taken once a load starts.
  void ScoreUntilLoadStarts() {
    while (loaders_.rerank_loads == 0) (void)r_->TryScore("q", {"a"});
  }

  FakeWaitClock clock_{false};
  CountingLoaders loaders_;
  ModelLoaders made_ = loaders_.Make(clock_);
  base::Mutex mu_;
  base::StopCondVar changed_;
  bool deliver_ ABSL_GUARDED_BY(mu_) = false;
  bool delivered_ ABSL_GUARDED_BY(mu_) = false;
  bool let_load_ ABSL_GUARDED_BY(mu_) = false;
  std::atomic<bool> fail_load_{false};
  std::shared_ptr<ClosableReranker> last_;
  std::shared_ptr<LazyReranker> r_;
};

TEST_F(LazyRerankerTest, LoadsOnTheFirstScoreAfterDeliveryAndOnlyOnce) {
  EXPECT_EQ(r_->ModelID(), "mmarco-mminilmv2-l12-h384");
  EXPECT_FALSE(Ran());
  EXPECT_EQ(loaders_.rerank_loads.load(), 0);
  Deliver();
  ScoreUntilLoadStarts();
  // The load runs: scoring goes on unranked and starts no second load.
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(Ran());
  LetLoad();
  r_->WaitLoadedForTesting();
  EXPECT_TRUE(Ran());
  EXPECT_EQ(loaders_.rerank_loads.load(), 1);
  EXPECT_EQ(loaders_.rerank_fetches.load(), 1);
}

TEST_F(LazyRerankerTest, AFailedLoadIsNeverTriedAgain) {
  fail_load_ = true;
  LetLoad();
  Deliver();
  std::vector<std::string> lines;
  base::SetLogSink([&](std::string_view line) { lines.emplace_back(line); });
  ScoreUntilLoadStarts();
  r_->WaitLoadedForTesting();
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(Ran());
  base::SetLogSink({});
  EXPECT_EQ(loaders_.rerank_loads.load(), 1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("[search] reranker: onnxembed: bad model"), std::string::npos);
}

// The reaper unloads at its first tick more than 2 minutes after the last use, and a search
// holding the model as it closes gets no scores, not a freed model.
TEST_F(LazyRerankerTest, UnloadedAfterTwoIdleMinutesAndLoadedAgainOnUse) {
  LetLoad();
  Deliver();
  ScoreUntilLoadStarts();
  r_->WaitLoadedForTesting();
  ASSERT_TRUE(Ran());
  std::shared_ptr<ClosableReranker> first = last_;
  for (int tick = 1; tick <= 4; ++tick) {
    clock_.Advance(kReapEvery);
    r_->Reap();
    EXPECT_TRUE(r_->LoadedForTesting()) << tick;
  }
  clock_.Advance(kReapEvery);
  r_->Reap();
  EXPECT_FALSE(r_->LoadedForTesting());
  EXPECT_TRUE(first->closed);
  EXPECT_EQ(loaders_.released.load(), 1);
  auto held = first->TryScore("q", {"a"});
  EXPECT_FALSE(held.ok());

  EXPECT_FALSE(Ran());
  r_->WaitLoadedForTesting();
  EXPECT_TRUE(Ran());
  EXPECT_EQ(loaders_.rerank_loads.load(), 2);
  EXPECT_EQ(loaders_.rerank_fetches.load(), 1);
}

// The loaders' owner stops the re-ranker before they go, while a vault may still hold it: a
// load in progress is waited for and its model closed, and later searches score nothing without
// reaching for the loaders or the clock.
TEST_F(LazyRerankerTest, StopWaitsForTheLoadAndLeavesALaterSearchWithoutModel) {
  Deliver();
  ScoreUntilLoadStarts();
  std::thread stopper([&] { r_->Stop(); });
  LetLoad();
  stopper.join();
  ASSERT_NE(last_, nullptr);
  EXPECT_TRUE(last_->closed);
  EXPECT_FALSE(r_->LoadedForTesting());
  made_ = ModelLoaders{};  // what a later call would reach for is gone
  EXPECT_FALSE(Ran());
  EXPECT_EQ(loaders_.rerank_loads.load(), 1);
}

TEST(SearchModelsTest, EveryHostFailingEndsTheStaticTaskSilentlyAfterOneAttempt) {
  FakeWaitClock clock(false);
  CountingLoaders loaders;
  loaders.deliver = [](const base::Context&, const std::string&) {
    return base::Result<modelfetch::Installed>(
        base::Error::Wrap("https://127.0.0.1:1: ", modelfetch::ErrNoHost));
  };
  ModelLoaders made = loaders.Make(clock);
  std::vector<std::string> lines;
  base::SetLogSink([&](std::string_view line) { lines.emplace_back(line); });
  SearchModels models(made);
  models.StartStatic();
  models.StartStatic();
  models.WaitStaticForTesting();
  base::SetLogSink({});
  EXPECT_EQ(loaders.static_fetches.load(), 1);
  EXPECT_EQ(models.StaticModel(), nullptr);
  EXPECT_TRUE(lines.empty());
}

// Other failures are retried after 30 s, doubling up to 15 min; only the first is logged.
TEST(SearchModelsTest, AWaitingStaticModelIsRetriedThenLoaded) {
  FakeWaitClock clock(true);
  std::vector<double> attempts;
  CountingLoaders loaders;
  loaders.deliver = [&](const base::Context&, const std::string&) {
    attempts.push_back(clock.Seconds(clock.Now()));
    if (attempts.size() < 8) {
      return base::Result<modelfetch::Installed>(base::Error::New("modelfetch: waiting"));
    }
    return base::Result<modelfetch::Installed>(modelfetch::Installed{});
  };
  ModelLoaders made = loaders.Make(clock);
  std::vector<std::string> lines;
  base::SetLogSink([&](std::string_view line) { lines.emplace_back(line); });
  SearchModels models(made);
  models.StartStatic();
  models.WaitStaticForTesting();
  base::SetLogSink({});
  EXPECT_EQ(attempts, (std::vector<double>{0, 30, 90, 210, 450, 930, 1830, 2730}));
  ASSERT_NE(models.StaticModel(), nullptr);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("[index] no static model yet: modelfetch: waiting"), std::string::npos);
  EXPECT_NE(lines[1].find("[index] static model ready (4 dims)"), std::string::npos);
}

}  // namespace
}  // namespace tavry
