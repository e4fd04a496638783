// Thinning a note's history against the dev node program: only what the node gives back as it
// was put is let go here, and what was let go comes back from it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "devnode/devnode_process_test_util.h"
#include "reconcile/bucketpeer/cloud_blob_peer.h"
#include "reconcile/bucketpeer/keyed_bucket_test_util.h"
#include "vsync/docstore/docstore_test_util.h"
#include "wsconn/test_pki_test_util.h"

namespace tavry::reconcile {
namespace {

using vsync::testing::Dump;
using vsync::testing::Edit;
using vsync::testing::Vault;

// All thinning goes on this one note; the test with 600 changes uses a note of its own, so the
// five chunks here stay out of its counts.
const vsync::NoteID kNote = vsync::testing::Seq<16>(0x31);

// Each test starts from a device whose note went from n=1 to n=5, with the chunk keys kept in
// commit order. The thinning tests then start a node, dial it, push those chunks and thin against
// what the node lists.
class ThinAgainstNode : public ::testing::Test {
 protected:
  ThinAgainstNode() {
    // Set before a test dials, since the node's certificate comes from the private CA in pki_. The
    // variable belongs to the whole process, so the destructor clears it for the tests that
    // follow.
    setenv("TAVRY_CLOUD_CA", pki_.ca.c_str(), 1);
    bucket_ = KeyedTestBucket(0x52, /*admin=*/false);
    crdt::Doc doc = crdt::Doc::New();
    for (int i = 1; i <= 5; ++i) {
      Edit(doc, "n", i, 1000 * i);
      // Committing inside the loop gives each edit a chunk of its own; one commit after the loop
      // would not leave the five steps of history the tests count.
      std::vector<vsync::ChunkKey> made = *device_.store->Commit(doc, kNote);
      keys_.insert(keys_.end(), made.begin(), made.end());
    }
  }
  ~ThinAgainstNode() override { unsetenv("TAVRY_CLOUD_CA"); }

  // A node with `faults`; its buckets in memory unless `kept`.
  std::unique_ptr<devnode::testing::DevNode> StartNode(std::vector<std::string> faults = {}) {
    std::vector<std::string> args = {"--tls-cert", pki_.node_cert, "--tls-key", pki_.node_key};
    args.insert(args.end(), faults.begin(), faults.end());
    auto node = std::make_unique<devnode::testing::DevNode>(std::move(args));
    EXPECT_TRUE(node->ready());
    return node;
  }
  std::unique_ptr<CloudBlobPeer> Dial(devnode::testing::DevNode& node) {
    auto peer = CloudBlobPeer::Dial(node.Address("tls"), bucket_);
    EXPECT_TRUE(peer.ok()) << peer.error().Text();
    // A fatal assertion can't be used in a function that returns a value, so a failed dial comes
    // back as null and the tests check for it before going on.
    return peer.ok() ? std::move(peer).value() : nullptr;
  }
  // Every chunk of the note pushed to the node; the node's listing of them.
  std::vector<vsync::ChunkKey> Push(CloudBlobPeer& peer) {
    std::vector<vsync::ChunkBytes> bytes;
    // PutMany takes two parallel lists, so the bytes are gathered in the order of keys_.
    for (const vsync::ChunkKey& k : keys_) bytes.push_back(*device_.store->ChunkBytes(k));
    EXPECT_TRUE(peer.PutMany(keys_, bytes).ok());
    return *peer.Keys(kNote);
  }

