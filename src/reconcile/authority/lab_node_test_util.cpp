#include "reconcile/authority/lab_node_test_util.h"

#include <stdlib.h>

#include "reconcile/bucketpeer/bucket_arms.h"

namespace tavry::reconcile::testing {

namespace {

// The CA is read when the node's clients dial; it is set before the node starts.
const wsconn::TestPki& Trusted(const wsconn::TestPki& pki) {
  setenv("TAVRY_CLOUD_CA", pki.ca.c_str(), 1);
  return pki;
}

}  // namespace

LabNode::LabNode(const vsync::Keyring& ring) : node_(devnode::testing::TlsArgs(Trusted(pki_))) {
  if (!node_.ready()) {
    error_ = "the dev node did not start";
    return;
  }
  auto peer = CloudBlobPeer::Dial(address(), HomeBucketOf(ring));
  if (!peer.ok()) {
    error_ = peer.error().Text();
    return;
  }
  peer_ = *std::move(peer);
}

LabNode::~LabNode() { unsetenv("TAVRY_CLOUD_CA"); }

}  // namespace tavry::reconcile::testing
