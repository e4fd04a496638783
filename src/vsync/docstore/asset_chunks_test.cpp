/*
 * Exercises attachments from import to eviction on vaults with real blob stores, then checks that
 * plain note history still reads. Tests import content through a stream, count the keys filed
 * under the asset id, and compare the unsent set and the bytes read back. Two stream buffers stand
 * in for sources that change or cannot rewind between the two passes of an import. Tests with two
 * vaults share one key ring, so chunks sealed by the first open in the second.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>

#include "base/sha256.h"
#include "vsync/docstore/docstore.h"
#include "vsync/docstore/docstore_test_util.h"

namespace tavry::vsync {
namespace {

using namespace testing;  // NOLINT

// The same size and seed give the same bytes, so a test can rebuild its content instead of keeping
// it. One generator output is cut down to each byte.
std::string Content(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(rng());
  return out;
}

// Works out the reference from the encoding, apart from the store, so a test can name an
// attachment the store has refused.
AssetRef RefOf(const AssetManifest& m) { return base::Sha256Of(EncodeAssetManifest(m).value()); }

// A set drops the sending order: comparisons made with it check which chunks wait, not that pieces
// come before the manifest.
std::set<ChunkKey> Unsent(const DocStore& store) {
  const std::vector<ChunkKey> keys = store.unsent().UnsentKeys();
  return {keys.begin(), keys.end()};
}

// The manifest counts too, so a whole attachment gives its number of distinct pieces plus one.
size_t KeysUnder(Vault& v, const NoteID& id) { return v.blobs->List(id).value().size(); }

// Hands out its bytes once; any look back at them changes them, as a file being written would.
class ChangingBuf : public std::stringbuf {
 public:
  ChangingBuf(std::string bytes, std::function<void(std::string&)> change)
      : std::stringbuf(std::move(bytes)), change_(std::move(change)) {}

 protected:
  // Runs on a seek to an absolute position, such as the rewind before the second pass. str(bytes)
  // resets the read position, so the base class must do its seek after it, on the changed content.
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
    std::string bytes = str();
    change_(bytes);
    str(bytes);
    return std::stringbuf::seekpos(pos, which);
  }

 private:
  std::function<void(std::string&)> change_;
};

// A pipe's stream: read once, no way back.
class OnceBuf : public std::stringbuf {
 public:
  using std::stringbuf::stringbuf;

 protected:
  // A position of -1 is how a stream buffer reports failure, so the stream can tell neither where
  // it stands nor how to get back there.
  pos_type seekoff(off_type, std::ios_base::seekdir, std::ios_base::openmode) override {
    return pos_type(off_type(-1));
  }
};

TEST(DocStoreAssets, AFileStreamsInAndReadsBack) {
  const std::string content = Content((20 << 20) + 5, 1);
  char path[] = "/tmp/vsync-asset-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is opened for reading.
  std::ofstream(path, std::ios::binary) << content;
  Vault v;
  std::ifstream in(path, std::ios::binary);
  auto ref = v.store->assets().ImportAsset(in, "audio/ogg");
  // Removed before the first assertion on the result, so a failed import leaves no file in /tmp.
  unlink(path);
  ASSERT_TRUE(ref.ok()) << ref.error().Text();
  const NoteID id = AssetIDOf(*ref);
  // 20971525 bytes make 20 full pieces of 1048576 and one of 5; with the manifest that is 22
  // chunks.
  EXPECT_EQ(KeysUnder(v, id), 22u);
  EXPECT_EQ(Unsent(*v.store).size(), 22u);
  EXPECT_TRUE(v.store->assets().AssetUnsent(*ref));
  EXPECT_EQ(ReadAll(*v.store, *ref, 300000), content);
  EXPECT_TRUE(v.store->assets().HasAssetWhole(*ref));
  EXPECT_TRUE(v.store->assets().MissingAssetPieces(*ref)->empty());
  EXPECT_EQ(v.store->assets().AssetAt(id), *ref);
  EXPECT_FALSE(v.store->assets().IsAsset(NoteN(3)));
  auto held = v.store->assets().HeldAssets().value();
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].ref, *ref);
  EXPECT_EQ(held[0].media_type, "audio/ogg");
  EXPECT_EQ(held[0].size, static_cast<int64_t>(content.size()));

  // The same content again writes nothing and leaves nothing unsent.
  const std::set<ChunkKey> unsent = Unsent(*v.store);
  // Empties the unsent set first, so whatever it holds after the second import could only have
  // come from that import.
  v.store->unsent().Sent({unsent.begin(), unsent.end()});
  std::istringstream again(content);
  // The media type has to be the same as well: it is part of the manifest, and the reference is
  // the manifest's hash.
  EXPECT_EQ(v.store->assets().ImportAsset(again, "audio/ogg").value(), *ref);
  EXPECT_TRUE(Unsent(*v.store).empty());
  EXPECT_EQ(KeysUnder(v, id), 22u);
  // Reopened, the store reads the same.
  v.Open();
  // Zero shows that the finished imports left nothing behind to be taken out when the store is
  // opened again.
  EXPECT_EQ(v.store->assets().SettleImports().value(), 0);
  EXPECT_EQ(ReadAll(*v.store, *ref), content);
}

TEST(DocStoreAssets, PieceEdges) {
  // Pairs of content size and expected pieces. A full piece must not be followed by an empty one,
  // and one byte more must start a second; empty content has no pieces at all.
  const std::vector<std::pair<size_t, size_t>> cases = {
      {0, 0}, {1, 1}, {kAssetPieceSize, 1}, {kAssetPieceSize + 1, 2}};
  Vault v;
  for (const auto& [size, pieces] : cases) {
    SCOPED_TRACE(size);
    const std::string content = Content(size, uint32_t(size));
    std::istringstream in(content);
    auto ref = v.store->assets().ImportAsset(in, "text/plain");
    ASSERT_TRUE(ref.ok()) << ref.error().Text();
    EXPECT_EQ(v.store->assets().AssetManifestOf(*ref)->pieces.size(), pieces);
    // The one added is the manifest, which is stored even for empty content.
    EXPECT_EQ(KeysUnder(v, AssetIDOf(*ref)), pieces + 1);
    EXPECT_TRUE(v.store->assets().HasAssetWhole(*ref));
    EXPECT_EQ(ReadAll(*v.store, *ref), content);
  }
}

TEST(DocStoreAssets, HostileContentStoresNothing) {
  const std::string content = Content(kAssetPieceSize + 100, 2);
  std::istringstream split_in(content);
  // Built from a stream of its own, so the cases can pair this valid manifest with altered pieces.
  // Piece 0 has 1048576 bytes and piece 1 has 100.
  const AssetManifest manifest = AssetManifestFrom(split_in, "image/png").value();
  const std::vector<std::vector<uint8_t>> pieces = {
      std::vector<uint8_t>(content.begin(), content.begin() + kAssetPieceSize),
      std::vector<uint8_t>(content.begin() + kAssetPieceSize, content.end())};
  struct Case {
    const char* name;
    std::function<base::Result<void>(DocStore&)> put;
    std::string want;
  };
  // Makes a case whose stream alters its bytes on the rewind. `change` is copied into the inner
  // lambda because the parameter is gone by the time the case runs; `content` outlives the cases
  // and is taken by reference.
  auto changed = [&](std::function<void(std::string&)> change) {
    return [&, change](DocStore& store) -> base::Result<void> {
      ChangingBuf buf(content, change);
      std::istream in(&buf);
      auto ref = store.assets().ImportAsset(in, "image/png");
      if (!ref.ok()) return ref.error();
      return base::Ok();
    };
  };
  const std::vector<Case> cases = {
      {"piece bytes not their digest",
       [&](DocStore& store) {
         auto hurt = pieces;
         // One flipped bit keeps the length right, so it is the digest that must give the piece
         // away, and by then piece 0 is already stored.
         hurt[1][7] ^= 1;
         return store.assets().PutAsset(RefOf(manifest), manifest, hurt);
       },
       "vsync: attachment bytes do not match their address: piece 1 does not hash to its digest"},
      {"a short piece before the last",
       [&](DocStore& store) {
         AssetManifest m = manifest;
         std::vector<std::vector<uint8_t>> hurt = {{1, 2, 3}, pieces[1]};
         // The digest and the reference are both made to fit the three bytes, which leaves the
         // length as the only thing wrong.
         m.pieces[0] = base::Sha256Of(hurt[0]);
         return store.assets().PutAsset(RefOf(m), m, hurt);
       },
       "vsync: attachment bytes do not match their address: piece 0 holds 3 bytes, not 1048576"},
      {"a reference that is not the manifest's",
       [&](DocStore& store) { return store.assets().PutAsset(Hash32{9}, manifest, pieces); },
       "vsync: malformed asset manifest: the manifest does not hash to the reference given"},
      {"fewer pieces than digests",
       [&](DocStore& store) {
         // Refused on the counts, before the manifest is even encoded.
         return store.assets().PutAsset(RefOf(manifest), manifest, {pieces[0]});
       },
       "vsync: malformed asset manifest: 1 pieces for 2 digests"},
      {"content changed between the passes",
       changed([](std::string& b) { b[kAssetPieceSize + 3] ^= 1; }),
       "vsync: the content changed while it was imported: vsync: attachment bytes do not match "
       "their address: piece 1 does not hash to its digest"},
      {"content grew between the passes", changed([](std::string& b) { b += "x"; }),
       "vsync: the content changed while it was imported: vsync: attachment bytes do not match "
       "their address: the content runs on past the size of its manifest"},
      {"content shrank between the passes", changed([](std::string& b) { b.pop_back(); }),
       "vsync: the content changed while it was imported: vsync: attachment bytes do not match "
       "their address: piece 1 holds 99 bytes, not 100"},
      {"a stream that cannot go back",
       [&](DocStore& store) -> base::Result<void> {
         // The first pass could read this stream to its end; the import must fail because the
         // second cannot start.
         OnceBuf buf(content);
         std::istream in(&buf);
         auto ref = store.assets().ImportAsset(in, "image/png");
         if (!ref.ok()) return ref.error();
         return base::Ok();
       },
       "vsync: reading the asset failed: the stream cannot be read twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh vault for each case, so the empty-store checks below see this case alone.
    Vault v;
    auto put = c.put(*v.store);
    ASSERT_FALSE(put.ok());
    EXPECT_EQ(put.error().Text(), c.want);
    // Matters most where piece 1 is at fault: piece 0 had been written by then and has to be gone
    // again. The ids are checked through the unaltered manifest when the store still lists notes.
    EXPECT_TRUE(v.blobs->ListNotes().value().empty() ||
                KeysUnder(v, AssetIDOf(RefOf(manifest))) == 0);
    EXPECT_TRUE(Unsent(*v.store).empty());
    // Nothing may be left for the cleanup at open either: the failed import has already taken out
    // its own pieces.
    EXPECT_EQ(v.store->assets().SettleImports().value(), 0);
  }
}

// A peer, or any member of the scope, can seal any bytes under an attachment's keys.
TEST(DocStoreAssets, HostileChunksAreRefusedOnArrivalAndOnRead) {
  // `v` is built on the peer's ring, so what the peer seals opens here and a refusal below comes
  // from the content, not from a missing key.
  Vault peer, v(peer.ring, 1);
  const std::string content = Content(kAssetPieceSize + 10, 3);
  std::istringstream in(content);
  const AssetRef ref = peer.store->assets().ImportAsset(in, "audio/ogg").value();
  const NoteID id = AssetIDOf(ref);
  const AssetManifest m = peer.store->assets().AssetManifestOf(ref).value();
  // Seals with the ring directly, past the checks of PutAsset, which gives chunks that are validly
  // sealed but hold whatever payload the case wants.
  auto seal = [&](uint8_t kind, std::vector<uint8_t> payload, const ChunkKey& key) {
    return peer.ring->Seal(kind, payload, key).value();
  };
  // Patches an encoded empty manifest into one that the encoder was never asked for. The size goes
  // in big-endian at bytes 7 to 14, so 2^40 puts a 1 in byte 9 and zeros in the others; the last
  // byte takes the count, which must stay below 256, and 32 filler bytes follow for each digest.
  auto manifest_bytes = [](int64_t size, size_t count) {
    AssetManifest claim{0, "audio/ogg", {}};
    std::vector<uint8_t> b = EncodeAssetManifest(claim).value();
    for (int i = 0; i < 8; ++i) b[7 + i] = static_cast<uint8_t>(uint64_t(size) >> (56 - 8 * i));
    b.back() = static_cast<uint8_t>(count);
    b.insert(b.end(), 32 * count, 5);
    return b;
  };
  // Claims 2^40 bytes but lists a single digest, which no one piece of 1048576 bytes can satisfy.
  const std::vector<uint8_t> huge = manifest_bytes(int64_t{1} << 40, 1);
  const AssetRef huge_ref = base::Sha256Of(huge);
  struct Case {
    const char* name;
    std::vector<uint8_t> chunk;
    ChunkKey key;
    base::Error want;
  };
  // The error wanted shows which check must catch each chunk. The first four fail to match their
  // key, by hash or by asset id. In the last one hash and id both agree, so the refusal has to
  // come from decoding the manifest itself.
  const std::vector<Case> cases = {
      {"piece bytes not their digest", seal(kKindAssetPiece, {1, 2, 3}, {id, m.pieces[0]}),
       ChunkKey{id, m.pieces[0]}, ErrAssetMismatch},
      {"an empty piece", seal(kKindAssetPiece, {}, {id, base::Sha256Of({})}),
       ChunkKey{id, base::Sha256Of({})}, ErrAssetMismatch},
      {"manifest bytes not their reference", seal(kKindAssetManifest, huge, ManifestKeyOf(ref)),
       ManifestKeyOf(ref), ErrAssetMismatch},
      {"a manifest under another asset id", seal(kKindAssetManifest, huge, {NoteN(4), huge_ref}),
       ChunkKey{NoteN(4), huge_ref}, ErrAssetMismatch},
      {"a size of 2^40 in one piece", seal(kKindAssetManifest, huge, ManifestKeyOf(huge_ref)),
       ManifestKeyOf(huge_ref), ErrMalformedManifest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = v.store->ingest().Ingest(c.chunk, c.key);
    ASSERT_FALSE(got.ok());
    EXPECT_TRUE(base::Is(got.error(), c.want)) << got.error().Text();
    // A refused chunk must not be filed: once held, it would make the real piece look present.
    EXPECT_FALSE(v.blobs->Has(c.key).value());
  }
  // The honest chunks land, and a reader takes them.
  const std::vector<ChunkKey> honest = peer.blobs->List(id).value();
  // These include keys refused above, so an earlier refusal must not block the right chunk for the
  // same key.
  for (const ChunkKey& key : honest) {
    ASSERT_TRUE(v.store->ingest().Ingest(peer.blobs->Get(key).value(), key).ok());
  }
  EXPECT_EQ(ReadAll(*v.store, ref), content);
  // Bytes that got into the store some other way are refused when read.
  ASSERT_TRUE(v.blobs->Put({id, m.pieces[1]}, seal(kKindAssetPiece, {9}, {id, m.pieces[1]})).ok());
  // The planted chunk opens, since it was sealed for this very key, but it holds one byte where
  // the last piece has 10. The read fails although piece 0 is intact.
  EXPECT_EQ(ReadAll(*v.store, ref),
            "<vsync: attachment bytes do not match their address: piece 1 holds 1 bytes, not "
            "10>");
  ASSERT_TRUE(
      v.blobs->Put(ManifestKeyOf(ref), seal(kKindAssetManifest, huge, ManifestKeyOf(ref))).ok());
  // The planted manifest was sealed under this reference's key, so opening succeeds; it is the
  // comparison of its hash with the reference that refuses it.
  EXPECT_TRUE(base::Is(v.store->assets().AssetManifestOf(ref).error(), ErrAssetMismatch));
  EXPECT_FALSE(v.store->assets().HasAssetWhole(ref));
}

TEST(DocStoreAssets, EvictionWaitsForThePushAndResendMarksAgain) {
  Vault v;
  const std::string content = Content(3 * kAssetPieceSize, 4);
  std::istringstream in(content);
  const AssetRef ref = v.store->assets().ImportAsset(in, "video/mp4").value();
  const NoteID id = AssetIDOf(ref);
  // All chunks are still unsent here, so evicting now could destroy the one copy of the content.
  auto evict = v.store->assets().EvictAssetPieces(ref);
  ASSERT_FALSE(evict.ok());
  EXPECT_EQ(evict.error().Text(),
            "vsync: asset " + ShortHex(ref) + " has not reached the node yet");
  // Three pieces and the manifest: the refusal came before anything was deleted.
  EXPECT_EQ(KeysUnder(v, id), 4u);

  const std::set<ChunkKey> pushed = Unsent(*v.store);
  v.store->unsent().Sent({pushed.begin(), pushed.end()});
  EXPECT_FALSE(v.store->assets().AssetUnsent(ref));
  ASSERT_TRUE(v.store->assets().ResendAsset(ref).ok());
  // Resending marks the manifest as well as the pieces, the same set the import had left.
  EXPECT_EQ(Unsent(*v.store), pushed);
  // Cleared again, since a single unsent chunk is enough to refuse the eviction.
  v.store->unsent().Sent({pushed.begin(), pushed.end()});

  ASSERT_TRUE(v.store->assets().EvictAssetPieces(ref).ok());
  EXPECT_FALSE(v.store->assets().HasAssetWhole(ref));
  // The manifest survives eviction, so the missing pieces can still be named, in the manifest's
  // order.
  EXPECT_EQ(v.store->assets().MissingAssetPieces(ref).value(),
            v.store->assets().AssetManifestOf(ref)->pieces);
  EXPECT_EQ(KeysUnder(v, id), 1u);
  // One kept manifest is enough to be known as an attachment, while HeldAssets on the next line
  // lists those held whole.
  EXPECT_TRUE(v.store->assets().IsAsset(id));
  EXPECT_TRUE(v.store->assets().HeldAssets()->empty());
  EXPECT_TRUE(ReadAll(*v.store, ref).starts_with("<vsync: asset not stored here: piece "));
  ASSERT_TRUE(v.store->assets().ResendAsset(ref).ok());
  // Resend marks what is held, and after the eviction that is the manifest alone.
  EXPECT_EQ(Unsent(*v.store), std::set<ChunkKey>{ManifestKeyOf(ref)});
  // Imported again, the pieces come back and go out again.
  std::istringstream again(content);
  ASSERT_TRUE(v.store->assets().ImportAsset(again, "video/mp4").ok());
  // The import itself records just the three pieces, as the manifest was held. The manifest is in
  // the set because the resend above marked it and nothing has been sent since.
  EXPECT_EQ(Unsent(*v.store), pushed);
  EXPECT_EQ(ReadAll(*v.store, ref), content);
}

TEST(DocStoreAssets, WhatARoundFetchesWhole) {
  struct Case {
    std::string type;
    size_t size;
    bool always, whole;
  };
  // The cases sit on both sides of each limit. A thumbnail is taken whole up to 65536 bytes
  // without the flag; a picture needs the flag and is refused at one byte over 16 MiB; audio stays
  // out even when the flag is on and the size is 100 bytes.
  const std::vector<Case> cases = {
      {"application/vnd.tavry.pagetext", 3 * kAssetPieceSize, false, true},
      {"application/vnd.tavry.thumb", 65536, false, true},
      {"application/vnd.tavry.thumb", 65537, false, false},
      {"image/png", 10 << 20, false, false},
      {"image/png", 10 << 20, true, true},
      {"image/png", (16 << 20) + 1, true, false},
      {"application/vnd.tavry.pdfpage", 100, true, true},
      {"audio/ogg", 100, true, false},
  };
  Vault v;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type + " " + std::to_string(c.size));
    std::istringstream in(Content(c.size, uint32_t(c.size)));
    const AssetRef ref = v.store->assets().ImportAsset(in, c.type).value();
    // The vault is shared by the cases, so each sets the flag for itself rather than inheriting
    // the last one's value.
    v.store->assets().SetAttachmentsAlways(c.always);
    EXPECT_EQ(v.store->assets().WantAssetWhole(ref), c.whole);
    // An empty listing and no fetch function will do here, because the manifest is already held.
    auto filter = v.store->assets().AssetFilter({}, nullptr, AssetIDOf(ref));
    ASSERT_TRUE(filter);
    EXPECT_TRUE((*filter)(ManifestKeyOf(ref)));
    // The first piece follows the verdict for the whole attachment, whereas the manifest passes
    // the filter in every case, so a device learns of attachments it does not fetch.
    EXPECT_EQ(
        (*filter)(ChunkKey{AssetIDOf(ref), v.store->assets().AssetManifestOf(ref)->pieces[0]}),
        c.whole);
  }
  // No manifest is filed under this id, listed or fetchable, so the answer is no filter at all,
  // not one that refuses everything.
  EXPECT_FALSE(v.store->assets().AssetFilter({}, nullptr, NoteN(1)));
}

// A listing names an attachment this device has never seen: its manifest is fetched first, and
// only then is the rest judged.
TEST(DocStoreAssets, TheFilterFetchesAMissingManifest) {
  // The shared ring lets the second vault open the manifest it fetches from the first.
  Vault peer, v(peer.ring, 1);
  std::istringstream in(Content(100, 5));
  const AssetRef ref =
      peer.store->assets().ImportAsset(in, "application/vnd.tavry.pagetext").value();
  const NoteID id = AssetIDOf(ref);
  const std::vector<ChunkKey> listed = peer.blobs->List(id).value();
  int fetches = 0;
  // Counts the calls, so the test can tell a fetched manifest from one read locally.
  ChunkFetch fetch = [&](const ChunkKey& key) {
    ++fetches;
    return peer.blobs->Get(key);
  };
  auto filter = v.store->assets().AssetFilter(listed, fetch, id);
  ASSERT_TRUE(filter);
  // The listing has two keys, the manifest and one 100-byte piece. A single fetch shows that
  // judging the attachment does not download its content.
  EXPECT_EQ(fetches, 1);
  EXPECT_TRUE(v.store->assets().IsAsset(id));
  // This media type is wanted whole without the flag, so the piece passes the filter along with
  // the manifest.
  for (const ChunkKey& k : listed) EXPECT_TRUE((*filter)(k));
  // Held now: not fetched again.
  ASSERT_TRUE(v.store->assets().AssetFilter(listed, fetch, id));
  EXPECT_EQ(fetches, 1);
}

TEST(DocStoreAssets, HistoryReadsBesideThem) {
  Vault v;
  const NoteID note = NoteN(1);
  crdt::Doc doc = crdt::Doc::New();
  Edit(doc, "a", 1);
  ASSERT_TRUE(v.store->Commit(doc, note).ok());
  // Taken before the next two edits, so it marks the point in history that ChangesAfter starts
  // from.
  const Heads first = ToHashes(doc.Heads());
  Edit(doc, "b", 2);
  Edit(doc, "c", 3);
  ASSERT_TRUE(v.store->Commit(doc, note).ok());
  ASSERT_TRUE(v.store->snapshots().Snapshot(note).ok());
  auto after = v.store->history().ChangesAfter(first, note).value();
  // The edits \"b\" and \"c\"; the change already covered by `first` is left out.
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after.at(ToHashes(doc.Heads())[0]).size(), 1u);
  // Empty heads mean from the beginning: all three changes are still reported although a snapshot
  // has been made.
  EXPECT_EQ(v.store->history().ChangesAfter({}, note)->size(), 3u);
  EXPECT_EQ(Dump(v.store->history().LoadHistory(note).value()), "a=1;b=2;c=3;");
}

}  // namespace
}  // namespace tavry::vsync
