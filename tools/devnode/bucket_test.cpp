// The dev node's buckets as a device meets them: a node in this process on 127.0.0.1, reached
// over plain TCP, one bucket connection per test.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/crypto.h"
#include "base/sha256.h"
#include "cloudproto/bucket_conn.h"
#include "cloudproto/service_codes.h"
#include "devnode/bucket_proofs.h"
#include "devnode/node.h"
#include "vsync/keys/key_rendezvous.h"
#include "wsconn/dial.h"

namespace tavry::devnode {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Fills the note and the hash with one byte value each, so keys sort by the two numbers: Key(1,
// 1), Key(1, 2), Key(2, 1). The listing checks below rely on that order.
cp::ChunkKey Key(uint8_t note, uint8_t hash) {
  cp::ChunkKey key;
  key.note.fill(note);
  key.hash.fill(hash);
  return key;
}

// A chunk whose header says kind 1, scope generation 2 and note generation 3.
gob::Bytes Chunk(size_t size, uint8_t fill = 'x') {
  gob::Bytes bytes(size, fill);
  const uint8_t head[] = {'V', 'L', 'T', '3', 1, 0, 2, 0, 3};
  // The copy is cut to the chunk's size, so Chunk(5) carries only the first five header bytes
  // instead of writing past its end.
  std::copy(head, head + std::min(size, sizeof head), bytes.begin());
  return bytes;
}

// Works out the expected digest apart from the node: the XOR of the SHA-256 of note and hash for
// each key. The order of keys does not matter, no keys give all zeros, and chunk bytes play no
// part.
Bucket::Digest DigestOf(const std::vector<cp::ChunkKey>& keys) {
  Bucket::Digest out{};
  for (const cp::ChunkKey& key : keys) {
    base::Sha256 h;
    h.Update(key.note);
    h.Update(key.hash);
    Bucket::Digest one = h.Final();
    for (size_t i = 0; i < out.size(); ++i) out[i] ^= one[i];
  }
  return out;
}

// A device with one connection and one key. It fetches the nonce at its first signed request and
// keeps it, which holds because it never sends a list request that would spend it.
class Client {
 public:
  explicit Client(const Node& node) {
    std::string address = "tcp://" + node.Addresses().front().second;
    auto conn = wsconn::DialCloudMode(address, static_cast<char>(cp::Service::kBucket));
    EXPECT_TRUE(conn.ok()) << conn.error().Text();
    conn_ = std::make_unique<cp::BucketConn>(std::move(conn).value());
    base::Key32 seed;
    // The seed is fixed, so two Clients reach the same bucket. The restart test needs this to find
    // its chunks again.
    seed.mutable_span()[0] = 0x5a;
    key_ = vsync::DeriveRendezvousKey(seed);
  }
  // Signed as the node asks, over the connection's nonce.
  base::Result<cp::BlobResp> Ask(cp::BlobReq req) {
    req.rendezvous = cp::Rendezvous{key_.ID()};
    // Signs by proof kind and not by request kind, as a piece that completes a chunk is proved as
    // a "put".
    const std::string kind = ProofKindOf(req);
    if (kind == "put" || kind == "putmany" || kind == "drop" || kind == "forget" ||
        kind == "expire") {
      if (nonce_.empty()) {
        TAVRY_ASSIGN_OR_RETURN(cp::BlobResp challenge,
                               conn_->Exchange(cp::BlobReq{.kind = "challenge"}));
        nonce_ = challenge.nonce;
      }
      std::array<uint8_t, 64> proof = key_.Prove(kind, nonce_);
      req.proof.assign(proof.begin(), proof.end());
    }
    return conn_->Exchange(req);
  }
  // For requests that should succeed. An error marks the test failed but does not stop it, and the
  // caller goes on with an empty answer.
  cp::BlobResp Must(cp::BlobReq req) {
    base::Result<cp::BlobResp> resp = Ask(std::move(req));
    EXPECT_TRUE(resp.ok()) << resp.error().Text();
    return resp.ok() ? std::move(resp).value() : cp::BlobResp{};
  }
  void PutMany(const std::vector<cp::ChunkKey>& keys, const std::vector<gob::Bytes>& chunks) {
    cp::BlobReq req;
    req.kind = "putmany";
    req.keys = keys;
    req.chunks = chunks;
    Must(req);
  }
  std::vector<gob::Bytes> GetMany(const std::vector<cp::ChunkKey>& keys,
                                  std::vector<int64_t>* large = nullptr) {
    cp::BlobReq req;
    req.kind = "getmany";
    req.keys = keys;
    cp::BlobResp resp = Must(req);
    if (large) *large = resp.large;
    return resp.chunks;
  }
  // Requests here name no bucket admin, and the node then files the bucket under this id. Tests
  // use it to ask the node's Buckets directly.
  cp::Rendezvous Id() const { return cp::Rendezvous{key_.ID()}; }
  cp::BlobResp Simple(std::string kind) {
    cp::BlobReq req;
    req.kind = std::move(kind);
    return Must(req);
  }

 private:
  std::unique_ptr<cp::BucketConn> conn_;
  vsync::RendezvousKey key_;
  gob::Bytes nonce_;
};

std::unique_ptr<Node> StartNode(Options options = {}) {
  auto node = Node::Start(std::move(options));
  EXPECT_TRUE(node.ok()) << node.error().Text();
  return node.ok() ? std::move(node).value() : nullptr;
}

Options WithData(std::string dir) {
  Options options;
  options.data = std::move(dir);
  return options;
}
Options WithFaults(Faults faults) {
  Options options;
  options.faults = std::move(faults);
  return options;
}
template <typename T>
Faults Fault(T Faults::*field, T value) {
  Faults faults;
  faults.*field = value;
  return faults;
}

// Takes one bucket through its life: store, list, overwrite, forget, drop. The digest is compared
// after each change with one worked out from the keys that should remain.
TEST(DevNodeBucketTest, KeepsListsAndForgetsChunks) {
  auto node = StartNode();
  Client bucket(*node);
  const cp::ChunkKey a1 = Key(1, 1), a2 = Key(1, 2), b1 = Key(2, 1);
  // The third chunk is two bytes without a header, to show that the node keeps such chunks and how
  // it lists them.
  bucket.PutMany({a1, a2, b1}, {Chunk(10), Chunk(20), {'n', 'o'}});

  EXPECT_EQ(bucket.Simple("challenge").nonce.size(), 32u);
  EXPECT_THAT(bucket.Simple("notes").notes, ElementsAre(a1.note, b1.note));
  cp::BlobReq keys;
  keys.kind = "keys";
  keys.note = a1.note;
  cp::BlobResp listed = bucket.Must(keys);
  EXPECT_THAT(listed.keys, ElementsAre(a1, a2));
  EXPECT_THAT(listed.heads[a1.note], ElementsAre(cp::ChunkHead{1, 2, 3}, cp::ChunkHead{1, 2, 3}));

  // By position, an absent key an empty entry.
  EXPECT_THAT(bucket.GetMany({b1, Key(9, 9), a1}),
              ElementsAre(gob::Bytes{'n', 'o'}, IsEmpty(), Chunk(10)));

  cp::BlobResp manifest = bucket.Simple("manifest");
  EXPECT_THAT(manifest.manifest[b1.note], ElementsAre(b1));
  // A chunk without the sealed header lists the head no chunk has.
  EXPECT_THAT(manifest.heads[b1.note], ElementsAre(cp::ChunkHead{255, 65535, 65535}));
  EXPECT_EQ(manifest.digest, DigestOf({a1, a2, b1}));
  EXPECT_EQ(bucket.Simple("digest").digest, manifest.digest);
  // 10 + 20 + 2 bytes.
  EXPECT_EQ(bucket.Simple("status").bytes, 32);

  // Overwriting keeps one key and the new bytes.
  bucket.PutMany({a1}, {Chunk(12, 'y')});
  EXPECT_THAT(bucket.GetMany({a1}), ElementsAre(Chunk(12, 'y')));
  // Unchanged by the overwrite, since the digest covers keys and not contents.
  EXPECT_EQ(bucket.Simple("digest").digest, DigestOf({a1, a2, b1}));

  cp::BlobReq forget;
  forget.kind = "forget";
  forget.keys = {a2};
  forget.tombstone = true;
  bucket.Must(forget);
  // PutMany expects success, so this also shows that a put on a forgotten key is answered as taken
  // although nothing is stored.
  bucket.PutMany({a2}, {Chunk(20)});  // forgotten for good: not kept again
  cp::BlobReq drop;
  drop.kind = "drop";
  drop.note = b1.note;
  drop.why = "purged";
  bucket.Must(drop);
  EXPECT_EQ(bucket.Simple("digest").digest, DigestOf({a1}));
  EXPECT_THAT(bucket.Simple("notes").notes, ElementsAre(a1.note));

  cp::BlobReq get;
  get.kind = "get";
  get.key = a1;
  EXPECT_EQ(bucket.Must(get).chunk, Chunk(12, 'y'));
  // A get of an absent key succeeds with an empty chunk; it is not an error.
  get.key = a2;
  EXPECT_THAT(bucket.Must(get).chunk, IsEmpty());

  base::Result<cp::BlobResp> odd = bucket.Ask(cp::BlobReq{.kind = "sing"});
  ASSERT_FALSE(odd.ok());
  EXPECT_EQ(odd.error().Text(), "unknown blob request");
}

TEST(DevNodeBucketTest, ACappedBucketRefusesWhatWouldPassItsCap) {
  Options options;
  options.bucket_cap = 100;
  auto node = StartNode(options);
  Client bucket(*node);
  bucket.PutMany({Key(1, 1), Key(1, 2)}, {Chunk(40), Chunk(40)});
  // The batch that would pass the cap is refused whole: nothing of it is kept.
  cp::BlobReq many{.kind = "putmany"};
  // 80 bytes are held, so 10 more would fit but 10 + 20 make 110. The notes checked below show
  // that the 10 was not stored either.
  many.keys = {Key(2, 1), Key(2, 2)};
  many.chunks = {Chunk(10), Chunk(20)};
  base::Result<cp::BlobResp> refused = bucket.Ask(many);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().Text(), kBucketFullText);
  EXPECT_THAT(bucket.Simple("notes").notes, ElementsAre(Key(1, 1).note));
  // Rewriting a held key counts only what it adds.
  bucket.PutMany({Key(1, 1)}, {Chunk(60)});
  cp::BlobResp status = bucket.Simple("status");
  EXPECT_EQ(status.bytes, 100);
  EXPECT_EQ(status.ceiling, 100);
  EXPECT_TRUE(status.full);
}

// Moves the node's clock instead of waiting. The expiry is a minute ahead, so the checks before
// the shift have ample time to run.
TEST(DevNodeBucketTest, AnExpiredBucketIsGone) {
  auto node = StartNode();
  Client bucket(*node);
  bucket.PutMany({Key(1, 1)}, {Chunk(10)});
  const int64_t at = node->buckets().Now() + 60'000;
  cp::BlobReq expire{.kind = "expire"};
  expire.expires_at = at;
  bucket.Must(expire);
  EXPECT_EQ(node->buckets().ExpiryOf(bucket.Id()), at);
  EXPECT_THAT(bucket.Simple("notes").notes, ElementsAre(Key(1, 1).note));

  node->buckets().ShiftClock(60'000);
  // This request is what empties the bucket, since expiry is acted on at the next use. It must
  // come before the ExpiryOf check, which only reads the stored time and would still find it.
  EXPECT_THAT(bucket.Simple("notes").notes, IsEmpty());
  EXPECT_EQ(node->buckets().ExpiryOf(bucket.Id()), 0);
  EXPECT_EQ(bucket.Simple("status").bytes, 0);
  // What is put after that stays.
  bucket.PutMany({Key(2, 1)}, {Chunk(10)});
  EXPECT_THAT(bucket.Simple("notes").notes, ElementsAre(Key(2, 1).note));
}

TEST(DevNodeBucketTest, AWriteNamingAnExpirySetsIt) {
  auto node = StartNode();
  Client bucket(*node);
  const int64_t at = node->buckets().Now() + 60'000;
  cp::BlobReq put{.kind = "putmany"};
  put.keys = {Key(1, 1)};
  put.chunks = {Chunk(10)};
  put.expires_at = at;
  bucket.Must(put);
  EXPECT_EQ(node->buckets().ExpiryOf(bucket.Id()), at);
  // A write without one, or a read naming one, leaves it as it was.
  bucket.PutMany({Key(2, 1)}, {Chunk(10)});
  cp::BlobReq read{.kind = "notes"};
  // One past the stored time, so that a read which wrongly set the expiry would show in the check
  // below.
  read.expires_at = at + 1;
  bucket.Must(read);
  EXPECT_EQ(node->buckets().ExpiryOf(bucket.Id()), at);
  node->buckets().ShiftClock(60'000);
  EXPECT_THAT(bucket.Simple("notes").notes, IsEmpty());
}

// Sends `chunk` as pieces of at most kPieceSize, the last one by "put".
base::Result<cp::BlobResp> PutInPieces(Client& bucket, const cp::ChunkKey& key,
                                       const gob::Bytes& chunk, int64_t claimed_size) {
  for (size_t at = 0; at < chunk.size(); at += kPieceSize) {
    size_t end = std::min(chunk.size(), at + static_cast<size_t>(kPieceSize));
    cp::BlobReq req;
    req.kind = end == chunk.size() ? "put" : "putpart";
    req.key = key;
    req.offset = static_cast<int64_t>(at);
    req.size = claimed_size;
    req.chunk.assign(chunk.begin() + at, chunk.begin() + end);
    base::Result<cp::BlobResp> resp = bucket.Ask(req);
    if (!resp.ok() || end == chunk.size()) return resp;
  }
  return cp::BlobResp{};
}

// Sends a 9 MiB chunk up and back. Getmany and get must name it as large without its bytes, and
// getpart must return it unchanged.
TEST(DevNodeBucketTest, LargeChunksTravelInPieces) {
  auto node = StartNode();
  Client bucket(*node);
  const cp::ChunkKey big = Key(3, 3), small = Key(3, 4);
  gob::Bytes chunk = Chunk(9 << 20);
  // Varies the bytes along the chunk, so pieces joined in the wrong order or at a wrong offset
  // would not compare equal.
  for (size_t i = 0; i < chunk.size(); i += 4093) chunk[i] = static_cast<uint8_t>(i);
  ASSERT_TRUE(PutInPieces(bucket, big, chunk, static_cast<int64_t>(chunk.size())).ok());
  bucket.PutMany({small}, {Chunk(5)});

  std::vector<int64_t> large;
  // The large chunk keeps its place as an empty entry. An absent key looks the same there, so
  // `large` is what tells them apart: it holds position 1.
  EXPECT_THAT(bucket.GetMany({small, big}, &large), ElementsAre(Chunk(5), IsEmpty()));
  EXPECT_THAT(large, ElementsAre(1));
  cp::BlobReq get;
  get.kind = "get";
  get.key = big;
  cp::BlobResp one = bucket.Must(get);
  EXPECT_THAT(one.chunk, IsEmpty());
  EXPECT_EQ(one.size, static_cast<int64_t>(chunk.size()));

  gob::Bytes back;
  while (back.size() < chunk.size()) {
    cp::BlobReq part;
    part.kind = "getpart";
    part.key = big;
    // The next offset is the number of bytes held, so the loop needs no piece size of its own. The
    // assertion on an empty piece keeps it from running forever.
    part.offset = static_cast<int64_t>(back.size());
    cp::BlobResp piece = bucket.Must(part);
    ASSERT_FALSE(piece.chunk.empty());
    EXPECT_EQ(piece.size, static_cast<int64_t>(chunk.size()));
    back.insert(back.end(), piece.chunk.begin(), piece.chunk.end());
  }
  EXPECT_EQ(back, chunk);

  // Pieces that do not add up to the size claimed, and a size past what the node takes.
  base::Result<cp::BlobResp> short_of = PutInPieces(bucket, Key(4, 4), chunk, (9 << 20) + 1);
  ASSERT_FALSE(short_of.ok());
  EXPECT_THAT(short_of.error().Text(), HasSubstr("the pieces make 9437184 of 9437185 bytes"));
  // Refused at the first piece, because the claimed size is checked before any bytes are kept.
  base::Result<cp::BlobResp> huge = PutInPieces(bucket, Key(4, 5), chunk, kMaxChunk + 1);
  ASSERT_FALSE(huge.ok());
  EXPECT_THAT(huge.error().Text(), HasSubstr("past the 67108864"));
  // Both large and small belong to note 3, so this shows that neither refused chunk left a note
  // behind.
  EXPECT_THAT(bucket.Simple("notes").notes, ElementsAre(big.note));
}

TEST(DevNodeBucketTest, AGetmanyReplyStaysUnderItsBudget) {
  auto node = StartNode();
  Client bucket(*node);
  std::vector<cp::ChunkKey> keys;
  std::vector<gob::Bytes> chunks;
  for (uint8_t i = 0; i < 4; ++i) {
    keys.push_back(Key(5, i));
    chunks.push_back(Chunk(3 << 20));
  }
  // One chunk per request, so that only the reply under test has to deal with their joint size of
  // 12 MiB.
  for (size_t i = 0; i < keys.size(); ++i) bucket.PutMany({keys[i]}, {chunks[i]});
  // Two chunks of 3 MiB fill the 6 MiB budget exactly, so the third is left out and the reply ends
  // after two entries.
  EXPECT_EQ(bucket.GetMany(keys).size(), 2u);
}

TEST(DevNodeBucketTest, AFolderKeepsTheBucketsAcrossRestarts) {
  std::string dir =
      std::filesystem::temp_directory_path() / ("devnode-bucket-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  const cp::ChunkKey a = Key(6, 1), b = Key(6, 2);
  cp::BlobResp before;
  {
    auto node = StartNode(WithData(dir));
    Client bucket(*node);
    bucket.PutMany({a, b}, {Chunk(10), Chunk(11)});
    cp::BlobReq forget;
    forget.kind = "forget";
    forget.keys = {b};
    forget.tombstone = true;
    bucket.Must(forget);
    before = bucket.Simple("manifest");
  }
  // What a kill in the middle of a write leaves: a file beside the chunks, never listed.
  std::string note_dir;
  // Finds the note's folder by looking for the file named after the chunk's hash in hex, so the
  // test need not know the layout above it.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (entry.path().filename() == base::Hex(a.hash)) note_dir = entry.path().parent_path();
  }
  ASSERT_FALSE(note_dir.empty());
  std::ofstream(note_dir + "/.cut.tmp") << "VLT3 half";

  auto node = StartNode(WithData(dir));
  Client bucket(*node);
  cp::BlobResp after = bucket.Simple("manifest");
  EXPECT_EQ(after.manifest, before.manifest);
  EXPECT_EQ(after.heads, before.heads);
  // Only `a` is expected: `b` was forgotten before the restart and must not come back from disk.
  EXPECT_EQ(after.digest, DigestOf({a}));
  EXPECT_THAT(bucket.GetMany({a}), ElementsAre(Chunk(10)));
  bucket.PutMany({b}, {Chunk(11)});  // the tombstone held across the restart
  EXPECT_EQ(bucket.Simple("digest").digest, DigestOf({a}));
  // Opening the bucket is expected to remove the leftover file, not merely to leave it off the
  // lists.
  EXPECT_FALSE(std::filesystem::exists(note_dir + "/.cut.tmp"));
  // The node goes first, so that it no longer works in the folder when the folder is removed.
  node.reset();
  std::filesystem::remove_all(dir);
}

// A link that opened the bucket before its deletion keeps nothing there afterwards, on disk least.
TEST(DevNodeBucketTest, ADeletedBucketTakesNoPutFromALinkAlreadyOnIt) {
  std::string dir =
      std::filesystem::temp_directory_path() / ("devnode-deleted-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  auto node = StartNode(WithData(dir));
  Client bucket(*node);
  bucket.PutMany({Key(1, 1)}, {Chunk(10)});
  // Holds the bucket as a request halfway through its work would. The pointer must survive the
  // deletion, and that is why the node retires the bucket instead of destroying it.
  auto held = node->buckets().Of(bucket.Id());
  ASSERT_TRUE(held.ok());
  ASSERT_TRUE(node->buckets().Delete(bucket.Id(), {}).ok());
  EXPECT_EQ((*held)->Put(Key(1, 2), Chunk(10)).error().Text(), kBucketDeletedText);
  EXPECT_FALSE(std::filesystem::exists(dir + "/buckets/" + base::Hex(bucket.Id())));
  // The same refusal by the other way: a new request on the open connection is stopped by the
  // deletion record before any bucket is used.
  EXPECT_EQ(
      bucket.Ask(cp::BlobReq{.kind = "put", .key = Key(1, 3), .chunk = Chunk(10)}).error().Text(),
      kBucketDeletedText);
  node.reset();
  std::filesystem::remove_all(dir);
}

// Runs the same puts and reads against a node with one fault at a time, and checks that the fault
// shows where it should while the other answers stay true.
TEST(DevNodeBucketTest, FaultSwitchesBendTheAnswers) {
  const cp::ChunkKey a = Key(7, 1), b = Key(7, 2), big = Key(7, 3);
  // Larger than one piece and smaller than two, so the read at offset kPieceSize below gets the
  // last piece, which is large.size() - kPieceSize bytes long.
  gob::Bytes large = Chunk((5 << 20) + 3);
  struct Case {
    const char* name;
    Faults faults;
  };
  const Case cases[] = {
      {"short getmany", Fault<uint64_t>(&Faults::short_getmany, 1)},
      {"forget all puts", Fault(&Faults::forget_puts, true)},
      {"drop a piece", Fault(&Faults::drop_piece, true)},
      {"lie in the digest", Fault(&Faults::lie_digest, true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto node = StartNode(WithFaults(c.faults));
    Client bucket(*node);
    bucket.PutMany({a, b}, {Chunk(10), Chunk(11)});
    // Holds under forget_puts too: that node answers success for the chunk it throws away.
    ASSERT_TRUE(PutInPieces(bucket, big, large, static_cast<int64_t>(large.size())).ok());
    std::vector<gob::Bytes> got = bucket.GetMany({a, b});
    cp::BlobReq part;
    part.kind = "getpart";
    part.key = big;
    part.offset = kPieceSize;
    // Ask and not Must, because under forget_puts there is no chunk and the node refuses the
    // getpart.
    base::Result<cp::BlobResp> piece = bucket.Ask(part);
    const bool kept = !c.faults.forget_puts;
    EXPECT_EQ(got.size(), c.faults.short_getmany == 1 ? 1u : 2u);
    if (kept) {
      ASSERT_TRUE(piece.ok()) << piece.error().Text();
      EXPECT_EQ(piece->size, static_cast<int64_t>(large.size()));
      EXPECT_EQ(piece->chunk.size(), c.faults.drop_piece ? 0u : large.size() - kPieceSize);
    } else {
      EXPECT_THAT(got, ElementsAre(IsEmpty(), IsEmpty()));
    }
    // A node that kept nothing reports the digest of no keys, which is all zeros.
    Bucket::Digest truth = kept ? DigestOf({a, b, big}) : Bucket::Digest{};
    // The manifest's digest stays true even under lie_digest, which bends only the answer to
    // "digest". A device can catch the lie by comparing the two.
    EXPECT_EQ(bucket.Simple("manifest").digest, truth);
    EXPECT_EQ(bucket.Simple("digest").digest == truth, !c.faults.lie_digest);
  }
}

// Both faults leave the listing honest and spoil only the reads, so the manifest's digest must
// still cover all three keys.
TEST(DevNodeBucketTest, LyingSwitchesListWhatTheyDoNotGiveBack) {
  const cp::ChunkKey a = Key(7, 1), b = Key(7, 2), c = Key(8, 1);
  for (bool phantom : {true, false}) {
    SCOPED_TRACE(phantom ? "phantom keys" : "swapped bytes");
    auto node = StartNode(WithFaults(phantom ? Fault(&Faults::phantom_keys, true)
                                             : Fault(&Faults::swap_bytes, true)));
    Client bucket(*node);
    bucket.PutMany({a, b, c}, {Chunk(10), Chunk(11), Chunk(12)});
    EXPECT_EQ(bucket.Simple("manifest").digest, DigestOf({a, b, c}));
    cp::BlobReq get;
    get.kind = "get";
    get.key = a;
    base::Result<cp::BlobResp> one = bucket.Ask(get);
    ASSERT_TRUE(one.ok()) << one.error().Text();
    if (phantom) {
      EXPECT_THAT(bucket.GetMany({a, b, c}), ElementsAre(IsEmpty(), IsEmpty(), IsEmpty()));
      // A phantom key is answered like an absent one, with success and no bytes, although the
      // manifest lists it.
      EXPECT_THAT(one->chunk, IsEmpty());
    } else {
      // Another key of the same note; a note of one key has none to swap with.
      EXPECT_THAT(bucket.GetMany({a, b, c}), ElementsAre(Chunk(11), Chunk(10), Chunk(12)));
      EXPECT_EQ(one->chunk, Chunk(11));
    }
  }
}

}  // namespace
}  // namespace tavry::devnode
