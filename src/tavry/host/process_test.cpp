/*
 * Exercises the process claim, the exit code with its quit hook, and the pending deep link, all of
 * them state that outlives a single test. The first two tests put back what they changed, so a
 * test running later in the same process starts clean. The deep-link test cannot undo its first
 * take, so it needs to run before anything else takes the pending link.
 */
#include "tavry/host/process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tavry/config/events.h"
#include "tavry/service/deep_links.h"

namespace tavry {
namespace {

using namespace std::chrono_literals;

TEST(ProcessClaim, ASecondEntryWaitsForTheFirstOrGivesUp) {
  ASSERT_TRUE(ClaimProcess(0ms));
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(ClaimProcess(100ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
  // Two entries wait; the release lets exactly one of them in.
  std::atomic<int> won{0};
  // A successful claim adds 1 and a failed one 0. The winner does not release, so the loser waits
  // out its 30 s before both joins return.
  std::thread a([&] { won += ClaimProcess(30s); });
  std::thread b([&] { won += ClaimProcess(30s); });
  std::this_thread::sleep_for(100ms);
  ReleaseProcess();
  a.join();
  b.join();
  EXPECT_EQ(won.load(), 1);
  // Gives back the claim a worker thread won, from the main thread: the claim belongs to the
  // process, not to a thread.
  ReleaseProcess();
  EXPECT_TRUE(ClaimProcess(0ms));
  ReleaseProcess();
}

TEST(ProcessClaim, ExitCodeAndQuitHook) {
  EXPECT_EQ(ExitCode(), 0);
  EXPECT_FALSE(QuitProcess());
  int quits = 0;
  SetQuitProcess([&] { ++quits; });
  SetExitCode(1);
  EXPECT_TRUE(QuitProcess());
  EXPECT_EQ(quits, 1);
  EXPECT_EQ(ExitCode(), 1);
  SetQuitProcess(nullptr);
  SetExitCode(0);
}

TEST(DeepLinks, OnlyTheLatestWaitsUntilTheFirstAsk) {
  // Before the application exists events go nowhere, without error.
  EmitEvent("vaults:changed", appshell::Json::array());
  EmitTo(7, "capture:open", appshell::Json::array({"a.md"}));
  EXPECT_FALSE(ViewFromContext(appshell::CallContext{}).has_value());
  EXPECT_FALSE(ViewFromContext(appshell::CallContext{3}).has_value());
  for (const char* ignored : {"", "tavry:/", "tavry://", "https://tavry.app/x", "TAVRY://open"}) {
    DeliverDeepLink(ignored);
  }
  DeliverDeepLink("tavry://open/one");
  DeliverDeepLink("tavry://open/two");
  // An ignored link does not clear the one being kept, so "two", which replaced "one", is still
  // there to take.
  DeliverDeepLink("https://example.org/three");
  EXPECT_EQ(TakePendingDeepLink(), "tavry://open/two");
  // From now on links are broadcast and never kept.
  DeliverDeepLink("tavry://open/four");
  EXPECT_EQ(TakePendingDeepLink(), "");
}

}  // namespace
}  // namespace tavry
