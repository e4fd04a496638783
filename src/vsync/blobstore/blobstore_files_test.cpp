// The store's whole files: packindex.bin and stamps, slots and set-aside copies, store.state and
// vec.cache.
#include <gtest/gtest.h>

#include <functional>

#include "base/log.h"
#include "vsync/blobstore/blobstore.h"
#include "vsync/blobstore/blobstore_test_util.h"

namespace tavry::vsync {
namespace {

using namespace testing;  // NOLINT

// Gives each test its own simulated disk and one store over it, rooted at kRoot. Tests open
// further FSBlobStore objects over the same disk to stand for a later run of the program: these
// share the files but none of the first store's memory, so what they report comes from disk alone.
class StoreFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    base::SetLogSink([this](std::string_view line) { logged.emplace_back(line); });
  }
  // The sink installed by SetUp captures this fixture, so it has to be taken out before the
  // fixture is destroyed.
  void TearDown() override { base::SetLogSink({}); }
  std::string State() { return *fs->ReadFile(kRoot + "/store.state"); }
  std::string ReadAll(const std::string& path) { return *fs->ReadFile(path); }

  std::vector<std::string> logged;
  // Declared before the store, which keeps a reference to it: members are built in this order and
  // destroyed in reverse, so the disk outlives the store.
  std::unique_ptr<SimFs> fs = NewDisk();
  FSBlobStore store{kRoot, *fs};
};

TEST_F(StoreFiles, PackIndexRoundTripAndItsChecks) {
  ASSERT_TRUE(store.Put(Key(1, 1), ChunkN(1)).ok());
  ASSERT_TRUE(store.Put(Key(1, 2), ChunkN(2)).ok());
  (void)store.List(NoteN(3));  // a note without a pack and without meta: not written
  ASSERT_TRUE(store.SavePackIndex().ok());
  std::string file = ReadAll(kRoot + "/packindex.bin");
  auto decoded = DecodePackIndex(base::Bytes(file));
  ASSERT_TRUE(decoded.ok()) << decoded.error().Text();
  ASSERT_EQ(decoded->size(), 1u);
  EXPECT_EQ(decoded->at(NoteN(1)).locs.size(), 2u);

  FSBlobStore reopened(kRoot, *fs);
  ASSERT_TRUE(reopened.LoadPackIndex());
  EXPECT_EQ(*reopened.Get(Key(1, 2)), ChunkN(2));
  EXPECT_EQ(reopened.PackOpens(), 1);  // the saved index was used: no scan

  // Works on a copy and overwrites without changing the length, so each case carries one fault and
  // the other offsets stay valid.
  auto patched = [&](size_t at, std::string bytes) {
    std::string f = file;
    f.replace(at, bytes.size(), bytes);
    return f;
  };
  // The first note starts at 24, after the version at 16 and the note count at 20. Its chunk count
  // then lies at 24 + 16 + 24 + 1 + 40 + 4 = 109. These offsets hold only while the note has no
  // loose chunks, and they must follow any change of the file's layout.
  size_t note_at = 24, locs_at = note_at + 16 + 24 + 1 + 40 + 4;
  // The patches with zero bytes pass an explicit length, because a string built from the bare
  // literal would end at the first zero. The record case skips the 4-byte count and the 32-byte
  // hash, landing at 109 + 4 + 32 = 145, in the first record's location.
  struct Case {
    const char* name;
    std::string bytes;
    std::string error;
  } cases[] = {
      {"other magic", patched(0, "x"), "vsync: not a pack index file"},
      {"version 3", patched(16, std::string("\3", 1)), "vsync: pack index from another version"},
      {"note count past the file", patched(20, std::string("\xff\xff\xff\x0f", 4)),
       "vsync: pack index note count past the file"},
      {"chunk count past the file", patched(locs_at, std::string("\xff\xff\x00\x00", 4)),
       "vsync: pack index chunk count past the file"},
      {"record past its pack", patched(locs_at + 4 + 32, std::string("\xff\xff\xff\x00", 4)),
       "vsync: pack index record past its pack"},
      {"cut short", file.substr(0, file.size() - 1), "unexpected EOF"},
  };
  for (const Case& c : cases) {
    auto bad = DecodePackIndex(base::Bytes(c.bytes));
    ASSERT_FALSE(bad.ok()) << c.name;
    EXPECT_EQ(bad.error().Text(), c.error) << c.name;
  }
  // On disk, the file with the foreign version makes LoadPackIndex answer false instead of
  // returning an error, so a caller simply goes on without a saved index.
  ASSERT_TRUE(fs->ReplaceFile(kRoot + "/packindex.bin", cases[1].bytes, 0644).ok());
  EXPECT_FALSE(FSBlobStore(kRoot, *fs).LoadPackIndex());
}

