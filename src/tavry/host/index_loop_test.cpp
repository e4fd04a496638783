// The index loop on a fake clock, a recording vault and indexer: which models each plan uses,
// when passes run, and what the loop leaves behind.
#include "tavry/host/index_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/log.h"
#include "tavry/host/model_stand_ins_test_util.h"

namespace tavry {
namespace {

using testing::CountingLoaders;
using testing::FakeWaitClock;
using testing::RecordingVault;
using namespace std::chrono_literals;

class IndexLoopTest : public ::testing::Test {
 protected:
  IndexLoopTest() {
    // No static model unless a test delivers one: its arrival would drop the done mark.
    loaders_.deliver = [](const base::Context&, const std::string&) {
      return base::Result<modelfetch::Installed>(
          base::Error::Wrap("no host: ", modelfetch::ErrNoHost));
    };
  }

  // Runs the loop until `limit` has passed on the fake clock; `each` sees every wait's end.
  void RunFor(WaitClock::Clock::duration limit, SearchPlan plan,
              std::function<void(double seconds)> each = nullptr) {
    std::stop_source stop;
    const WaitClock::Clock::time_point end = clock_.Now() + limit;
    clock_.on_wait = [&](WaitClock::Clock::time_point t) {
      if (each) each(clock_.Seconds(t));
      if (t >= end) stop.request_stop();
    };
    RunIndexLoop(stop.get_token(), {vault_, Models(), clock_}, plan);
  }

  SharedEmbedder& Models() {
    if (models_ == nullptr) {
      models_ = std::make_unique<SharedEmbedder>(loaders_.Make(background_clock_));
    }
    return *models_;
  }

  std::vector<double> PassSeconds() {
    std::vector<double> out;
    for (auto t : vault_.passes.began) out.push_back(clock_.Seconds(t));
    return out;
  }

