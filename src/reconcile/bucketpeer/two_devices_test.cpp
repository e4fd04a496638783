// Two devices of one vault and the dev node program on 127.0.0.1 over TLS with a private CA:
// whole rounds through the bucket client, the node's fault switches, and the node killed in the
// middle of a push.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "devnode/devnode_process_test_util.h"
#include "reconcile/bucketpeer/cloud_blob_peer.h"
#include "vsync/bucketsync/bucket_sync.h"
#include "vsync/changes/change_authority.h"
#include "vsync/docstore/docstore_test_util.h"
#include "wsconn/test_pki_test_util.h"

namespace tavry::reconcile {
namespace {

using namespace std::chrono_literals;
using vsync::testing::Dump;
using vsync::testing::Edit;
using vsync::testing::Vault;

vsync::NoteID NoteNumber(int i) {
  vsync::NoteID note{};
  note[0] = 0x40;
  note[14] = static_cast<uint8_t>(i >> 8);
  note[15] = static_cast<uint8_t>(i);
  return note;
}

// Commits `notes` notes on the device, each with one change.
void Write(Vault& device, int first, int notes, size_t padding = 0) {
  for (int i = first; i < first + notes; ++i) {
    crdt::Doc doc = crdt::Doc::New();
    std::string filler(padding, 'p');
    for (size_t j = 0; j < filler.size(); j += 7)
      filler[j] = static_cast<char>('a' + (j * 31 + i) % 26);
    doc.Put(crdt::kRootObjId, "filler", crdt::NewStr(filler));
    Edit(doc, "n", i);
    ASSERT_TRUE(device.store->Commit(doc, NoteNumber(i)).ok());
    ASSERT_TRUE(device.store->Flush(NoteNumber(i)).ok());
  }
}

// Every note of the store, read back. The listing is held in a local: a range over `*Notes()`
// would walk a vector that died with its Result, and read freed memory as the first notes.
std::vector<std::string> Bodies(Vault& device) {
  std::vector<std::string> out;
  const std::vector<vsync::NoteID> notes = *device.store->Notes();
  for (const vsync::NoteID& note : notes) {
    std::string body = Dump(*device.store->Load(note));
    if (body.empty()) body = device.store->WhyEmpty(note);
    out.push_back(body);
  }
  return out;
}

class TwoDevicesTest : public ::testing::Test {
 protected:
  TwoDevicesTest() : b_(a_.ring, 1) {
    a_.keys.Publish(vsync::testing::Seq<16>(201), b_.key.pub);
    b_.keys.Publish(vsync::testing::Seq<16>(200), a_.key.pub);
    a_.store->SetAuthorizer(&a_authority_);
    b_.store->SetAuthorizer(&b_authority_);
    setenv("TAVRY_CLOUD_CA", pki_.ca.c_str(), 1);
    bucket_.rendezvous.fill(0x77);
    bucket_.admin_pub.assign(32, 0x11);
    bucket_.holds_admin = true;
  }
  ~TwoDevicesTest() override { unsetenv("TAVRY_CLOUD_CA"); }

  std::unique_ptr<devnode::testing::DevNode> StartNode(std::vector<std::string> args = {}) {
    std::vector<std::string> all = devnode::testing::TlsArgs(pki_);
    all.insert(all.end(), args.begin(), args.end());
    return std::make_unique<devnode::testing::DevNode>(std::move(all));
  }
  // Where the node keeps its buckets.
  std::string NodeData() const { return pki_.dir + "/data"; }
  std::unique_ptr<CloudBlobPeer> Dial(devnode::testing::DevNode& node) {
    auto peer = CloudBlobPeer::Dial(node.Address("tls"), bucket_);
    EXPECT_TRUE(peer.ok()) << peer.error().Text();
    return peer.ok() ? std::move(peer).value() : nullptr;
  }