// After a rewrite or a rescan of packs never synced, a saved index and a power cut: every chunk
// the saved index names reads back.
TEST_F(StoreFiles, ASavedIndexNamesOnlyDurableChunks) {
  base::SetLogSink([](std::string_view) {});
  struct Case {
    const char* name;
    std::function<void(FSBlobStore&)> then;
    bool rescan = false;  // a new store over the same disk saves the index
  } cases[] = {
      {"a deletion", [](FSBlobStore& s) { ASSERT_TRUE(s.Delete(Key(1, 2)).ok()); }},
      {"a compaction",
       [](FSBlobStore& s) {
         // A second version of chunk 1 leaves a superseded record behind, which gives the
         // compaction something to reclaim.
         ASSERT_TRUE(s.Put(Key(1, 1), ChunkN(1, 1)).ok());
         ASSERT_TRUE(s.CompactPack(NoteN(1)).ok());
       }},
      {"a rescan by a new store", [](FSBlobStore&) {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto disk = NewDisk();
    {
      FSBlobStore first(kRoot, *disk);
      // No SyncPack follows these appends, so the durability of what the index names rests on
      // SavePackIndex syncing the packs first.
      for (uint32_t n = 1; n <= 3; ++n) ASSERT_TRUE(first.Put(Key(1, n), ChunkN(n)).ok());
      c.then(first);
      FSBlobStore second(kRoot, *disk);
      // The second store did not make the appends itself and cannot remember that they are
      // unsynced; it learns of the pack only by scanning it.
      FSBlobStore& saving = c.rescan ? second : first;
      // Listing builds the note's index in memory; without it the second store would have nothing
      // to save.
      ASSERT_TRUE(saving.List(NoteN(1)).ok());
      ASSERT_TRUE(saving.SavePackIndex().ok());
    }
    // Drops what was not made durable, without leaving a torn tail.
    disk->Crash(false);
    auto saved = disk->ReadFile(kRoot + "/packindex.bin");
    ASSERT_TRUE(saved.ok());
    auto decoded = DecodePackIndex(base::Bytes(*saved));
    ASSERT_TRUE(decoded.ok());
    // This store does not load the saved index, so each Get below looks for the chunk in the pack
    // itself.
    FSBlobStore after(kRoot, *disk);
    for (const auto& [note, idx] : *decoded) {
      for (const auto& [hash, loc] : idx.locs) {
        auto got = after.Get({note, hash});
        EXPECT_TRUE(got.ok()) << ShortHex(hash) << ": " << got.error().Text();
      }
    }
  }
  base::SetLogSink({});
}

TEST_F(StoreFiles, ATouchedPackIsScannedAgain) {
  ASSERT_TRUE(store.Put(Key(1, 1), ChunkN(1)).ok());
  ASSERT_TRUE(store.SavePackIndex().ok());
  // Same size, new time, other bytes: a saved index must not be believed.
  std::string pack = ReadAll(PackPath(1));
  // Flips one bit in the pack's only record, so its checksum no longer matches while the file size
  // stays the same.
  pack[pack.size() - 1] ^= 1;
  auto f = *fs->Open(PackPath(1), OpenMode::kTruncate, 0644);
  ASSERT_TRUE(f->Write(base::Bytes(pack)).ok());
  FSBlobStore reopened(kRoot, *fs);
  // Loading still succeeds because the index file itself is well formed; the changed pack is a
  // separate matter, settled when the note is used.
  ASSERT_TRUE(reopened.LoadPackIndex());
  EXPECT_FALSE(reopened.Get(Key(1, 1)).ok());
  EXPECT_EQ(reopened.PackOpens(), 1);
}

TEST_F(StoreFiles, Stamps) {
  std::array<uint8_t, 8> epoch = {1, 2, 3, 4, 5, 6, 7, 8}, other = {9};
  // A note without files has a dir_mod of 0, which is what makes a stamp invalid.
  EXPECT_FALSE(store.Stamp(NoteN(1), epoch).Valid());
  ASSERT_TRUE(store.Put(Key(1, 1), ChunkN(1)).ok());
  StoreStamp a = store.Stamp(NoteN(1), epoch);
  EXPECT_TRUE(a.Same(store.Stamp(NoteN(1), epoch)));
  // The files are unchanged here; a different epoch alone is enough to make two stamps differ.
  EXPECT_FALSE(a.Same(store.Stamp(NoteN(1), other)));
  ASSERT_TRUE(store.Put(Key(1, 2), ChunkN(2)).ok());
  StoreStamp b = store.Stamp(NoteN(1), epoch);
  EXPECT_FALSE(a.Same(b));
  // The snapshot lies outside the note's folder, so the stamp has to carry its size and time
  // separately to notice this write.
  ASSERT_TRUE(store.PutSnapshot(NoteN(1), ChunkN(3)).ok());
  EXPECT_FALSE(b.Same(store.Stamp(NoteN(1), epoch)));

  EXPECT_EQ(*StoreStamp::UnmarshalJSON(b.MarshalJSON()), b);
  EXPECT_EQ(StoreStamp{}.MarshalJSON(), R"({"epoch":"0000000000000000"})");
  // Four hex digits are not an epoch, so the whole stamp is dropped, including the dirMod of 5,
  // and no error is returned.
  EXPECT_EQ(*StoreStamp::UnmarshalJSON(R"({"epoch":"0102","dirMod":5})"), StoreStamp{});
  EXPECT_FALSE(StoreStamp::UnmarshalJSON("{").ok());
}

TEST_F(StoreFiles, SnapshotGenerationsAndSlots) {
  const NoteID n = NoteN(1);
  EXPECT_EQ(store.SnapshotGen(n), 0u);
  // The write happens only if the generation is still the one the caller read. This one raises it
  // from 0 to 1, so the next attempt with 0 returns false, which is a normal answer and not an
  // error.
  EXPECT_TRUE(*store.PutSnapshotIf(n, 0, ChunkN(1)));
  EXPECT_EQ(store.SnapshotGen(n), 1u);
  EXPECT_FALSE(*store.PutSnapshotIf(n, 0, ChunkN(2)));
  uint64_t gen = store.SnapshotGen(n);
  ASSERT_TRUE(store.DeleteSnapshot(n).ok());
  // Deleting raises the generation too, so a snapshot prepared before the deletion cannot bring
  // the slot back.
  EXPECT_FALSE(*store.PutSnapshotIf(n, gen, ChunkN(2)));
  EXPECT_TRUE(base::Is(store.GetSnapshot(n).error(), ErrChunkNotFound));
  // An empty snapshot counts as absent for HasSnapshot, yet GetSnapshot reads it back as an empty
  // success and not as ErrChunkNotFound.
  ASSERT_TRUE(store.PutSnapshot(n, {}).ok());
  EXPECT_FALSE(store.HasSnapshot(n));
  EXPECT_TRUE(store.GetSnapshot(n)->empty());

  EXPECT_TRUE(base::Is(store.GetProjection(n).error(), ErrChunkNotFound));
  // The two read counters differ on a missing slot: the projection attempt is counted, the vector
  // attempt below is not.
  EXPECT_EQ(store.ProjectionReads(), 1);
  EXPECT_TRUE(base::Is(store.GetVectors(n).error(), ErrChunkNotFound));
  EXPECT_EQ(store.VectorReads(), 0);
  // A slot file named by the note's hex alone is listed as well, while a name that is no note id
  // is passed over.
  ASSERT_TRUE(fs->ReplaceFile(kRoot + "/vec/" + NoteHex(NoteN(2)), "v", 0644).ok());
  ASSERT_TRUE(fs->ReplaceFile(kRoot + "/vec/xyz.chunk", "v", 0644).ok());
  ASSERT_TRUE(store.PutVectors(n, ChunkN(4)).ok());
  EXPECT_EQ(*store.ListVectors(), (std::vector<NoteID>{n, NoteN(2)}));

  ASSERT_TRUE(store.Put(Key(1, 1), ChunkN(1)).ok());
  ASSERT_TRUE(store.PutProjection(n, ChunkN(5)).ok());
  ASSERT_TRUE(store.DeleteNote(n).ok());
  EXPECT_TRUE(store.List(n)->empty());
  EXPECT_TRUE(base::Is(store.GetProjection(n).error(), ErrChunkNotFound));
  // DeleteNote leaves the vector slot alone, so a caller that wants it gone must also call
  // DeleteVectors.
  EXPECT_EQ(*store.GetVectors(n), ChunkN(4));
}

TEST_F(StoreFiles, SetAsideAndReadmit) {
  const NoteID n = NoteN(1);
  const std::string aside = "/v/.tavry/aside";
  for (uint32_t i = 1; i <= 3; ++i) ASSERT_TRUE(store.Put(Key(1, i), ChunkN(i)).ok());
  ASSERT_TRUE(store.SetAsideChunks({Key(1, 2)}, aside).ok());
  EXPECT_EQ(store.List(n)->size(), 2u);
  EXPECT_FALSE(*store.Has(Key(1, 2)));
  // A store looks for packs under docs/<note>, so the copied folder is renamed into that shape to
  // be read, then renamed back to where ReadmitNote can find it.
  FSBlobStore copy(aside, *fs);  // the copy aside is a whole pack
  ASSERT_TRUE(fs->MakeDirs(aside + "/docs", 0755).ok());
  ASSERT_TRUE(fs->Rename(aside + "/chunks", aside + "/docs/" + NoteHex(n)).ok());
  EXPECT_EQ(*copy.Get(Key(1, 2)), ChunkN(2));
  ASSERT_TRUE(fs->Rename(aside + "/docs/" + NoteHex(n), aside + "/chunks").ok());

  ASSERT_TRUE(store.PutSnapshot(n, ChunkN(9)).ok());
  uint64_t gen = store.SnapshotGen(n);
  ASSERT_TRUE(store.SetAsideNote(n, aside).ok());
  // Moving the snapshot away raises its generation, so a conditional write prepared earlier is
  // refused.
  EXPECT_GT(store.SnapshotGen(n), gen);
  EXPECT_TRUE(store.List(n)->empty());
  EXPECT_TRUE(fs->Stat(aside + "/snapshot.chunk").ok());
  auto names = Names(*fs, aside);
  // The name "chunks" was already taken by the earlier copy of chunk 2, so the note's folder went
  // beside it under a longer name and did not replace it.
  EXPECT_TRUE(std::any_of(names.begin(), names.end(),
                          [](const std::string& n) { return n.starts_with("chunks-"); }));

  // One new chunk is enough to block the return; readmitting does not merge two packs. Deleting
  // the note clears the way.
  ASSERT_TRUE(store.Put(Key(1, 7), ChunkN(7)).ok());
  auto refused = store.ReadmitNote(n, aside);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().Text(),
            "note " + NoteHex(n) + " has chunks again; the set-aside copy stays where it is");
  ASSERT_TRUE(store.DeleteNote(n).ok());
  ASSERT_TRUE(store.ReadmitNote(n, aside).ok());
  EXPECT_EQ(*store.Get(Key(1, 3)), ChunkN(3));
  EXPECT_EQ(*store.GetSnapshot(n), ChunkN(9));

  // Chunks 1 and 3 are all that came back, so dropping both empties the note and its folder goes
  // too.
  ASSERT_TRUE(store.SetAsideChunks({Key(1, 1), Key(1, 3)}, aside).ok());
  EXPECT_FALSE(fs->Stat(kRoot + "/docs/" + NoteHex(n)).ok());
}

// A note deleted for good takes no write that would leave a file behind its deletion or beside
// its copy set aside, until that copy is taken back; other notes write on.
TEST_F(StoreFiles, StoppedWritesLeaveNothingBehindTheDeletion) {
  const NoteID n = NoteN(1);
  const std::string aside = "/v/.tavry/aside";
  for (uint32_t i = 1; i <= 3; ++i) ASSERT_TRUE(store.Put(Key(1, i), ChunkN(i)).ok());
  ASSERT_TRUE(store.Put(Key(1, 1), ChunkN(1, 1)).ok());  // superseded, so compaction rewrites
  ASSERT_TRUE(store.PutSnapshot(n, ChunkN(9)).ok());
  store.StopWrites(n);
  EXPECT_TRUE(store.WritesStopped(n));
  // Read after the stop, so it is the current generation: the conditional write below fails
  // because of the stop, with an error, and not with the plain false of a stale generation.
  const uint64_t gen = store.SnapshotGen(n);
  const std::string pack = ReadAll(PackPath(1));
  // DeleteMany is refused as well, since it would write a new pack.
  for (const base::Result<void>& refused :
       {store.Put(Key(1, 4), ChunkN(4)), store.PutSnapshot(n, ChunkN(8)),
        store.DeleteMany(n, {HashN(2)})}) {
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(base::Is(refused.error(), ErrNoteWritesStopped)) << refused.error().Text();
  }
  auto compacted = store.CompactPack(n);
  ASSERT_FALSE(compacted.ok());
  EXPECT_TRUE(base::Is(compacted.error(), ErrNoteWritesStopped));
  auto stale = store.PutSnapshotIf(n, gen, ChunkN(8));
  ASSERT_FALSE(stale.ok());
  EXPECT_TRUE(base::Is(stale.error(), ErrNoteWritesStopped));
  EXPECT_EQ(ReadAll(PackPath(1)), pack);
  EXPECT_EQ(*store.GetSnapshot(n), ChunkN(9));
  EXPECT_TRUE(store.Put(Key(2, 1), ChunkN(1)).ok());

  ASSERT_TRUE(store.SetAsideNote(n, aside).ok());
  // The stop outlasts the move; otherwise this append would create the folder again beside its
  // copy.
  EXPECT_FALSE(store.Put(Key(1, 5), ChunkN(5)).ok());
  EXPECT_FALSE(fs->Stat(kRoot + "/docs/" + NoteHex(n)).ok());
  ASSERT_TRUE(store.ReadmitNote(n, aside).ok());
  EXPECT_FALSE(store.WritesStopped(n));
  EXPECT_TRUE(store.Put(Key(1, 5), ChunkN(5)).ok());
  // The three readmitted chunks and chunk 5; the refused chunk 4 left nothing.
  EXPECT_EQ(store.List(n)->size(), 4u);

  store.StopWrites(n);
  ASSERT_TRUE(store.DeleteNote(n).ok());
  // Unlike readmission, deletion does not lift the stop.
  EXPECT_FALSE(store.Put(Key(1, 6), ChunkN(6)).ok());
  EXPECT_FALSE(fs->Stat(kRoot + "/docs/" + NoteHex(n)).ok());
  EXPECT_FALSE(store.HasSnapshot(n));
}

TEST_F(StoreFiles, StoreStateAndTrust) {
  // A new disk has no marker, so the store starts untrusted, and opening it already writes a state
  // that says not clean.
  EXPECT_FALSE(store.OpenStore());
  EXPECT_FALSE(store.HadMarker());
  EXPECT_NE(State().find(R"("clean":false)"), std::string::npos);
  ASSERT_TRUE(store.MarkClean().ok());
  EXPECT_NE(State().find(R"("clean":true)"), std::string::npos);

  // One write after a clean mark makes the file say not clean, once.
  int64_t steps_before = fs->Steps();
  ASSERT_TRUE(store.Put(Key(1, 1), ChunkN(1)).ok());
  int64_t first = fs->Steps() - steps_before;
  EXPECT_NE(State().find(R"("clean":false)"), std::string::npos);
  steps_before = fs->Steps();
  ASSERT_TRUE(store.Put(Key(1, 2), ChunkN(2)).ok());
  EXPECT_LT(fs->Steps() - steps_before, first);

  // The append moves the mark, so a check begun before it cannot declare the store clean; a mark
  // read afterwards can.
  int64_t mark = store.WriteMark();
  ASSERT_TRUE(store.Put(Key(1, 3), ChunkN(3)).ok());
  EXPECT_FALSE(*store.MarkCleanIfUnchanged(mark));
  EXPECT_TRUE(*store.MarkCleanIfUnchanged(store.WriteMark()));

  FSBlobStore next(kRoot, *fs);
  EXPECT_TRUE(next.OpenStore());
  EXPECT_TRUE(next.HadMarker());
  auto end_check = next.DistrustWhileChecking("the vault is being checked");
  // During the check MarkClean succeeds but still records not clean; only after end_check does the
  // same call write true.
  ASSERT_TRUE(next.MarkClean().ok());
  EXPECT_NE(State().find(R"("clean":false)"), std::string::npos);
  end_check();
  ASSERT_TRUE(next.MarkClean().ok());
  EXPECT_NE(State().find(R"("clean":true)"), std::string::npos);

  logged.clear();
  next.Distrust("test");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("no longer trusted (test)"), std::string::npos);
  // Distrust has no matching end: MarkClean reports success, the file stays not clean, and the
  // next store to open it is untrusted too.
  ASSERT_TRUE(next.MarkClean().ok());
  EXPECT_NE(State().find(R"("clean":false)"), std::string::npos);
  EXPECT_FALSE(FSBlobStore(kRoot, *fs).OpenStore());

  // An authentication failure in an untrusted store neither counts nor writes.
  FSBlobStore untrusted(kRoot, *fs);
  untrusted.OpenStore();
  int64_t steps = fs->Steps();
  untrusted.NoteAuthFailure();
  EXPECT_EQ(untrusted.AuthFailures(), 0);
  EXPECT_EQ(fs->Steps(), steps);
}

