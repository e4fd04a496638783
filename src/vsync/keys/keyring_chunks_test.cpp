/*
 * Checks sealing and opening through real rings: which magic a payload gets, which damage is
 * refused and with what error, which scope's key a document takes, and which keys a session may
 * prove. Chunks normally come from Seal; SealUnder stands in where a chunk must carry a key or
 * generation that Seal would not choose. One test replaces keys from a second thread while others
 * seal and open, and the last runs NoteKeys over an in-memory blob store.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "vsync/chunks/chunk_format.h"
#include "vsync/keys/key_derive.h"
#include "vsync/keys/key_note_keys.h"
#include "vsync/keys/key_test_util.h"

namespace tavry::vsync {
namespace {

using namespace testing;

const ChunkKey kChunk{kNote, Seq<32>(7)};

// Cycles through a 14-character text, so a long payload compresses well; Random below gives bytes
// that do not.
std::vector<uint8_t> Repeating(size_t n) {
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = uint8_t("snapshot text "[i % 14]);
  return out;
}
std::vector<uint8_t> Random(size_t n) {
  std::vector<uint8_t> out(n);
  base::RandomBytes(out);
  return out;
}

TEST(Chunks, MagicFollowsTheCompressionRule) {
  KeyringPtr ring = OwnerRing().ring;
  // Only the 2000-byte snapshot is expected compressed. Changes, attachment pieces and vectors
  // stay plain by their kind, though 5000 repeating bytes would shrink far; the other two
  // snapshots fall short in size or in bytes saved.
  struct Case {
    std::string name;
    uint8_t kind;
    std::vector<uint8_t> payload;
    std::string magic;
  } cases[] = {
      {"change, however large", 1, Repeating(5000), "VLT3"},
      {"compressible snapshot", 3, Repeating(2000), "VLT4"},
      {"snapshot of 1023 bytes", 3, Repeating(1023), "VLT3"},
      {"snapshot saving under 1024 bytes", 3,
       [] {
         // 2200 bytes, of which only the 400 repeating ones can shrink, so the saving stays below
         // 1024 although the payload is larger than the snapshot that is compressed.
         auto p = Random(1800);
         auto r = Repeating(400);
         p.insert(p.end(), r.begin(), r.end());
         return p;
       }(),
       "VLT3"},
      {"attachment piece", 5, Repeating(5000), "VLT3"},
      {"vectors", 7, Repeating(5000), "VLT3"},
  };
  for (const Case& c : cases) {
    auto sealed = *ring->Seal(c.kind, c.payload, kChunk);
    EXPECT_EQ(std::string(sealed.begin(), sealed.begin() + 4), c.magic) << c.name;
    if (c.magic == "VLT3") {
      EXPECT_EQ(sealed.size(), c.payload.size() + chunk::kOverhead) << c.name;
    }
    OpenedChunk opened = *ring->Open(sealed, kChunk);
    EXPECT_EQ(opened.kind, c.kind) << c.name;
    EXPECT_EQ(opened.payload, c.payload) << c.name;
  }
  // Each seal draws a new nonce, so the same byte sealed twice gives different chunks.
  auto a = *ring->Seal(1, base::Bytes("x"), kChunk), b = *ring->Seal(1, base::Bytes("x"), kChunk);
  EXPECT_NE(a, b);
}

TEST(Chunks, DamagedOrMisplacedChunksAreRefused) {
  KeyringPtr ring = OwnerRing().ring;
  const auto good = *ring->Seal(3, Repeating(300), kChunk);
  auto with = [&](size_t at) {
    auto b = good;
    b[at] ^= 1;
    return b;
  };
  ChunkKey other_hash = kChunk;
  other_hash.hash[0] ^= 1;
  // Ten bytes are too few for a header, yet the expected error is the unrecognized one, because
  // the magic is checked before the length.
  std::vector<uint8_t> bad_magic = {'V', 'L', 'T', '9', 0, 0, 0, 0, 0, 0};
  // Keeps a valid magic but ends inside the 24-byte nonce, so the header length check refuses it.
  std::vector<uint8_t> short20(good.begin(), good.begin() + 20);
  struct Case {
    std::string name;
    std::vector<uint8_t> bytes;
    ChunkKey key;
    base::Error want;
    // Prefixes ending in a colon and a space require the longer text of a failed authentication;
    // the others also fit the bare error from ReadHeader.
    std::string text_prefix;
  } cases[] = {
      {"nonce byte", with(10), kChunk, ErrMalformedChunk, "vsync: malformed chunk: "},
      {"ciphertext byte", with(40), kChunk, ErrMalformedChunk, "vsync: malformed chunk: "},
      {"kind byte", with(4), kChunk, ErrMalformedChunk, "vsync: malformed chunk: "},
      {"other hash", good, other_hash, ErrMalformedChunk, "vsync: malformed chunk: "},
      {"truncated",
       {good.begin(), good.end() - 1},
       kChunk,
       ErrMalformedChunk,
       "vsync: malformed chunk: "},
      {"four bytes", {'V', 'L', 'T', '3'}, kChunk, ErrMalformedChunk, "vsync: malformed chunk"},
      {"unknown magic", bad_magic, kChunk, ErrUnrecognizedChunk,
       "vsync: unrecognized chunk format: \"VLT9\""},
      {"20 bytes", short20, kChunk, ErrMalformedChunk, "vsync: malformed chunk"},
  };
  for (const Case& c : cases) {
    auto r = ring->Open(c.bytes, c.key);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_TRUE(base::Is(r.error(), c.want)) << c.name;
    EXPECT_EQ(r.error().Text().substr(0, c.text_prefix.size()), c.text_prefix) << c.name;
    EXPECT_FALSE(ring->OpeningKey(c.bytes, c.key).has_value()) << c.name;
  }
  EXPECT_TRUE(ring->OpeningKey(good, kChunk).has_value());
}

TEST(Chunks, AssetsAndMissingGenerations) {
  KeyringPtr ring = OwnerRing().ring;
  auto set = std::make_shared<ScopeSet>();
  set->note_gen[kNote] = 3;
  ring->SetScopes(set);
  auto piece = *ring->Seal(5, base::Bytes("piece"), kChunk);
  // Generations are stored big-endian, so a small value such as 3 sits in the second byte.
  EXPECT_EQ(piece[chunk::kNoteGenOffset + 1], 0);  // asset pieces carry note generation 0
  auto change = *ring->Seal(1, base::Bytes("change"), kChunk);
  EXPECT_EQ(change[chunk::kNoteGenOffset + 1], 3);

  // A member ring that holds the home scope's generation 1 only.
  MadeRing member = *MemberReplica(kVault);
  ScopeKeys held;
  held.gen = 1;
  held.keys[1] = Key(1);
  member.ring->SetHomeKeys(held);
  // SealUnder does not ask whether the ring holds the generation, so this ring can make a chunk it
  // cannot open. Open finds no candidate for generation 0 and fails before trying any key.
  auto at_gen0 = *member.ring->SealUnder(1, base::Bytes("old"), 0, 0, kChunk, Key(9));
  auto r = member.ring->Open(at_gen0, kChunk);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(base::Is(r.error(), ErrNoKeyForNote));
  EXPECT_TRUE(base::Is(r.error(), ErrGenerationNotHeld));
  EXPECT_EQ(r.error().Text(),
            "vsync: no key for this note: note 32333435 at scope generation 0, note generation 0 "
            "(vsync: a generation this device does not hold)");

  // Without any key, sealing fails.
  MadeRing bare = *MemberReplica(kVault);
  // No home keys were installed, but the note still routes to the home scope, so the text lacks
  // the clause about a scope not held.
  auto none = bare.ring->Seal(1, base::Bytes("x"), kChunk);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().Text(), "vsync: no key for this note: note 32333435");
}

// A scope's reserved documents take the scope's key only: never the home key while the scope is
// not held, though chunks old builds sealed under it stay readable once it is.
TEST(Chunks, ScopeDocumentsTakeOnlyTheirScopesKey) {
  KeyringPtr ring = OwnerRing().ring;
  // A reserved document of kScope, a shared scope this ring does not hold until SetScopes is
  // called further down.
  const ChunkKey manifest{ScopeDocID("tavry/scope-manifest", kScope, ScopeDocPrefix("SCPE")),
                          Seq<32>(8)};
  const base::Key32 scope_key = Key(40);
  const base::Key32 home_key = *ring->HomeKeyAt(0);
  // Bypasses the ring's choice of key: both chunks carry generations 0 and 0 and differ only in
  // the scope key their note key derives from, apart from the random nonce.
  auto under = [&](const base::Key32& key) {
    return *ring->SealUnder(1, base::Bytes("member record"), 0, 0, manifest,
                            NoteKey("tavry", 0, key, manifest.note));
  };
  const std::vector<uint8_t> by_member = under(scope_key), by_old_build = under(home_key);

  // Not held: no key to seal or open with, whatever the chunk.
  EXPECT_FALSE(ring->SealKeyFor(manifest.note).has_value());
  EXPECT_TRUE(ring->ContentKeysAt(1, 0, 0, manifest.note).empty());
  auto sealed = ring->Seal(1, base::Bytes("x"), manifest);
  ASSERT_FALSE(sealed.ok());
  EXPECT_TRUE(base::Is(sealed.error(), ErrNoKeyForNote));
  EXPECT_EQ(sealed.error().Text(), "vsync: no key for this note: a scope manifest " +
                                       base::Hex(base::ByteSpan(manifest.note).subspan(8, 4)) +
                                       " belongs to a scope this device holds no key for");
  // KeyScopeIn gives no scope for this document, so Open does not add ErrGenerationNotHeld: the
  // whole scope is missing, not one generation.
  for (const auto* chunk : {&by_member, &by_old_build}) {
    auto opened = ring->Open(*chunk, manifest);
    ASSERT_FALSE(opened.ok());
    EXPECT_TRUE(base::Is(opened.error(), ErrNoKeyForNote));
    EXPECT_FALSE(base::Is(opened.error(), ErrGenerationNotHeld));
  }
  EXPECT_EQ(ring->ScopeOf(manifest.note), kVault);  // routing is unchanged

  // The home scope's and the master pseudo-scope's own documents keep the home key.
  for (const ScopeID& scope : {kVault, kMasterScope}) {
    for (const ScopeDocKind& kind : kScopeDocKinds) {
      const ChunkKey doc{ScopeDocID(kind.label, scope, ScopeDocPrefix(kind.tag)), Seq<32>(9)};
      auto seal = ring->SealKeyFor(doc.note);
      ASSERT_TRUE(seal.has_value()) << kind.label;
      EXPECT_TRUE(seal->key == NoteKey("tavry", 0, home_key, doc.note)) << kind.label;
      auto sealed_doc = ring->Seal(1, base::Bytes("x"), doc);
      ASSERT_TRUE(sealed_doc.ok()) << kind.label;
      EXPECT_TRUE(ring->Open(*sealed_doc, doc).ok()) << kind.label;
    }
  }

  // Held: what its members sealed and what old builds sealed under the home key both open, and
  // new chunks take the scope's key.
  auto set = std::make_shared<ScopeSet>();
  // The key arrives at generation 0, which both earlier chunks name, so the same bytes that were
  // refused can now be opened.
  set->scopes[kScope].keys[0] = scope_key;
  ring->SetScopes(set);
  for (const auto* chunk : {&by_member, &by_old_build}) {
    auto opened = ring->Open(*chunk, manifest);
    ASSERT_TRUE(opened.ok()) << opened.error().Text();
    EXPECT_EQ(std::string(opened->payload.begin(), opened->payload.end()), "member record");
  }
  EXPECT_TRUE(ring->SealKeyFor(manifest.note)->key ==
              NoteKey("tavry", 0, scope_key, manifest.note));
  EXPECT_TRUE(*ring->OpeningKey(by_member, manifest) ==
              NoteKey("tavry", 0, scope_key, manifest.note));
  // A plain note of the home scope gains no second key.
  EXPECT_EQ(ring->ContentKeysAt(1, 0, 0, kNote).size(), 1u);
}

TEST(Chunks, SessionAuth) {
  MadeRing member = *MemberReplica(kVault);
  ScopeKeys held;
  held.gen = 2;
  held.keys = {{0, Key(0)}, {1, Key(1)}, {2, Key(2)}};
  member.ring->SetHomeKeys(held);
  auto candidates = member.ring->AuthCandidates();
  ASSERT_EQ(candidates.size(), 3u);
  // The current generation leads, although 0 and 1 stand before it in the keys.
  EXPECT_TRUE(candidates[0].key == Key(2));
  EXPECT_TRUE(member.ring->AuthFor(kVault)->key == Key(2));
  EXPECT_FALSE(member.ring->AuthFor(kScope).has_value());
}

// Sealing and opening go on while another thread replaces the home keys and the scope set: every
// chunk opens, because each call works on the keys it loaded once.
TEST(Chunks, SealAndOpenWhileKeysAreReplaced) {
  KeyringPtr ring = OwnerRing().ring;
  std::atomic<bool> stop{false};
  std::thread installer([&] {
    for (int i = 0; !stop.load(); ++i) {
      auto set = std::make_shared<ScopeSet>();
      // Cycles the note generation through 0, 1 and 2. A chunk may be opened after the set has
      // moved on, which works because Open looks up the generations in the header, not the current
      // ones.
      set->note_gen[kNote] = uint16_t(i % 3);
      ring->SetScopes(set);
      ScopeKeys home;
      // Puts the same home key back: the stored object is replaced, while chunks sealed earlier
      // keep their key.
      home.keys[0] = *ring->HomeKeyAt(0);
      ring->SetHomeKeys(home);
    }
  });
  std::vector<std::thread> users;
  std::atomic<int> failures{0};
  for (int t = 0; t < 3; ++t) {
    users.emplace_back([&] {
      for (int i = 0; i < 300; ++i) {
        auto sealed = ring->Seal(1, base::Bytes("payload"), kChunk);
        // Counted in an atomic and checked after the joins, so one failure does not stop the other
        // threads.
        if (!sealed.ok() || !ring->Open(*sealed, kChunk).ok()) ++failures;
      }
    });
  }
  // The installer is stopped only after the users finish, so it does not end before their last
  // call.
  for (auto& u : users) u.join();
  stop = true;
  installer.join();
  EXPECT_EQ(failures.load(), 0);
}

// Two parallel vectors, keys[i] naming blobs[i], which Put keeps in step. List returns every key
// whatever note is asked for and Get compares the hash only, so this suits one note with distinct
// hashes; for a repeated hash the first entry wins.
class MemoryBlobs : public BlobStore {
 public:
  base::Result<std::vector<ChunkKey>> List(const NoteID&) const override { return keys; }
  base::Result<std::vector<uint8_t>> Get(const ChunkKey& key) const override {
    for (size_t i = 0; i < keys.size(); ++i) {
      if (keys[i].hash == key.hash) return blobs[i];
    }
    return base::Error::New("missing");
  }
  void Put(const ChunkKey& key, std::vector<uint8_t> bytes) {
    keys.push_back(key);
    blobs.push_back(std::move(bytes));
  }
  std::vector<ChunkKey> keys;
  std::vector<std::vector<uint8_t>> blobs;
};

TEST(NoteKeys, GenerationsAndTheKeysThatOpenThem) {
  KeyringPtr ring = OwnerRing().ring;
  MemoryBlobs blobs;
  // Seals under the note key of the very generations it writes in the header, so NoteKeys can
  // match a key to the chunk.
  auto put = [&](uint8_t n, uint16_t s, uint16_t g) {
    ChunkKey key{kNote, Seq<32>(n)};
    base::Key32 content = *ring->NoteKeyAt(s, g, kNote);
    blobs.Put(key, *ring->SealUnder(1, base::Bytes("c"), s, g, key, content));
  };
  // Three chunks but two distinct generation pairs, 1/0 twice and 2/1 once, hence two entries in
  // both results below.
  put(1, 1, 0);
  put(2, 1, 0);
  put(3, 2, 1);
  blobs.Put({kNote, {}}, Repeating(100));          // the snapshot: skipped
  blobs.Put({kNote, Seq<32>(9)}, Repeating(100));  // unknown magic: skipped
  EXPECT_EQ(ChunkGenerations(blobs, kNote), (std::vector<std::string>{"1/0", "2/1"}));
  auto keys = *NoteKeys(blobs, *ring, kNote);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_TRUE(keys.at(PackGen(2, 1)) == *ring->NoteKeyAt(2, 1, kNote));
}

}  // namespace
}  // namespace tavry::vsync