  wsconn::TestPki pki_;
  BucketId bucket_;
  Vault device_;
  std::vector<vsync::ChunkKey> keys_;
};

TEST_F(ThinAgainstNode, AnHonestNodeHoldsTheHistoryAndGivesItBack) {
  auto node = StartNode();
  auto peer = Dial(*node);
  ASSERT_NE(peer, nullptr);
  const std::vector<vsync::ChunkKey> listed = Push(*peer);
  // All five chunks go, the newest included, so the n=5 read below can't come from chunks still
  // held here.
  EXPECT_EQ(*device_.store->thinning().ThinAgainst(listed, *peer, kNote), 5);
  EXPECT_TRUE(device_.store->versions().Thinned(kNote));
  EXPECT_TRUE(device_.store->ChunkKeysOf(kNote)->empty());
  EXPECT_EQ(Dump(*device_.store->Load(kNote)), "n=5;");

  ASSERT_TRUE(device_.store->thinning().PullCovered(*peer, kNote).ok());
  EXPECT_FALSE(device_.store->versions().Thinned(kNote));
  EXPECT_EQ(device_.store->ChunkKeysOf(kNote)->size(), 5u);
  EXPECT_EQ(device_.store->versions().Versions(kNote)->size(), 5u);
}

TEST_F(ThinAgainstNode, ANodeThatListsWhatItDoesNotGiveBackCostsNothing) {
  // Both passes share device_, so the second also relies on the first having let nothing go. The
  // node is new each time.
  for (const char* fault : {"--phantom-keys", "--swap-bytes"}) {
    SCOPED_TRACE(fault);
    auto node = StartNode({fault});
    auto peer = Dial(*node);
    ASSERT_NE(peer, nullptr);
    const std::vector<vsync::ChunkKey> listed = Push(*peer);
    // The listing is complete under either fault, so the 0 below comes from what the node gives
    // back and not from keys it failed to list.
    ASSERT_EQ(listed.size(), 5u);
    EXPECT_EQ(*device_.store->thinning().ThinAgainst(listed, *peer, kNote), 0);
    EXPECT_FALSE(device_.store->versions().Thinned(kNote));
    EXPECT_EQ(device_.store->ChunkKeysOf(kNote)->size(), 5u);
  }
}

TEST_F(ThinAgainstNode, ANodeLostAfterThinningLeavesTheNoteWholeFromItsSnapshot) {
  auto node = StartNode();
  auto peer = Dial(*node);
  ASSERT_NE(peer, nullptr);
  ASSERT_EQ(*device_.store->thinning().ThinAgainst(Push(*peer), *peer, kNote), 5);
  peer.reset();
  node->Kill(SIGKILL);  // its buckets were in memory only

  auto fresh = StartNode();
  auto empty = Dial(*fresh);
  ASSERT_NE(empty, nullptr);
  // The new node has the same bucket id but holds nothing, so the pull must fail with
  // ErrEarlierGone and leave the note readable.
  auto pulled = device_.store->thinning().PullCovered(*empty, kNote);
  ASSERT_FALSE(pulled.ok());
  EXPECT_TRUE(base::Is(pulled.error(), vsync::ErrEarlierGone)) << pulled.error().Text();
  EXPECT_EQ(Dump(*device_.store->Load(kNote)), "n=5;");
}

TEST_F(ThinAgainstNode, ManyHolesLandThroughANodeThatAnswersInPart) {
  auto node = StartNode({"--short-getmany", "100"});
  auto peer = Dial(*node);
  ASSERT_NE(peer, nullptr);
  const vsync::NoteID note = vsync::testing::Seq<16>(0x32);
  crdt::Doc doc = crdt::Doc::New();
  std::vector<vsync::ChunkKey> keys;
  for (int i = 1; i <= 600; ++i) {
    Edit(doc, "n", i, i);
    std::vector<vsync::ChunkKey> made = *device_.store->Commit(doc, note);
    keys.insert(keys.end(), made.begin(), made.end());
  }
  std::vector<vsync::ChunkBytes> bytes;
  for (const vsync::ChunkKey& k : keys) bytes.push_back(*device_.store->ChunkBytes(k));
  ASSERT_TRUE(peer->PutMany(keys, bytes).ok());
  // The second device shares the key ring, and the first one's signing key is published to it
  // before it takes in changes that device made.
  Vault other(device_.ring, 1);
  other.keys.Publish(vsync::testing::Seq<16>(200), device_.key.pub);
  // Every second change arrives: each one's parent is a hole.
  for (size_t i = 1; i < keys.size(); i += 2) {
    ASSERT_TRUE(other.store->ingest().Ingest(bytes[i], keys[i]).ok());
  }
  // Indexes 1, 3, up to 599 arrived, so the missing parents are 0, 2, up to 598: 300 holes.
  ASSERT_EQ(other.store->thinning().HistoryHoles(note).size(), 300u);
  // The node answers in part, so one call has to keep on until all 300 holes are filled.
  EXPECT_EQ(*other.store->thinning().PullHoles(*peer, note), 300);
  EXPECT_TRUE(other.store->thinning().HistoryHoles(note).empty());
  EXPECT_EQ(Dump(*other.store->Load(note)), "n=600;");
}

}  // namespace
}  // namespace tavry::reconcile
