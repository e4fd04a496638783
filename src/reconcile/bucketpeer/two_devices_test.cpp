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
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cloudproto/fake_conn_test_util.h"
#include "cloudproto/message.h"
#include "devnode/devnode_process_test_util.h"
#include "reconcile/bucketpeer/cloud_blob_peer.h"
#include "reconcile/bucketpeer/keyed_bucket_test_util.h"
#include "reconcile/bucketpeer/recording_conn_test_util.h"
#include "vsync/bucketsync/bucket_sync.h"
#include "vsync/changes/change_authority.h"
#include "vsync/docstore/docstore_test_util.h"
#include "wsconn/dial.h"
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
    if (device.store->assets().IsAsset(note))
      continue;  // attachments are compared by their content
    std::string body = Dump(*device.store->Load(note));
    if (body.empty()) body = device.store->unopenable().WhyEmpty(note);
    out.push_back(body);
  }
  return out;
}

// A connection to the node that keeps what this side wrote, to tell the requests apart.
std::string Content(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(rng());
  return out;
}

class TwoDevicesTest : public ::testing::Test {
 protected:
  TwoDevicesTest() : b_(a_.ring, 1) {
    a_.keys.Publish(vsync::testing::Seq<16>(201), b_.key.pub);
    b_.keys.Publish(vsync::testing::Seq<16>(200), a_.key.pub);
    a_.store->ingest().SetAuthorizer(&a_authority_);
    b_.store->ingest().SetAuthorizer(&b_authority_);
    setenv("TAVRY_CLOUD_CA", pki_.ca.c_str(), 1);
    bucket_ = KeyedTestBucket(0x77, /*admin=*/true);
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

  // A peer whose requests are kept in `*recorded`.
  std::unique_ptr<CloudBlobPeer> DialRecorded(devnode::testing::DevNode& node,
                                              RecordingConn** recorded) {
    auto conn =
        wsconn::DialCloudMode(node.Address("tls"), static_cast<char>(cloudproto::Service::kBucket));
    EXPECT_TRUE(conn.ok()) << conn.error().Text();
    if (!conn.ok()) return nullptr;
    auto recording = std::make_unique<RecordingConn>(*std::move(conn));
    *recorded = recording.get();
    return std::make_unique<CloudBlobPeer>(std::move(recording), bucket_);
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
  EXPECT_TRUE(a_.store->marks().BucketConverged(*a_peer));
  EXPECT_TRUE(b_.store->marks().BucketConverged(*b_peer));
  EXPECT_EQ(*a_.store->marks().LocalDigest(), *b_peer->Digest());

  // A new change on A moves A's digest and, once pushed, the bucket's: B sees it.
  Write(a_, 200, 1);
  EXPECT_FALSE(a_.store->marks().BucketConverged(*a_peer));
  ASSERT_TRUE(a_sync_.SyncBlobs(*a_peer).ok());
  EXPECT_FALSE(b_.store->marks().BucketConverged(*b_peer));
  ASSERT_TRUE(b_sync_.SyncBlobs(*b_peer).ok());
  EXPECT_EQ(Bodies(b_), Bodies(a_));
}

// A thousand notes and three attachments: B takes in what it wants whole and leaves the pieces
// of a large audio file at the bucket until it asks for that file by name.
TEST_F(TwoDevicesTest, AttachmentsTravelAsTheirKindWantsAndConvergedRoundsCostOneDigest) {
  auto node = StartNode();
  RecordingConn *a_sent = nullptr, *b_sent = nullptr;
  auto a_peer = DialRecorded(*node, &a_sent);
  auto b_peer = DialRecorded(*node, &b_sent);
  ASSERT_TRUE(a_peer && b_peer);
  Write(a_, 0, 1000);
  struct Attachment {
    std::string type;
    std::string content;
    vsync::AssetRef ref{};
  };
  Attachment files[] = {{"audio/ogg", Content(20 << 20, 1)},
                        {"application/vnd.tavry.pagetext", Content(3 << 20, 2)},
                        {"application/vnd.tavry.thumb", Content(40000, 3)}};
  for (Attachment& file : files) {
    std::istringstream in(file.content);
    auto ref = a_.store->assets().ImportAsset(in, file.type);
    ASSERT_TRUE(ref.ok()) << ref.error().Text();
    file.ref = *ref;
  }
  const Attachment& audio = files[0];

  ASSERT_TRUE(a_sync_.SyncBlobs(*a_peer).ok());
  vsync::RoundResult pulled = b_sync_.PullBlobs(*b_peer);
  ASSERT_TRUE(pulled.ok()) << pulled.error->Text();
  EXPECT_EQ(Bodies(b_), Bodies(a_));
  for (const Attachment& file : {files[1], files[2]}) {
    EXPECT_TRUE(b_.store->assets().HasAssetWhole(file.ref)) << file.type;
    EXPECT_EQ(vsync::testing::ReadAll(*b_.store, file.ref), file.content) << file.type;
  }
  ASSERT_TRUE(b_.store->assets().AssetManifestOf(audio.ref).ok());
  EXPECT_EQ(b_.store->assets().MissingAssetPieces(audio.ref)->size(), 20u);

  // The pieces left at the bucket keep neither side from converging.
  ASSERT_TRUE(b_sync_.SyncBlobs(*b_peer).ok());
  a_sent->TakeKinds();
  b_sent->TakeKinds();
  // As a sync round does: it asks whether the bucket stands where the mark left it, and skips.
  for (auto [device, peer, sent] :
       {std::tuple{&a_, a_peer.get(), a_sent}, std::tuple{&b_, b_peer.get(), b_sent}}) {
    EXPECT_TRUE(device->store->marks().BucketConverged(*peer));
    EXPECT_EQ(sent->TakeKinds(), std::vector<std::string>{"digest"});
  }

  // Asked for by name, the audio file comes whole.
  vsync::PullOneResult named = b_sync_.PullOneReport(*b_peer, vsync::AssetIDOf(audio.ref));
  ASSERT_TRUE(named.ok()) << named.error->Text();
  EXPECT_EQ(named.counts.took, 20);
  EXPECT_EQ(named.counts.refused + named.counts.holes, 0);
  EXPECT_EQ(vsync::testing::ReadAll(*b_.store, audio.ref), audio.content);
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
      EXPECT_EQ(a.store->marks().FutilePushes().second, 2);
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
    EXPECT_EQ(b.store->marks().BucketConverged(*b_peer), c_name == "short getmany");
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
  for (int i = 0; i < 60000 && (held = ChunkFilesUnder(NodeData())) == 0; ++i) {
    std::this_thread::sleep_for(1ms);
  }
  node->Kill(SIGKILL);
  ASSERT_GT(held, 0) << "no chunk reached the node";
  push.join();
  ASSERT_LT(held, kNotes) << "the push ended before the node was killed";
  EXPECT_FALSE(cut->ok());

  node = StartNode();
  a_peer = Dial(*node);
  auto b_peer = Dial(*node);
  ASSERT_TRUE(a_sync_.SyncBlobs(*a_peer).ok());
  ASSERT_TRUE(b_sync_.SyncBlobs(*b_peer).ok());
  EXPECT_EQ(Bodies(b_), Bodies(a_));
  EXPECT_EQ(*a_.store->marks().LocalDigest(), *b_.store->marks().LocalDigest());
  EXPECT_EQ(*b_.store->marks().LocalDigest(), *a_peer->Digest());
  EXPECT_TRUE(a_.store->marks().BucketConverged(*a_peer));
}

}  // namespace
}  // namespace tavry::reconcile
