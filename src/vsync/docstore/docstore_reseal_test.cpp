#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <random>

#include "base/fs.h"
#include "base/log.h"
#include "vsync/docstore/docstore.h"
#include "vsync/docstore/docstore_test_util.h"
#include "vsync/fsys/killing_fs_test_util.h"

namespace tavry::vsync {
namespace {

using namespace testing;  // NOLINT

const NoteID kA = NoteN(1);
const ChunkKey kSlotA{kA, Hash32{}};

// Which of the two rings opens a stored chunk: 1 the old, 2 the new, 0 neither.
int RingOf(base::ByteSpan chunk, const ChunkKey& key, const ChunkSealer& old_ring,
           const ChunkSealer& new_ring) {
  if (new_ring.Open(chunk, key).ok()) return 2;
  return old_ring.Open(chunk, key).ok() ? 1 : 0;
}

TEST(DocStoreReseal, EveryChunkSlotAndHeldChunkIsSealedAgainUnderTheNewRing) {
  Vault v;
  KeyringPtr fresh = OwnerRing(Key(9)).ring;
  crdt::Doc doc = crdt::Doc::New();
  for (int i = 0; i < 4; ++i) Edit(doc, "k" + std::to_string(i), i);
  ASSERT_TRUE(v.store->Commit(doc, kA).ok());
  ASSERT_TRUE(v.store->snapshots().Snapshot(kA).ok());
  Edit(doc, "late", 5);
  ChunkKey late = v.store->Commit(doc, kA)->front();
  // The last change kept as a loose file, as older stores wrote them.
  std::vector<uint8_t> bytes = *v.blobs->Get(late);
  ASSERT_TRUE(v.blobs->Delete(late).ok());
  std::string loose = kRoot + "/docs/" + NoteHex(kA) + "/" + base::Hex(late.hash) + ".chunk";
  ASSERT_TRUE(v.disk->ReplaceFile(loose, std::string(bytes.begin(), bytes.end()), 0644).ok());
  ASSERT_TRUE(
      v.blobs->PutProjection(kA, *v.ring->Seal(kKindProjection, base::Bytes("p"), kSlotA)).ok());
  ASSERT_TRUE(v.blobs->PutVectors(kA, *v.ring->Seal(kKindVectors, base::Bytes("v"), kSlotA)).ok());
  // A projection whose note the store does not hold, and a note whose snapshot opens under no
  // ring: the first is swept, the second loses its snapshot and keeps its changes.
  ASSERT_TRUE(v.blobs
                  ->PutProjection(NoteN(9), *v.ring->Seal(kKindProjection, base::Bytes("o"),
                                                          {NoteN(9), Hash32{}}))
                  .ok());
  crdt::Doc lost = crdt::Doc::New();
  Edit(lost, "kept", 1);
  ASSERT_TRUE(v.store->Commit(lost, NoteN(2)).ok());
  ASSERT_TRUE(v.blobs->PutSnapshot(NoteN(2), ChunkN(1)).ok());
  // A change of an unknown device, held.
  Vault other(v.ring, 3);
  crdt::Doc theirs = v.store->Load(kA)->ForkWithActorId(crdt::NewActorId());
  Edit(theirs, "theirs", 1);
  ASSERT_TRUE(other.store->Commit(theirs, kA).ok());
  // Its own change: the others are copies of what this store holds.
  const std::vector<ChunkKey> mine = *v.store->ChunkKeysOf(kA);
  const std::vector<ChunkKey> theirs_keys = *other.store->ChunkKeysOf(kA);
  ChunkKey held_key;
  for (const ChunkKey& k : theirs_keys) {
    if (std::find(mine.begin(), mine.end(), k) == mine.end()) held_key = k;
  }
  ASSERT_TRUE(v.store->ingest().Ingest(*other.store->ChunkBytes(held_key), held_key).ok());
  ASSERT_EQ(v.store->ingest().HeldChunks().size(), 1u);

  uint64_t gen = v.store->ring().QuarGen();
  ASSERT_TRUE(v.store->ring().ReEncrypt(*fresh).ok());
  EXPECT_GT(v.store->ring().QuarGen(), gen);

  std::vector<ChunkKey> keys = *v.blobs->List(kA);
  EXPECT_EQ(keys.size(), 5u);
  EXPECT_FALSE(v.disk->Stat(loose).ok());  // packed now, under the new ring
  for (const ChunkKey& k : keys) EXPECT_EQ(RingOf(*v.blobs->Get(k), k, *v.ring, *fresh), 2);
  EXPECT_EQ(RingOf(*v.blobs->GetSnapshot(kA), kSlotA, *v.ring, *fresh), 2);
  EXPECT_EQ(fresh->Open(*v.blobs->GetProjection(kA), kSlotA)->payload, std::vector<uint8_t>{'p'});
  EXPECT_EQ(fresh->Open(*v.blobs->GetVectors(kA), kSlotA)->payload, std::vector<uint8_t>{'v'});
  EXPECT_FALSE(v.blobs->GetProjection(NoteN(9)).ok());
  EXPECT_FALSE(v.blobs->HasSnapshot(NoteN(2)));
  EXPECT_EQ(v.store->ingest().quarantine().size(), 1u);

  // Reopened under the new ring alone, everything reads as before.
  Vault after(fresh);
  after.disk = std::move(v.disk);
  after.keys.Publish(Seq<16>(200), v.key.pub);
  after.Open();
  EXPECT_EQ(Dump(*after.store->Load(kA)), Dump(doc));
  EXPECT_EQ(Dump(*after.store->Load(NoteN(2))), "kept=1;");
  EXPECT_EQ(after.store->SnapReads(), 1);
}

// Chunks no ring here opens (a shared scope's document this device holds no key for, and a
// damaged chunk amid a note's own) stay byte for byte, and everything around them is resealed.
TEST(DocStoreReseal, ChunksNoKeyHereOpensStayAsTheyWereAndThePassGoesOn) {
  Vault v;
  KeyringPtr fresh = OwnerRing(Key(9)).ring;
  ScopeID stranger{};
  stranger.fill(0x5c);
  const NoteID theirs = ProfilesID(stranger);
  NoteID last{};
  last.fill(0xFF);  // listed after the stranger's document
  for (const NoteID& note : {NoteN(1), NoteN(3), last}) {
    crdt::Doc doc = crdt::Doc::New();
    Edit(doc, "k", note[15]);
    ASSERT_TRUE(v.store->Commit(doc, note).ok());
  }
  WriteAsMember(*v.ring, stranger, Key(5), [&] {
    crdt::Doc doc = crdt::Doc::New();
    Edit(doc, "member", 1);
    ASSERT_TRUE(v.store->Commit(doc, theirs).ok());
    Edit(doc, "member", 2);
    ASSERT_TRUE(v.store->Commit(doc, theirs).ok());
  });
  const ChunkKey damaged{NoteN(3), HashN(7)};
  ASSERT_TRUE(
      v.blobs
          ->Put(damaged, *v.ring->SealUnder(kKindChange, base::Bytes("x"), 0, 0, damaged, Key(7)))
          .ok());
  std::map<ChunkKey, std::vector<uint8_t>> unheld{{damaged, *v.blobs->Get(damaged)}};
  const std::vector<ChunkKey> their_keys = *v.blobs->List(theirs);
  for (const ChunkKey& k : their_keys) unheld[k] = *v.blobs->Get(k);
  ASSERT_EQ(unheld.size(), 3u);

  std::vector<std::string> logged;
  base::SetLogSink([&](std::string_view line) { logged.emplace_back(line); });
  const base::Result<void> done = v.store->ring().ReEncrypt(*fresh);
  base::SetLogSink({});
  ASSERT_TRUE(done.ok()) << done.error().Text();

  int resealed = 0;
  for (const NoteID& note : {NoteN(1), NoteN(3), theirs, last}) {
    const std::vector<ChunkKey> keys = *v.blobs->List(note);
    for (const ChunkKey& k : keys) {
      SCOPED_TRACE(NoteHex(k.note));
      if (auto it = unheld.find(k); it != unheld.end()) {
        EXPECT_EQ(*v.blobs->Get(k), it->second);
        continue;
      }
      EXPECT_EQ(RingOf(*v.blobs->Get(k), k, *v.ring, *fresh), 2);
      ++resealed;
    }
  }
  EXPECT_EQ(resealed, 3);
  // A member of the scope still reads its document from this store.
  WriteAsMember(*fresh, stranger, Key(5), [&] {
    for (const ChunkKey& k : their_keys) EXPECT_TRUE(fresh->Open(*v.blobs->Get(k), k).ok());
  });
  EXPECT_THAT(logged, ::testing::Contains(
                          ::testing::HasSubstr("3 chunk(s) no key here opens left as they were")));
}

// The child reseals a vault of 1,000 notes on the real disk and is killed at a random pack
// replacement; the note being rewritten is under one ring or the other, never both.
TEST(DocStoreReseal, AKilledResealLeavesEveryNoteUnderOneRing) {
  char tmpl[] = "/tmp/vsync-reseal-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string root = std::string(tmpl) + "/sync";
  ASSERT_TRUE(OsFs().MakeDirs(root, 0755).ok());
  KeyringPtr old_ring = OwnerRing().ring, new_ring = OwnerRing(Key(9)).ring;
  Vault v(old_ring);
  constexpr int kNotes = 1000;
  std::map<NoteID, std::string> want;
  {
    FSBlobStore blobs(root, OsFs());
    DocStore store(blobs, OsFs(), *old_ring, &v.signer, &v.keys);
    for (int n = 0; n < kNotes; ++n) {
      NoteID note = NoteN(uint8_t(n));
      note[14] = uint8_t(n >> 8);
      crdt::Doc doc = crdt::Doc::New();
      for (int i = 0; i < 3; ++i) Edit(doc, "k" + std::to_string(i), n + i);
      ASSERT_TRUE(store.Commit(doc, note).ok());
      if (n % 10 == 0) {
        ASSERT_TRUE(store.snapshots().Snapshot(note).ok());
      }
      want[note] = Dump(doc);
    }
  }
  std::mt19937 rng(std::random_device{}());
  base::SetLogSink([](std::string_view) {});
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // Drawn here, so that each round stops at its own point: a draw in the child would leave the
    // parent's generator where it was. A kill at the first rename stops the first note's
    // replacement before it lands; from the second on, at least one note is under the new ring.
    const int kill_at = 2 + int(rng() % (kNotes - 1));
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      KillingFs fs("rename", kill_at);
      FSBlobStore blobs(root, fs);
      DocStore store(blobs, fs, *old_ring, &v.signer, &v.keys);
      _exit(store.ring().ReEncrypt(*new_ring).ok() ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself: " << status;

    FSBlobStore blobs(root, OsFs());
    std::map<int, int> rings;
    for (const auto& [note, dump] : want) {
      std::vector<ChunkKey> keys = *blobs.List(note);
      ASSERT_EQ(keys.size(), 3u);
      std::set<int> of;
      for (const ChunkKey& k : keys) of.insert(RingOf(*blobs.Get(k), k, *old_ring, *new_ring));
      ASSERT_EQ(of.size(), 1u) << NoteHex(note);
      ASSERT_NE(*of.begin(), 0) << NoteHex(note);
      ++rings[*of.begin()];
    }
    EXPECT_GT(rings[2], 0);
  }
  // Run again to its end, the new ring alone reads every note as it was.
  {
    FSBlobStore blobs(root, OsFs());
    DocStore store(blobs, OsFs(), *old_ring, &v.signer, &v.keys);
    ASSERT_TRUE(store.ring().ReEncrypt(*new_ring).ok());
  }
  base::SetLogSink({});
  FSBlobStore blobs(root, OsFs());
  DocStore store(blobs, OsFs(), *new_ring, &v.signer, &v.keys);
  for (const auto& [note, dump] : want) {
    auto loaded = store.Load(note);
    ASSERT_TRUE(loaded.ok()) << loaded.error().Text();
    ASSERT_EQ(Dump(*loaded), dump);
  }
  ASSERT_TRUE(base::RemoveAll(tmpl).ok());
}

}  // namespace
}  // namespace tavry::vsync
