// Refreshes run their stages in order, one run at a time; asking for one inside a stage or from
// another thread while one runs folds into a single further run.
#include "membership/scopes/refresh_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace tavry::membership {
namespace {

TEST(RefreshRunnerTest, StagesRunInOrderAndANestedAskDoesNotRecurse) {
  std::vector<std::string> seen;
  int depth = 0, deepest = 0;
  RefreshRunner* self = nullptr;
  auto stage = [&](const std::string& name, bool edits) {
    return RefreshRunner::Stage{name, [&, name, edits] {
                                  deepest = std::max(deepest, ++depth);
                                  seen.push_back(name);
                                  // An edit of a membership document asks for a refresh; only
                                  // the first run's edit changes anything.
                                  if (edits && seen.size() < 4) self->Refresh();
                                  --depth;
                                }};
  };
  RefreshRunner refresh({stage("keys+admins", false), stage("vaults", true)});
  self = &refresh;
  refresh.Refresh();
  EXPECT_EQ(seen, (std::vector<std::string>{"keys+admins", "vaults", "keys+admins", "vaults"}));
  EXPECT_EQ(deepest, 1) << "no run inside a run";
  EXPECT_EQ(refresh.Runs(), 2);
  EXPECT_EQ(refresh.LastStages().rfind("keys+admins ", 0), 0u) << refresh.LastStages();
  EXPECT_NE(refresh.LastStages().find(", vaults "), std::string::npos);
}

TEST(RefreshRunnerTest, AsksFromOtherThreadsWhileOneRunsFoldIntoOneMoreRun) {
  std::atomic<bool> entered{false}, release{false};
  std::atomic<int> concurrent{0}, most{0};
  std::atomic<int> runs_started{0};
  RefreshRunner refresh({{"set", [&] {
                            most = std::max(most.load(), ++concurrent);
                            if (runs_started++ == 0) {
                              entered = true;
                              while (!release) std::this_thread::yield();
                            }
                            --concurrent;
                          }}});
  std::thread first([&] { refresh.Refresh(); });
  while (!entered) std::this_thread::yield();
  std::vector<std::thread> askers;
  for (int i = 0; i < 6; ++i) askers.emplace_back([&] { refresh.Refresh(); });
  for (std::thread& t : askers) t.join();  // each returned without running
  EXPECT_EQ(runs_started, 1);
  release = true;
  first.join();
  EXPECT_EQ(runs_started, 2) << "six asks, one more run";
  EXPECT_EQ(most, 1);
  EXPECT_EQ(refresh.Runs(), 2);
}

}  // namespace
}  // namespace tavry::membership
