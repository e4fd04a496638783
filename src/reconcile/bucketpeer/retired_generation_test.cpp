// A change sealed under a home generation the vault has since retired, arriving through the dev
// node over TLS: the rotated device stores it under the current generation and owes the bucket
// that copy, which a device holding only the current master then reads.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>

#include "devnode/devnode_process_test_util.h"
#include "reconcile/bucketpeer/cloud_blob_peer.h"
#include "reconcile/bucketpeer/keyed_bucket_test_util.h"
#include "vsync/bucketsync/bucket_sync.h"
#include "vsync/chunks/chunk_inspect.h"
#include "vsync/docstore/docstore_test_util.h"
#include "wsconn/test_pki_test_util.h"

namespace tavry::reconcile {
namespace {

using vsync::testing::Dump;
using vsync::testing::Edit;
using vsync::testing::Key;
using vsync::testing::Seq;
using vsync::testing::Vault;

uint16_t ScopeGenOf(const std::vector<uint8_t>& chunk) {
  return static_cast<uint16_t>((chunk.at(5) << 8) | chunk.at(6));
}

TEST(RetiredGeneration, AnArrivalUnderTheRetiredMasterIsResealedAndReadElsewhere) {
  wsconn::TestPki pki;
  setenv("TAVRY_CLOUD_CA", pki.ca.c_str(), 1);
  devnode::testing::DevNode node(devnode::testing::TlsArgs(pki));
  const BucketId bucket = KeyedTestBucket(0x5a, /*admin=*/false);

  const vsync::MadeRing owner = vsync::testing::OwnerRing();
  const vsync::RingChange rotated = *owner.ring->Rotated(3, {}, Key(30));
  const vsync::KeyringPtr finished = rotated.ring->MarkStoreResealed().ring->FinishRotation().ring;
  ASSERT_TRUE(rotated.ring->RetiredHomeGen(0));
  Vault before(owner.ring, 1);  // has not taken up the rotation yet
  Vault a(rotated.ring, 0);     // rotated: the retiring master still opens generation 0
  Vault after(finished, 2);     // joined later: only the current master
  for (Vault* v : {&before, &a, &after}) {
    v->keys.Publish(Seq<16>(200), a.key.pub);
    v->keys.Publish(Seq<16>(201), before.key.pub);
    v->keys.Publish(Seq<16>(202), after.key.pub);
  }

  vsync::NoteID note = Seq<16>(7);
  crdt::Doc doc = crdt::Doc::New();
  Edit(doc, "n", 41);
  const std::vector<vsync::ChunkKey> keys = *before.store->Commit(doc, note);
  ASSERT_EQ(keys.size(), 1u);
  ASSERT_EQ(ScopeGenOf(*before.store->ChunkBytes(keys[0])), 0);
  auto before_peer = *CloudBlobPeer::Dial(node.Address("tls"), bucket);
  ASSERT_TRUE(vsync::BucketSync(*before.store).SyncBlobs(*before_peer).ok());

  // A joined-later device cannot open what the bucket holds so far.
  auto after_peer = *CloudBlobPeer::Dial(node.Address("tls"), bucket);
  auto unreadable = after.store->ingest().Ingest(*before_peer->Get(keys[0]), keys[0]);
  EXPECT_FALSE(unreadable.ok());

  auto a_peer = *CloudBlobPeer::Dial(node.Address("tls"), bucket);
  vsync::BucketSync a_sync(*a.store);
  ASSERT_TRUE(a_sync.SyncBlobs(*a_peer).ok());
  EXPECT_EQ(Dump(*a.store->Load(note)), "n=41;");
  EXPECT_EQ(ScopeGenOf(*a.store->ChunkBytes(keys[0])), 3);
  EXPECT_EQ(a.store->unsent().UnsentKeys(), keys);  // owed to the bucket

  ASSERT_TRUE(a_sync.PushNotes(*a_peer, {note}).ok());
  ASSERT_TRUE(after.store->ingest().Ingest(*after_peer->Get(keys[0]), keys[0]).ok());
  EXPECT_EQ(Dump(*after.store->Load(note)), "n=41;");

  // An arrival under a generation still current is stored as it came and owes nothing.
  Edit(doc, "n", 42);
  const std::vector<vsync::ChunkKey> current = *after.store->Commit(doc, note);
  after.store->unsent().Sent(current);
  const std::vector<uint8_t> sent = *after.store->ChunkBytes(current[0]);
  a.store->unsent().Sent(a.store->unsent().UnsentKeys());
  ASSERT_TRUE(a.store->ingest().Ingest(sent, current[0]).ok());
  EXPECT_EQ(*a.store->ChunkBytes(current[0]), sent);
  EXPECT_TRUE(a.store->unsent().UnsentKeys().empty());
  unsetenv("TAVRY_CLOUD_CA");
}

TEST(RetiredGeneration, ANodeAnsweringWithAnotherChunksBytesReplacesNothing) {
  wsconn::TestPki pki;
  setenv("TAVRY_CLOUD_CA", pki.ca.c_str(), 1);
  std::vector<std::string> args = devnode::testing::TlsArgs(pki);
  args.push_back("--swap-bytes");
  devnode::testing::DevNode node(args);
  ASSERT_TRUE(node.ready());
  Vault device;
  vsync::NoteID note = Seq<16>(8);
  crdt::Doc doc = crdt::Doc::New();
  Edit(doc, "a", 1);
  Edit(doc, "b", 2);
  const std::vector<vsync::ChunkKey> keys = *device.store->Commit(doc, note);
  ASSERT_EQ(keys.size(), 2u);
  auto peer = *CloudBlobPeer::Dial(node.Address("tls"), KeyedTestBucket(0x5b, false));
  ASSERT_TRUE(vsync::BucketSync(*device.store).PushNotes(*peer, {note}).ok());

  device.store->stale().MarkStale(note);
  for (const vsync::ChunkKey& key : keys) {
    const std::vector<uint8_t> mine = *device.store->ChunkBytes(key);
    auto fetched = peer->Get(key);
    ASSERT_TRUE(fetched.ok()) << fetched.error().Text();
    ASSERT_NE(*fetched, mine);  // the node gave another chunk's bytes
    EXPECT_FALSE(device.store->stale().ReplaceStale(*fetched, key));
    EXPECT_EQ(*device.store->ChunkBytes(key), mine);
  }
  EXPECT_EQ(Dump(*device.store->Load(note)), "a=1;b=2;");
  unsetenv("TAVRY_CLOUD_CA");
}

}  // namespace
}  // namespace tavry::reconcile