TEST_F(StoreFiles, VectorCache) {
  // No file gives an empty optional, whereas a file holding only the magic gives an empty map.
  EXPECT_FALSE(store.LoadVectorCache()->has_value());
  ASSERT_TRUE(store.SaveVectorCache({}).ok());
  EXPECT_EQ(ReadAll(kRoot + "/vec.cache"), "VCAC1\n");
  EXPECT_TRUE((*store.LoadVectorCache())->empty());

  std::map<NoteID, std::vector<uint8_t>> entries;
  for (uint8_t i = 1; i <= 5; ++i) entries[NoteN(i)] = ChunkN(i);
  entries[NoteN(6)] = {};
  ASSERT_TRUE(store.SaveVectorCache(entries).ok());
  // An entry without bytes does not come back from the cache, so it is removed from the expected
  // map.
  entries.erase(NoteN(6));
  EXPECT_EQ(**store.LoadVectorCache(), entries);

  // One payload byte of the third entry flipped: the first two load, without an error.
  std::string file = ReadAll(kRoot + "/vec.cache");
  // Starts after the 6-byte magic and steps over two entries, each 16 bytes, a varint length, 4
  // bytes and the payload.
  size_t third = 6;
  for (uint8_t i = 1; i <= 2; ++i)
    third += 16 + base::UvarintSize(ChunkN(i).size()) + 4 + ChunkN(i).size();
  // Lands on payload byte 10. The 2 is the size of the varint length, which holds for payloads of
  // 128 to 16383 bytes.
  file[third + 16 + 2 + 4 + 10] ^= 1;
  ASSERT_TRUE(fs->ReplaceFile(kRoot + "/vec.cache", file, 0644).ok());
  auto loaded = store.LoadVectorCache();
  ASSERT_TRUE(loaded.ok());
  // Loading ends at the damaged entry, so the intact fourth and fifth are left out as well.
  EXPECT_EQ((*loaded)->size(), 2u);

  ASSERT_TRUE(fs->ReplaceFile(kRoot + "/vec.cache", "VCAC2\nxxxxxxxx", 0644).ok());
  EXPECT_EQ(store.LoadVectorCache().error().Text(), "vsync: not a vector cache");
  // The 6-byte magic and 8 more bytes. The figure describes the latest file read, even a refused
  // one, and is not a running total.
  EXPECT_EQ(store.VectorCacheBytes(), 14);
  ASSERT_TRUE(store.DropVectorCache().ok());
  // Dropping a cache that is already gone is no error.
  ASSERT_TRUE(store.DropVectorCache().ok());
}

}  // namespace
}  // namespace tavry::vsync
