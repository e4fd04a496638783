/*
 * Sends marks through the direct function and the bound method into a recording store, then checks
 * which names arrived and in what order.
 */
#include "tavry/config/feature_marks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavry {
namespace {

struct Recorded : UsageMarks {
  std::vector<std::string> marks;
  void Mark(std::string_view feature) override { marks.emplace_back(feature); }
};

TEST(FeatureMarks, DroppedUntilTheStoreOpensAndOnlyKnownNames) {
  MarkUsed("search");
  appshell::Bindings b;
  BindFeatureMarks(b);
  const appshell::Method* mark = b.Find("MarkUsed");
  ASSERT_NE(mark, nullptr);
  Recorded store;
  SetUsageStore(&store);
  for (const char* name : {"notes", "several-vaults", "Search", "nosuch", ""}) MarkUsed(name);
  EXPECT_TRUE((*mark)({}, appshell::Json::array({"graph"})).ok());
  EXPECT_TRUE((*mark)({}, appshell::Json::array({42})).ok());
  // The store is a local, so the global pointer must be cleared before it goes away; "tasks" then
  // has nowhere to land.
  SetUsageStore(nullptr);
  MarkUsed("tasks");
  EXPECT_EQ(store.marks, (std::vector<std::string>{"notes", "several-vaults", "graph"}));
  EXPECT_EQ(kFeatures.size(), 18u);
}

}  // namespace
}  // namespace tavry