  FakeWaitClock clock_{true};
  // The models' own tasks (retries, the reaper) wait on a clock that stands still.
  FakeWaitClock background_clock_{false};
  CountingLoaders loaders_;
  RecordingVault vault_{clock_};
  std::unique_ptr<SharedEmbedder> models_;
};

TEST_F(IndexLoopTest, PlansFollowTheDeviceLoad) {
  struct Case {
    std::string load;
    bool embedder, reranker;
  } cases[] = {{"light", false, false},
               {"balanced", true, false},
               {"full", true, true},
               {"", true, true},
               {"turbo", true, true}};
  for (const Case& c : cases) {
    SearchPlan plan = SearchPlanFor(c.load);
    EXPECT_EQ(plan.embedder, c.embedder) << c.load;
    EXPECT_EQ(plan.reranker, c.reranker) << c.load;
  }
}

// Each plan's models reach the vault's search while the loop runs, and none stays after it.
TEST_F(IndexLoopTest, EachPlanInstallsItsModelsAndClearsThemOnTheWayOut) {
  struct Case {
    const char* load;
    int embedder_loads;
    bool reranker;
  } cases[] = {{"light", 0, false}, {"balanced", 1, false}, {"full", 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.load);
    models_.reset();
    loaders_.ResetCounts();
    loaders_.deliver = [](const base::Context&, const std::string& model) {
      return base::Result<modelfetch::Installed>(modelfetch::Installed{{"file", model}});
    };
    vault_.passes = {};
    loaders_.open_reranker = [] {
      return base::Result<Loaded<embed::Reranker>>(embed::ErrNoModel);
    };
    bool had_embedder = false, had_reranker = false, had_static = false;
    RunFor(60s, SearchPlanFor(c.load), [&](double) {
      // The static model is delivered at once; the loop installs it at its next turn.
      Models().search().WaitStaticForTesting();
      had_embedder |= vault_.embedder != nullptr;
      had_reranker |= vault_.reranker != nullptr;
      had_static |= vault_.static_model != nullptr;
    });
    EXPECT_EQ(loaders_.embedder_loads.load(), c.embedder_loads);
    EXPECT_EQ(had_embedder, c.embedder_loads > 0);
    EXPECT_EQ(vault_.indexer_embedder != nullptr, c.embedder_loads > 0);
    EXPECT_EQ(had_reranker, c.reranker);
    EXPECT_TRUE(had_static);
    EXPECT_NE(vault_.passes.static_model, nullptr);
    EXPECT_FALSE(vault_.passes.began.empty());
    EXPECT_EQ(vault_.embedder, nullptr);
    EXPECT_EQ(vault_.static_model, nullptr);
    EXPECT_EQ(vault_.reranker, nullptr);
    // The loop gave the shared model back, so it was closed and its memory released.
    EXPECT_EQ(loaders_.closed.load(), c.embedder_loads);
    EXPECT_EQ(loaders_.released.load(), c.embedder_loads);
  }
}

TEST_F(IndexLoopTest, SwitchingFullToBalancedLeavesNoReranker) {
  loaders_.open_reranker = [] { return base::Result<Loaded<embed::Reranker>>(embed::ErrNoModel); };
  RunFor(20s, SearchPlanFor("full"));
  EXPECT_EQ(vault_.reranker, nullptr);
  bool had_reranker = false;
  RunFor(40s, SearchPlanFor("balanced"),
         [&](double) { had_reranker |= vault_.reranker != nullptr; });
  EXPECT_FALSE(had_reranker);
  EXPECT_EQ(loaders_.embedder_loads.load(), 2);
}

TEST_F(IndexLoopTest, ANoteEditedEveryFewSecondsIsIndexedOnceTheEditsStop) {
  // Edits every 3 s from 60 s to 90 s.
  RunFor(300s, SearchPlanFor("balanced"), [&](double s) {
    const int edits = s < 60 ? 0 : std::min(10, int((s - 60) / 3) + 1);
    vault_.gen = 1 + edits;
  });
  std::vector<double> passes = PassSeconds();
  ASSERT_EQ(passes.size(), 2u);
  EXPECT_EQ(passes[0], 0);
  EXPECT_GE(passes[1], 90 + 15);
  EXPECT_LE(passes[1], 90 + 20);
}

TEST_F(IndexLoopTest, ADoneVaultWithNothingChangedIsCheckedOnceAnHour) {
  RunFor(3h + 1min, SearchPlanFor("balanced"));
  std::vector<double> passes = PassSeconds();
  ASSERT_EQ(passes.size(), 4u);
  for (size_t i = 1; i < passes.size(); ++i) {
    EXPECT_GE(passes[i] - passes[i - 1], 3600);
    EXPECT_LE(passes[i] - passes[i - 1], 3605);
  }
}

TEST_F(IndexLoopTest, ASearchEveryTwoSecondsStartsNoPass) {
  double last_search = 0;
  double now = 0;
  vault_.search_wanted = [&] { return now - last_search < 3; };
  RunFor(10min, SearchPlanFor("balanced"), [&](double s) {
    now = s;
    if (s - last_search >= 2) last_search = s;
  });
  EXPECT_TRUE(vault_.passes.began.empty());
  ASSERT_TRUE(vault_.passes.stand_down);
  EXPECT_TRUE(vault_.passes.stand_down());
}

TEST_F(IndexLoopTest, WhileBehindPassesOfTwoSecondsComeTwoSecondsApart) {
  vault_.answer = [] { return embed::PassStats{.indexed = 1, .total = 9}; };
  RunFor(20s, SearchPlanFor("balanced"));
  std::vector<double> passes = PassSeconds();
  ASSERT_GE(passes.size(), 9u);
  for (size_t i = 1; i < passes.size(); ++i) EXPECT_EQ(passes[i] - passes[i - 1], 2);
  for (size_t i = 0; i < passes.size(); ++i) {
    EXPECT_EQ(vault_.passes.deadlines[i] - vault_.passes.began[i], kPassDeadline);
  }
  ASSERT_EQ(vault_.progress.size(), passes.size());
  EXPECT_EQ(vault_.progress[0].total, 9);
}

TEST_F(IndexLoopTest, TheStaticModelArrivingAfterDoneRunsAPassAtOnce) {
  std::atomic<bool> arrive{false};
  loaders_.deliver = [&](const base::Context& ctx, const std::string&) {
    while (!arrive && !ctx.Done()) std::this_thread::yield();
    return base::Result<modelfetch::Installed>(modelfetch::Installed{});
  };
  RunFor(200s, SearchPlanFor("balanced"), [&](double s) {
    if (s >= 100 && !arrive) {
      arrive = true;
      Models().search().WaitStaticForTesting();
    }
  });
  std::vector<double> passes = PassSeconds();
  ASSERT_EQ(passes.size(), 2u);
  EXPECT_EQ(passes[0], 0);
  EXPECT_GE(passes[1], 100);
  EXPECT_LE(passes[1], 105);
  EXPECT_NE(vault_.passes.static_model, nullptr);
}

// A failing pass is logged and ends the loop; the pass ended by the loop's own stop is not.
TEST_F(IndexLoopTest, AFailedPassEndsTheLoopWithItsLogLine) {
  std::vector<std::string> lines;
  base::SetLogSink([&](std::string_view line) { lines.emplace_back(line); });
  vault_.answer = [] { return base::Result<embed::PassStats>(base::Error::New("disk on fire")); };
  RunFor(10min, SearchPlanFor("balanced"));
  EXPECT_EQ(vault_.passes.began.size(), 1u);
  vault_.answer = [] { return base::Result<embed::PassStats>(embed::ErrPassCancelled); };
  RunFor(10min, SearchPlanFor("balanced"));
  base::SetLogSink({});
  int pass_lines = 0;
  for (const std::string& l : lines) pass_lines += l.find("[index] pass: ") != std::string::npos;
  EXPECT_EQ(pass_lines, 1);
  bool found = false;
  for (const std::string& l : lines)
    found |= l.find("[index] pass: disk on fire") != std::string::npos;
  EXPECT_TRUE(found);
  EXPECT_EQ(vault_.passes.began.size(), 2u);
}

// Retries come 30 s, 60 s, 2 min and 4 min apart, the first failure logged once; a build
// that names no model and a model that cannot run give up at once.
TEST_F(IndexLoopTest, AcquireEmbedderRetriesWithDoublingPauses) {
  std::vector<double> attempts;
  loaders_.open_embedder = [&](const base::Context&) -> base::Result<Loaded<embed::Embedder>> {
    attempts.push_back(clock_.Seconds(clock_.Now()));
    if (attempts.size() < 5) return base::Error::New("modelfetch: waiting for space");
    return Loaded<embed::Embedder>{std::make_shared<vecrank::TableEmbedder>("e", 4), nullptr};
  };
  std::vector<std::string> lines;
  base::SetLogSink([&](std::string_view line) { lines.emplace_back(line); });
  std::shared_ptr<embed::Embedder> e = AcquireEmbedder({}, {vault_, Models(), clock_});
  base::SetLogSink({});
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(attempts, (std::vector<double>{0, 30, 90, 210, 450}));
  std::vector<std::string> faults;
  for (const std::string& l : lines) {
    if (l.find("[index] no model yet") != std::string::npos) faults.push_back(l);
  }
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_NE(faults[0].find("[index] no model yet, searching lexically only: modelfetch: waiting"),
            std::string::npos);
  Models().Release();

  for (const base::Error& gives_up : {modelfetch::ErrNoModelNamed, embed::ErrNoModel}) {
    // By value: the loop below calls it again once this loop's variable is gone.
    loaders_.open_embedder =
        [gives_up](const base::Context&) -> base::Result<Loaded<embed::Embedder>> {
      return gives_up;
    };
    const int before = loaders_.embedder_loads;
    EXPECT_EQ(AcquireEmbedder({}, {vault_, Models(), clock_}), nullptr) << gives_up.Text();
    EXPECT_EQ(loaders_.embedder_loads - before, 1);
  }
  // No embedding model named: the loop ends quietly, with nothing indexed.
  RunFor(10min, SearchPlanFor("full"));
  EXPECT_TRUE(vault_.passes.began.empty());
}

}  // namespace
}  // namespace tavry
