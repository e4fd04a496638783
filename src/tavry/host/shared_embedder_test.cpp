// The one embedding model of the process: loaded once for several vaults, closed by the last
// release, and a vault that stops waiting for another's load leaves at once.
#include "tavry/host/shared_embedder.h"

#include <gtest/gtest.h>

#include <thread>

#include "tavry/host/model_stand_ins_test_util.h"

namespace tavry {
namespace {

using testing::CountingLoaders;
using testing::FakeWaitClock;

TEST(SharedEmbedderTest, TwoVaultsShareOneModelClosedByTheLastRelease) {
  FakeWaitClock clock(false);
  CountingLoaders loaders;
  SharedEmbedder models(loaders.Make(clock));
  auto first = models.Acquire({});
  auto second = models.Acquire({});
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(first.value(), second.value());
  EXPECT_EQ(loaders.embedder_loads.load(), 1);
  models.Release();
  EXPECT_EQ(loaders.closed.load(), 0);
  models.Release();
  EXPECT_EQ(loaders.closed.load(), 1);
  EXPECT_EQ(loaders.released.load(), 1);
  // The next vault loads it again.
  ASSERT_TRUE(models.Acquire({}).ok());
  EXPECT_EQ(loaders.embedder_loads.load(), 2);
  models.Release();
}

TEST(SharedEmbedderTest, AFailedLoadKeepsNothingAndTheNextCallerTriesAgain) {
  FakeWaitClock clock(false);
  CountingLoaders loaders;
  auto fine = loaders.open_embedder;
  loaders.open_embedder = [](const base::Context&) -> base::Result<Loaded<embed::Embedder>> {
    return base::Error::New("modelfetch: waiting");
  };
  SharedEmbedder models(loaders.Make(clock));
  EXPECT_FALSE(models.Acquire({}).ok());
  EXPECT_EQ(models.RefsForTesting(), 0);
  loaders.open_embedder = fine;
  EXPECT_TRUE(models.Acquire({}).ok());
  EXPECT_EQ(models.RefsForTesting(), 1);
  models.Release();
}

// The first vault's load (its download) runs long; a second vault being closed meanwhile
// leaves with its context's cause instead of waiting it out.
TEST(SharedEmbedderTest, AWaitingCallerLeavesWhenItsContextEnds) {
  FakeWaitClock clock(false);
  CountingLoaders loaders;
  std::stop_source first_stop;
  std::atomic<bool> loading{false};
  loaders.open_embedder = [&](const base::Context& ctx) -> base::Result<Loaded<embed::Embedder>> {
    loading = true;
    loading.notify_all();
    (void)base::SleepCtx(ctx.stop, std::chrono::hours(1));
    return ctx.Cause();
  };
  SharedEmbedder models(loaders.Make(clock));
  std::thread first([&] { EXPECT_FALSE(models.Acquire({first_stop.get_token()}).ok()); });
  loading.wait(false);
  std::stop_source second_stop;
  second_stop.request_stop();
  auto second = models.Acquire({second_stop.get_token()});
  ASSERT_FALSE(second.ok());
  EXPECT_TRUE(base::Is(second.error(), base::ErrContextCanceled));
  EXPECT_EQ(loaders.embedder_loads.load(), 1);
  first_stop.request_stop();
  first.join();
}

}  // namespace
}  // namespace tavry
