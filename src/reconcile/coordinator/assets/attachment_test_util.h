// What the tests of the attachment rules and fetching share: a vault with no node whose requests
// for a round are counted, and attachments held whole or only by their manifest.
#ifndef TAVRY_RECONCILE_COORDINATOR_ASSETS_ATTACHMENT_TEST_UTIL_H_
#define TAVRY_RECONCILE_COORDINATOR_ASSETS_ATTACHMENT_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <sstream>
#include <string>

#include "base/panic.h"
#include "reconcile/coordinator/assets/asset_store.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/test_dir_test_util.h"

namespace tavry::reconcile {

class Policy : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = Coordinator::Open(dir_.root(), {});
    if (!c.ok()) throw base::Panic(c.error().Text());
    c_ = std::move(*c);
    c_->sync().cloud().poke_sync = [this] { ++pokes_; };
  }
  vsync::AssetRef Import(size_t size, const std::string& media) {
    std::istringstream in(std::string(size, 'x'));
    return c_->assets().ImportAsset(in, media).value();
  }
  // An attachment whose manifest is held here but not its pieces.
  vsync::AssetRef Known(size_t size, const std::string& media) {
    const vsync::AssetRef ref = Import(size, media);
    Inside(*c_).docs().unsent().Sent(
        Inside(*c_).docs().unsent().UnsentKeys());  // as if it had reached the node
    EXPECT_TRUE(Inside(*c_).docs().assets().EvictAssetPieces(ref).ok());
    return ref;
  }
  TestDir dir_;
  std::unique_ptr<Coordinator> c_;
  std::atomic<int> pokes_{0};
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_ASSETS_ATTACHMENT_TEST_UTIL_H_
