// Two devices of one vault, each a whole vault (coordinator, engine, store) in a folder of its
// own, and the dev node on 127.0.0.1 over TLS with a private CA: each device knows the other's
// signing key and reaches the node's buckets through the vault's bucket links.
#ifndef TAVRY_RECONCILE_BUCKETPEER_TWO_VAULTS_TEST_UTIL_H_
#define TAVRY_RECONCILE_BUCKETPEER_TWO_VAULTS_TEST_UTIL_H_

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "devnode/devnode_process_test_util.h"
#include "reconcile/bucketpeer/cloud_bucket_link.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "reconcile/vaultdir/folder_version.h"
#include "twodev/device.h"
#include "vsync/bucketsync/bucket_sync.h"
#include "wsconn/test_pki_test_util.h"

namespace tavry::reconcile::testing {

class TwoVaults : public ::testing::Test {
 protected:
  TwoVaults() {
    setenv("TAVRY_CLOUD_CA", pki_.ca.c_str(), 1);
    auto made = twodev::MakeTwoDevices(a_dir_.root(), b_dir_.root());
    if (!made.ok()) throw base::Panic(made.error().Text());
    for (const TestDir* dir : {&a_dir_, &b_dir_}) {
      if (auto stamped = StampNewVaultFolder(dir->hidden()); !stamped.ok()) {
        throw base::Panic(stamped.error().Text());
      }
    }
    node_ = std::make_unique<devnode::testing::DevNode>(devnode::testing::TlsArgs(pki_));
    a_ = Open(a_dir_);
    b_ = Open(b_dir_);
    Trust(*a_, *b_);
    Trust(*b_, *a_);
  }
  ~TwoVaults() override {
    b_.reset();
    a_.reset();
    unsetenv("TAVRY_CLOUD_CA");
  }

  std::string Node() const { return node_->Address("tls"); }
  std::unique_ptr<Coordinator> Open(const TestDir& dir, OpenOptions options = Fast()) {
    std::unique_ptr<Coordinator> c = OpenSettled(dir, std::move(options));
    c->sync().SetBucketLinks(CloudBucketLinks::ForVault(*c, nullptr));
    c->sync().cloud().SetCloudURL(Node());
    return c;
  }
  static void Trust(Coordinator& c, Coordinator& other) {
    const vsync::DeviceID id = other.DeviceId();
    Inside(c).device_keys().Publish(id, *Inside(other).device_keys().SigningKey(id));
  }
  // The device's home bucket on a connection of its own.
  std::unique_ptr<CloudBlobPeer> HomeOf(Coordinator& c) {
    auto peer = CloudBlobPeer::Dial(Node(), HomeBucketOf(Inside(c).keyring()));
    if (!peer.ok()) throw base::Panic(peer.error().Text());
    return *std::move(peer);
  }
  // A whole round of the device's store with the home bucket.
  vsync::RoundResult Round(Coordinator& c) {
    auto home = HomeOf(c);
    vsync::BucketSync sync(Inside(c).docs());
    return sync.SyncBlobs(*home);
  }

  wsconn::TestPki pki_;
  TestDir a_dir_, b_dir_;
  std::unique_ptr<devnode::testing::DevNode> node_;
  std::unique_ptr<Coordinator> a_, b_;  // closed first, while the node and folders stand
};

}  // namespace tavry::reconcile::testing

#endif  // TAVRY_RECONCILE_BUCKETPEER_TWO_VAULTS_TEST_UTIL_H_
