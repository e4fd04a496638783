// A dev node on loopback over TLS, its certificate authority trusted while it lives, with a
// vault's home bucket dialled at it: where the authority tests put what devices pull.
//
//   LabNode node(*lab.ring);
//   ASSERT_TRUE(node.peer()) << node.error();
//   node.peer()->Put(key, chunk);
#ifndef TAVRY_RECONCILE_AUTHORITY_LAB_NODE_TEST_UTIL_H_
#define TAVRY_RECONCILE_AUTHORITY_LAB_NODE_TEST_UTIL_H_

#include <memory>
#include <string>

#include "devnode/devnode_process_test_util.h"
#include "reconcile/bucketpeer/cloud_blob_peer.h"
#include "vsync/keys/keyring.h"
#include "wsconn/test_pki_test_util.h"

namespace tavry::reconcile::testing {

class LabNode {
 public:
  explicit LabNode(const vsync::Keyring& ring);
  ~LabNode();
  LabNode(const LabNode&) = delete;
  LabNode& operator=(const LabNode&) = delete;

  // Null when the node did not start or could not be dialled; error() says why.
  CloudBlobPeer* peer() { return peer_.get(); }
  const std::string& error() const { return error_; }
  std::string address() const { return node_.Address("tls"); }

 private:
  wsconn::TestPki pki_;
  devnode::testing::DevNode node_;
  std::unique_ptr<CloudBlobPeer> peer_;
  std::string error_;
};

}  // namespace tavry::reconcile::testing

#endif  // TAVRY_RECONCILE_AUTHORITY_LAB_NODE_TEST_UTIL_H_
