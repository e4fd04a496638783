/*
 * Checks what the fetcher reports about an attachment and which change of the metered flag starts
 * a prefetch, on attachments made by the Policy fixture. The second test closes and reopens the
 * vault in each case, so a started run is over before its effect is looked at.
 */
#include <gtest/gtest.h>

#include "base/crypto.h"
#include "reconcile/coordinator/assets/asset_fetcher.h"
#include "reconcile/coordinator/assets/attachment_rules.h"
#include "reconcile/coordinator/assets/attachment_test_util.h"
#include "reconcile/coordinator/sync/node_sync.h"

namespace tavry::reconcile {
namespace {

TEST_F(Policy, AssetInfoOfHeldKnownAndOtherText) {
  const vsync::AssetRef held = Import(100, "image/png");
  const std::string text = "tavry-asset:" + base::Hex(held) + ".png";
  EXPECT_EQ(c_->fetching().AssetInfo(text),
            (AssetInfo{true, true, 100, "image/png", false, false, ""}));
  // The manifest is here but the pieces are not, and no cloud address is set, which is why the
  // answer says offline.
  const vsync::AssetRef pdf = Known(50, "application/pdf");
  EXPECT_EQ(c_->fetching().AssetInfo("tavry-asset:" + base::Hex(pdf)),
            (AssetInfo{false, true, 50, "application/pdf", true, true, ""}));
  EXPECT_EQ(c_->fetching().AssetInfo("assets/cat.png"), AssetInfo{});
}

TEST_F(Policy, OnlyTheEndOfAMeteredSpellStartsAPrefetch) {
  int64_t now = 1'000'000'000'000;
  c_->attachment_policy().SetUseClock([&now] { return now; });
  const std::pair<bool, bool> cases[] = {
      {false, false}, {false, true}, {true, true}, {true, false}};
  for (const auto& [from, to] : cases) {
    SCOPED_TRACE(std::to_string(from) + " to " + std::to_string(to));
    c_->sync().cloud().SetCloudURL("node.example.org:9443");
    c_->fetching().SetNetworkMetered(from);
    // An hour, twice the 30 minutes after which a run is due.
    now += 3'600'000;  // every case starts with a prefetch due
    ASSERT_TRUE(c_->fetching().PrefetchDue(now));
    c_->fetching().SetNetworkMetered(to);
    (void)c_->Close();  // waits for the prefetch a change may have started
    // A run stamps the clock's present time, so no longer being due is the sign that one took
    // place.
    EXPECT_EQ(c_->fetching().PrefetchDue(now), !(from && !to));
    c_ = std::move(Coordinator::Open(dir_.root(), {}).value());
    // The clock belonged to the closed vault; the new one needs it again.
    c_->attachment_policy().SetUseClock([&now] { return now; });
  }
}

}  // namespace
}  // namespace tavry::reconcile