  wsconn::TestPki pki_;
  BucketId bucket_;
  Vault a_;
  Vault b_;
  vsync::KnownAuthors a_authority_{a_.keys}, b_authority_{b_.keys};
  // Declared after the stores they work on, so they go first.
  vsync::BucketSync a_sync_{*a_.store}, b_sync_{*b_.store};
};

TEST_F(TwoDevicesTest, WritesOnOneDeviceReachTheOtherAndTheNextRoundsCostOneDigest) {
  auto node = StartNode();
  auto a_peer = Dial(*node);
  auto b_peer = Dial(*node);
  ASSERT_TRUE(a_peer && b_peer);
  Write(a_, 0, 200);
  const std::vector<std::string> written = Bodies(a_);

  vsync::RoundResult pushed = a_sync_.SyncBlobs(*a_peer);
  ASSERT_TRUE(pushed.ok()) << pushed.error->Text();
  vsync::RoundResult pulled = b_sync_.PullBlobs(*b_peer);
  ASSERT_TRUE(pulled.ok()) << pulled.error->Text();
  EXPECT_EQ(pulled.landed.size(), 200u);
  EXPECT_EQ(Bodies(a_), written);
  EXPECT_EQ(Bodies(b_), written);

  // B's first full round marks the bucket; after that neither side has to look again.
  ASSERT_TRUE(b_sync_.SyncBlobs(*b_peer).ok());
  EXPECT_TRUE(a_.store->BucketConverged(*a_peer));
  EXPECT_TRUE(b_.store->BucketConverged(*b_peer));
  EXPECT_EQ(*a_.store->LocalDigest(), *b_peer->Digest());

  // A new change on A moves A's digest and, once pushed, the bucket's: B sees it.
  Write(a_, 200, 1);
  EXPECT_FALSE(a_.store->BucketConverged(*a_peer));
  ASSERT_TRUE(a_sync_.SyncBlobs(*a_peer).ok());
  EXPECT_FALSE(b_.store->BucketConverged(*b_peer));
  ASSERT_TRUE(b_sync_.SyncBlobs(*b_peer).ok());
  EXPECT_EQ(Bodies(b_), Bodies(a_));
}

TEST_F(TwoDevicesTest, TheNodesFaultsLoseNothingThatCanBeHad) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"short getmany", {"--short-getmany", "7"}},
      {"lie in the digest", {"--lie-digest"}},
      {"forget all puts", {"--forget-puts"}},
      {"drop a piece", {"--drop-piece"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(NodeData());
    Vault a(a_.ring, 0), b(a_.ring, 1);
    a.keys.Publish(vsync::testing::Seq<16>(201), b.key.pub);
    b.keys.Publish(vsync::testing::Seq<16>(200), a.key.pub);
    vsync::BucketSync a_sync(*a.store), b_sync(*b.store);
    auto node = StartNode(c.args);
    auto a_peer = Dial(*node);
    auto b_peer = Dial(*node);
    Write(a, 0, 40);
    Write(a, 40, 1, 6 << 20);  // one change that travels in pieces
    ASSERT_TRUE(a_sync.SyncBlobs(*a_peer).ok());
    vsync::RoundResult pulled = b_sync.PullBlobs(*b_peer);
    ASSERT_TRUE(pulled.ok()) << pulled.error->Text();
    const std::string c_name = c.name;
    if (c_name == "forget all puts") {
      EXPECT_TRUE(b.store->Notes()->empty());
      ASSERT_TRUE(a_sync.SyncBlobs(*a_peer).ok());
      EXPECT_EQ(a.store->FutilePushes().second, 2);
      continue;
    }
    // A piece lost on the way leaves that chunk at the bucket and takes in the rest; the full
    // round, which ends on a failed fetch, says so.
    EXPECT_EQ(b.store->Notes()->size(), c_name == "drop a piece" ? 40u : 41u);
    vsync::RoundResult full = b_sync.SyncBlobs(*b_peer);
    if (c_name == "drop a piece") {
      ASSERT_FALSE(full.ok());
      EXPECT_TRUE(base::Is(*full.error, ErrPiecesShort)) << full.error->Text();
      continue;
    }
    ASSERT_TRUE(full.ok()) << full.error->Text();
    // A digest the node lies about never lets a round be skipped.
    EXPECT_EQ(b.store->BucketConverged(*b_peer), c_name == "short getmany");
  }
}

// The chunk files the node has written under its folder so far.
int ChunkFilesUnder(const std::string& dir) {
  std::error_code err;
  int files = 0;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, err);
       !err && it != std::filesystem::recursive_directory_iterator(); it.increment(err)) {
    if (it->is_regular_file(err) && it->path().filename().string().size() == 64) ++files;
  }
  return files;
}

TEST_F(TwoDevicesTest, ANodeKilledInTheMiddleOfAPushConvergesOnTheNextRound) {
  constexpr int kNotes = 400;
  auto node = StartNode();
  auto a_peer = Dial(*node);
  Write(a_, 0, kNotes, 40000);
  std::optional<vsync::RoundResult> cut;
  std::jthread push([&] { cut = a_sync_.SyncBlobs(*a_peer); });
  int held = 0;
  while ((held = ChunkFilesUnder(NodeData())) == 0) std::this_thread::sleep_for(1ms);
  node->Kill(SIGKILL);
  push.join();
  ASSERT_LT(held, kNotes) << "the push ended before the node was killed";
  EXPECT_FALSE(cut->ok());

  node = StartNode();
  a_peer = Dial(*node);
  auto b_peer = Dial(*node);
  ASSERT_TRUE(a_sync_.SyncBlobs(*a_peer).ok());
  ASSERT_TRUE(b_sync_.SyncBlobs(*b_peer).ok());
  EXPECT_EQ(Bodies(b_), Bodies(a_));
  EXPECT_EQ(*a_.store->LocalDigest(), *b_.store->LocalDigest());
  EXPECT_EQ(*b_.store->LocalDigest(), *a_peer->Digest());
  EXPECT_TRUE(a_.store->BucketConverged(*a_peer));
}

}  // namespace
}  // namespace tavry::reconcile
