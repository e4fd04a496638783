/*
 * Runs FSBlobStore on a simulated disk and checks both its answers and the files it leaves there.
 * The usual pattern is to write through one store, alter the pack or loose files directly, then
 * open a second store on the same disk, which has to work everything out from the files. StoreTest
 * covers single behaviours such as packing, compaction, torn and damaged records, and concurrent
 * use. KnownListTest keeps one store alive through many operations and compares its listing with
 * that of a store opened afresh.
 */
#include "vsync/blobstore/blobstore.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>
#include <thread>

#include "base/log.h"
#include "vsync/blobstore/blobstore_test_util.h"

namespace tavry::vsync {
namespace {

using namespace testing;  // NOLINT

// The store holds a reference to the disk, so `fs` must stay declared before `store`: members are
// built in order and destroyed in reverse.
class StoreTest : public ::testing::Test {
 protected:
  std::unique_ptr<SimFs> fs = NewDisk();
  FSBlobStore store{kRoot, *fs};

  // `v` changes the payload but not the key, so a second Put with another `v` supersedes the
  // first. A failed ASSERT here leaves only this helper, not the calling test.
  void Put(uint8_t note, uint32_t n, uint8_t v = 0) {
    auto put = store.Put(Key(note, n), ChunkN(n, v));
    ASSERT_TRUE(put.ok()) << put.error().Text();
  }
  std::string Pack(uint8_t note) { return *fs->ReadFile(PackPath(note)); }
  // Replaces the pack behind the store's back. Tests open a new FSBlobStore afterwards, since one
  // that has already read the pack may go by what it knew.
  void WritePack(uint8_t note, const std::string& bytes) {
    auto f = *fs->Open(PackPath(note), OpenMode::kTruncate, 0644);
    ASSERT_TRUE(f->Write(base::Bytes(bytes)).ok());
  }
};

TEST_F(StoreTest, PutGetListAndTheSnapshotKey) {
  Put(1, 1);
  Put(1, 2);
  EXPECT_EQ(*store.Get(Key(1, 2)), ChunkN(2));
  EXPECT_EQ(store.List(NoteN(1))->size(), 2u);
  EXPECT_TRUE(base::Is(store.Get(Key(1, 3)).error(), ErrChunkNotFound));
  EXPECT_TRUE(store.Delete(Key(1, 3)).ok());

  // A key built with {} for its hash reaches the note's snapshot: Get, Has and Delete act on what
  // PutSnapshot wrote, while Put refuses it.
  ChunkKey snap{NoteN(1), {}};
  EXPECT_FALSE(store.Put(snap, ChunkN(9)).ok());
  EXPECT_FALSE(*store.Has(snap));
  ASSERT_TRUE(store.PutSnapshot(NoteN(1), ChunkN(9)).ok());
  EXPECT_EQ(*store.Get(snap), ChunkN(9));
  EXPECT_TRUE(store.Delete(snap).ok());
  EXPECT_FALSE(*store.Has(snap));

  EXPECT_EQ(*store.ListNotes(), std::vector<NoteID>{NoteN(1)});
  ASSERT_TRUE(fs->ReplaceFile(kRoot + "/docs/" + std::string(32, 'a'), "x", 0644).ok());
  EXPECT_EQ(store.ListNotes()->size(), 1u);  // a file named like a note is not one
}

// Writes chunk files straight into the note's folder, without going through Put, to check that the
// store takes them for its own.
TEST_F(StoreTest, LooseFilesAreListedReadAndDeleted) {
  std::string dir = kRoot + "/docs/" + NoteHex(NoteN(2));
  ASSERT_TRUE(fs->MakeDirs(dir, 0755).ok());
  auto loose = [&](uint32_t n) { return dir + "/" + base::Hex(HashN(n)) + ".chunk"; };
  for (uint32_t n : {1, 2}) {
    std::vector<uint8_t> bytes = ChunkN(n);
    ASSERT_TRUE(fs->ReplaceFile(loose(n), std::string(bytes.begin(), bytes.end()), 0644).ok());
  }
  // None of these may be listed: a snapshot name, a leftover pack tail, and a hex name too short
  // to be a chunk's hash.
  for (const std::string& name :
       std::vector<std::string>{"snapshot.chunk", "pack.tail-3", std::string(62, 'a') + ".chunk"}) {
    ASSERT_TRUE(fs->ReplaceFile(dir + "/" + name, "x", 0644).ok());
  }
  Put(2, 2);  // packed as well: listed once
  auto listed = *store.List(NoteN(2));
  EXPECT_EQ(listed.size(), 2u);
  EXPECT_EQ(*store.Get(Key(2, 1)), ChunkN(1));
  // Chunk 1 has no packed copy, so dropping the loose file removes it altogether.
  EXPECT_TRUE(store.DropLoose(Key(2, 1)).ok());
  EXPECT_FALSE(*store.Has(Key(2, 1)));
  // Chunk 2 is both packed and loose. Delete has to remove both copies, or the loose one would
  // show up again in the listing.
  EXPECT_TRUE(store.Delete(Key(2, 2)).ok());
  EXPECT_TRUE(store.List(NoteN(2))->empty());
  EXPECT_FALSE(fs->Stat(loose(2)).ok());
}

TEST_F(StoreTest, SupersededRecordsAndCompaction) {
  Put(1, 1);
  std::string once = Pack(1);
  Put(1, 1);
  EXPECT_EQ(Pack(1), once);  // identical bytes: nothing appended
  Put(1, 1, 1);
  EXPECT_EQ(*store.Get(Key(1, 1)), ChunkN(1, 1));
  // The result is the number of bytes reclaimed: here the one superseded record. A second run
  // finds nothing to reclaim and returns 0.
  EXPECT_EQ(*store.CompactPack(NoteN(1)), RecordSize(ChunkN(1).size()));
  EXPECT_EQ(*store.Get(Key(1, 1)), ChunkN(1, 1));
  EXPECT_EQ(*store.CompactPack(NoteN(1)), 0);
  ASSERT_TRUE(store.Delete(Key(1, 1)).ok());
  // Deleting the last chunk leaves an empty pack file, not a missing one.
  EXPECT_EQ(Pack(1), "");
  EXPECT_TRUE(store.List(NoteN(1))->empty());
}

// A fresh store compacting many notes reads their packs side by side: each comes out as compacting
// it alone would, and damage found on the way is still set aside beside its pack.
TEST_F(StoreTest, CompactingManyNotesOfAFreshStore) {
  for (uint8_t note = 1; note <= 3; ++note) {
    Put(note, 1);
    Put(note, 2);
    Put(note, 1, 1);  // the first record superseded
  }
  std::string damaged = Pack(2);
  damaged[60] ^= 0x40;  // inside the superseded record's payload
  WritePack(2, damaged);
  // The damage in note 2 would be logged, so the lines are discarded. The sink is put back before
  // the assertions, so a failing one cannot leave logging silenced.
  base::SetLogSink([](std::string_view) {});
  FSBlobStore fresh(kRoot, *fs);
  const std::vector<base::Result<int64_t>> done =
      fresh.CompactPacks({NoteN(1), NoteN(2), NoteN(3), NoteN(4)});
  base::SetLogSink({});
  ASSERT_EQ(done.size(), 4u);
  for (size_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(done[i].ok()) << i << ": " << done[i].error().Text();
    // Each pack held three records, one of them superseded. Note 2 reclaims the same amount
    // although its superseded record is the damaged one.
    EXPECT_EQ(*done[i], RecordSize(ChunkN(1).size())) << i;
  }
  ASSERT_TRUE(done[3].ok()) << done[3].error().Text();  // a note without a pack
  EXPECT_EQ(*done[3], 0);
  for (uint8_t note = 1; note <= 3; ++note) {
    SCOPED_TRACE(note);
    // Another new store, so the answers come from the compacted files and not from what `fresh`
    // remembers.
    FSBlobStore reread(kRoot, *fs);
    EXPECT_EQ(*reread.Get(Key(note, 1)), ChunkN(1, 1));
    EXPECT_EQ(*reread.Get(Key(note, 2)), ChunkN(2));
    // Exactly the two live records remain, with no gap between or after them.
    EXPECT_EQ(Pack(note).size(), RecordSize(ChunkN(1, 1).size()) + RecordSize(ChunkN(2).size()));
  }
  auto names = Names(*fs, kRoot + "/docs/" + NoteHex(NoteN(2)));
  EXPECT_TRUE(std::any_of(names.begin(), names.end(),
                          [](const std::string& n) { return n.starts_with("damaged-"); }));
}

TEST_F(StoreTest, PayloadLimits) {
  EXPECT_FALSE(store.Put(Key(1, 1), {}).ok());
  std::vector<uint8_t> big(kMaxPackPayload, 7);
  EXPECT_TRUE(store.Put(Key(1, 1), big).ok());
  // One byte over the limit, which gives the 67108865 in the message below; the 67108864 bytes
  // stored above were still accepted.
  big.push_back(7);
  auto refused = store.Put(Key(1, 2), big);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().Text(), "vsync: refusing to pack a 67108865-byte chunk");
  // What no read could tell from erased storage is not written either.
  auto fill = store.Put(Key(1, 3), std::vector<uint8_t>(4, 0xFF));
  ASSERT_FALSE(fill.ok());
  EXPECT_EQ(fill.error().Text(), "vsync: refusing to pack a chunk that reads as erased storage");
  EXPECT_EQ(*store.Get(Key(1, 1)), std::vector<uint8_t>(kMaxPackPayload, 7));
  // A payload of exactly kHeavyChange bytes is not heavy. Note 2 is therefore absent from the map,
  // which holds only note 1's large chunk.
  ASSERT_TRUE(store.Put(Key(2, 1), std::vector<uint8_t>(kHeavyChange, 1)).ok());
  auto heavy = HeavyChunks(store);
  ASSERT_TRUE(heavy.has_value());
  EXPECT_EQ(*heavy,
            (std::map<NoteID, std::vector<int64_t>>{{NoteN(1), {int64_t(kMaxPackPayload)}}}));
}

TEST_F(StoreTest, TornTailIsCutBeforeTheNextAppend) {
  Put(1, 1);
  Put(1, 2);
  std::string whole = Pack(1);
  // The second record loses its last byte, its last 20 bytes, or all but its first byte.
  for (size_t cut : {size_t(1), size_t(20), size_t(RecordSize(ChunkN(2).size()) - 1)}) {
    SCOPED_TRACE(cut);
    WritePack(1, whole.substr(0, whole.size() - cut));
    FSBlobStore reopened(kRoot, *fs);
    EXPECT_EQ(*reopened.Get(Key(1, 1)), ChunkN(1));
    EXPECT_FALSE(*reopened.Has(Key(1, 2)));
    ASSERT_TRUE(reopened.Put(Key(1, 3), ChunkN(3)).ok());
    // The pack holds records 1 and 3 and nothing more: the torn remainder was cut off before the
    // append instead of being left between them.
    EXPECT_EQ(Pack(1).size(), RecordSize(ChunkN(1).size()) + RecordSize(ChunkN(3).size()));
    EXPECT_EQ(*FSBlobStore(kRoot, *fs).Get(Key(1, 3)), ChunkN(3));
  }
  // Blank space after the last record (a crash after the size grew) is a torn tail too.
  WritePack(1, whole + std::string(500, '\0'));
  FSBlobStore blank(kRoot, *fs);
  EXPECT_EQ(blank.List(NoteN(1))->size(), 2u);
}

TEST_F(StoreTest, DamagedRecordIsSetAsideAndTheRestStaysReadable) {
  std::vector<std::string> logged;
  base::SetLogSink([&](std::string_view line) { logged.emplace_back(line); });
  for (uint32_t n = 1; n <= 3; ++n) Put(1, n);
  std::string whole = Pack(1);
  // The first record starts at offset 0, so its size is the offset of the second.
  size_t second = size_t(RecordSize(ChunkN(1).size()));
  // `at` is an offset into the whole pack. The two flags say which of the first two chunks must
  // survive the flip; the third must survive in every case.
  struct Case {
    const char* name;
    size_t at;  // byte flipped
    bool first_readable, second_readable;
  } cases[] = {
      {"payload of the first record", 60, false, true},
      {"length of the second record", second, true, false},
      {"checksum of the second record", second + 1 + 33, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    logged.clear();
    std::string damaged = whole;
    damaged[c.at] ^= 0x40;
    WritePack(1, damaged);
    FSBlobStore reopened(kRoot, *fs);
    auto first = reopened.Get(Key(1, 1));
    EXPECT_EQ(first.ok(), c.first_readable);
    // The error for a damaged chunk names the note by the first 16 digits of its hex id.
    if (!c.first_readable) {
      EXPECT_NE(first.error().Text().find("vsync: note " + NoteHex(NoteN(1)).substr(0, 16)),
                std::string::npos);
    }
    EXPECT_EQ(reopened.Get(Key(1, 2)).ok(), c.second_readable);
    auto third = reopened.Get(Key(1, 3));
    ASSERT_TRUE(third.ok()) << third.error().Text();
    EXPECT_EQ(*third, ChunkN(3));
    // Three chunks were put, and the damaged one is no longer listed.
    EXPECT_EQ(reopened.List(NoteN(1))->size(), 2u);
    ASSERT_FALSE(logged.empty());
    EXPECT_NE(logged[0].find("set aside"), std::string::npos) << logged[0];
    // The damaged bytes are kept beside the pack, and a fresh copy of the chunk heals it.
    auto names = Names(*fs, kRoot + "/docs/" + NoteHex(NoteN(1)));
    EXPECT_TRUE(std::any_of(names.begin(), names.end(),
                            [](const std::string& n) { return n.starts_with("damaged-"); }));
    uint32_t lost = c.first_readable ? 2 : 1;
    ASSERT_TRUE(reopened.Put(Key(1, lost), ChunkN(lost)).ok());
    EXPECT_EQ(*reopened.Get(Key(1, lost)), ChunkN(lost));
    // Clears out everything but the pack, so the next case cannot pass on a "damaged-" file left
    // by this one.
    for (const std::string& name : Names(*fs, kRoot + "/docs/" + NoteHex(NoteN(1)))) {
      if (name == "pack") continue;
      ASSERT_TRUE(fs->Remove(kRoot + "/docs/" + NoteHex(NoteN(1)) + "/" + name).ok());
    }
  }
  // The sink refers to the local `logged`, so it must be gone before the test returns.
  base::SetLogSink({});
}

// A damaged length that points past the end looks like a torn record; the records after it, and
// those appended later, must still be found.
TEST_F(StoreTest, ADamagedLengthIsNotATornTail) {
  std::vector<uint8_t> payload(100, 9);
  for (uint32_t n = 1; n <= 2; ++n) ASSERT_TRUE(store.Put(Key(1, n), payload).ok());
  std::string pack = Pack(1);
  // The byte at the start of the second record is its length. It now says 127 instead of 100, and
  // no later record follows to make up the difference.
  pack[size_t(RecordSize(100))] = 127;  // the second record now claims to run past the end
  WritePack(1, pack);
  FSBlobStore first(kRoot, *fs);
  EXPECT_EQ(first.List(NoteN(1))->size(), 1u);
  ASSERT_TRUE(first.Put(Key(1, 3), ChunkN(3)).ok());
  FSBlobStore second(kRoot, *fs);
  EXPECT_EQ(*second.Get(Key(1, 1)), payload);
  // Found by a store that reads the pack from scratch, so the new record was not appended behind
  // the false length, where it would have been skipped.
  EXPECT_EQ(*second.Get(Key(1, 3)), ChunkN(3));
  // Nothing was lost: the cut bytes were set aside before the append.
  auto names = Names(*fs, kRoot + "/docs/" + NoteHex(NoteN(1)));
  EXPECT_TRUE(std::any_of(names.begin(), names.end(),
                          [](const std::string& n) { return n.starts_with("pack.tail-"); }));
}

TEST_F(StoreTest, ManyReadsAndHeads) {
  Put(1, 1);
  Put(1, 2);
  // Asks out of order, and includes another note's chunk, an unknown one and the snapshot key.
  // Results come back by position, and a miss is an empty vector, not an error. This cannot be
  // mistaken for a chunk, because Put refuses empty payloads.
  std::vector<ChunkKey> keys = {Key(1, 2), Key(2, 1), Key(1, 9), Key(1, 1), {NoteN(1), {}}};
  auto many = *store.GetMany(NoteN(1), keys);
  EXPECT_EQ(many[0], ChunkN(2));
  EXPECT_TRUE(many[1].empty() && many[2].empty() && many[4].empty());
  EXPECT_EQ(many[3], ChunkN(1));

  std::vector<uint8_t> small = {'V', 'L', 'T', '3', 1, 0, 0, 0};  // 8 bytes: too short to read
  ASSERT_TRUE(store.Put(Key(1, 5), small).ok());
  auto heads = *store.Heads(NoteN(1), {Key(1, 1), Key(1, 5), Key(1, 9)});
  // The 8-byte chunk is stored but has no readable head, so it gets the same false as the chunk
  // that does not exist.
  EXPECT_EQ(heads.ok, (std::vector<bool>{true, false, false}));
  EXPECT_EQ(heads.heads[0], (ChunkHead{1, 0, 0}));
  EXPECT_EQ(store.ChunkSizes(NoteN(1)).at(HashN(5)), 8);
}

// Appends, syncs, compactions and reads of several notes from several threads at once.
TEST_F(StoreTest, ConcurrentUse) {
  constexpr uint32_t kPerNote = 150;
  std::vector<std::thread> threads;
  for (uint8_t note = 1; note <= 4; ++note) {
    threads.emplace_back([this, note] {
      for (uint32_t n = 0; n < kPerNote; ++n) {
        // Note 1 uses ids 1000 to 1149, note 2 uses 2000 to 2149 and so on, so the threads' ids do
        // not overlap.
        uint32_t id = note * 1000 + n;
        // An odd n writes version 1 first and the next Put supersedes it with version 0. An even n
        // writes version 0 twice, so the second Put is a repeat. Compaction therefore has
        // something to reclaim, and version 0 is what must remain.
        EXPECT_TRUE(store.Put(Key(note, id), ChunkN(id, uint8_t(n % 2))).ok());
        EXPECT_TRUE(store.Put(Key(note, id), ChunkN(id)).ok());  // supersedes or repeats
        if (n % 25 == 0) {
          EXPECT_TRUE(store.SyncPack(NoteN(note)).ok());
          EXPECT_TRUE(store.CompactPack(NoteN(note)).ok());
        }
      }
    });
  }
  threads.emplace_back([this] {
    for (int i = 0; i < 300; ++i) {
      uint8_t note = uint8_t(1 + i % 4);
      auto listed = store.List(NoteN(note));
      ASSERT_TRUE(listed.ok());
      // The writers delete nothing, so whatever was listed must still be readable, even if a
      // compaction has moved it since.
      for (const ChunkKey& key : std::vector<ChunkKey>(*listed)) EXPECT_TRUE(store.Get(key).ok());
    }
  });
  for (auto& t : threads) t.join();
  FSBlobStore reopened(kRoot, *fs);
  for (uint8_t note = 1; note <= 4; ++note) {
    EXPECT_EQ(reopened.List(NoteN(note))->size(), kPerNote);
    // Samples every seventh chunk; the sizes above already cover the full count.
    for (uint32_t n = 0; n < kPerNote; n += 7) {
      EXPECT_EQ(*reopened.Get(Key(note, note * 1000 + n)), ChunkN(note * 1000 + n));
    }
  }
}

// A listing answered from what the store knows of a note's loose chunks must equal one read from
// the folder, whatever the store did since it last read it.
class KnownListTest : public ::testing::Test {
 protected:
  std::unique_ptr<SimFs> fs = NewDisk();
  // Held by pointer so that Reopen can replace it while the disk stays.
  std::unique_ptr<FSBlobStore> store;
  // Starts above the chunks 1 to 4 that SetUp leaves, so an appended chunk is new to the note.
  uint32_t next = 10;
  // SetUp writes version 0, so starting at 1 makes the first supersede write different bytes.
  uint8_t version = 1;

  // Note 1 holds chunks 1 and 2 packed, and 2, 3 and 4 loose, left by an older store.
  void SetUp() override {
    LeaveLoose(2);
    LeaveLoose(3);
    LeaveLoose(4);
    Reopen();
    for (uint32_t n : {1, 2}) ASSERT_TRUE(store->Put(Key(1, n), ChunkN(n)).ok());
    ASSERT_TRUE(store->Put(Key(2, 1), ChunkN(1)).ok());
  }
  void LeaveLoose(uint32_t n) {
    std::vector<uint8_t> bytes = ChunkN(n);
    const std::string path =
        kRoot + "/docs/" + NoteHex(NoteN(1)) + "/" + base::Hex(HashN(n)) + ".chunk";
    ASSERT_TRUE(fs->ReplaceFile(path, std::string(bytes.begin(), bytes.end()), 0644).ok());
  }
  void Reopen() { store = std::make_unique<FSBlobStore>(kRoot, *fs); }
  // Takes the store as an argument so that the long-lived store and a fresh one are read in the
  // same way. Comparing sets ignores the order of the listing.
  static std::set<Hash32> Listed(FSBlobStore& s, uint8_t note) {
    std::set<Hash32> out;
    auto listed = s.List(NoteN(note));
    EXPECT_TRUE(listed.ok()) << listed.error().Text();
    if (listed.ok()) {
      for (const ChunkKey& k : *listed) out.insert(k.hash);
    }
    return out;
  }
  // Lists note 1 (so the store knows its folder), runs `op`, then compares the store's listing,
  // taken twice, with that of a store that has read nothing yet.
  void Check(const std::function<void()>& op) {
    (void)Listed(*store, 1);
    op();
    // Opened only after `op`, so it reads the folder as `op` left it.
    FSBlobStore fresh(kRoot, *fs);
    const std::set<Hash32> want = Listed(fresh, 1);
    EXPECT_EQ(Listed(*store, 1), want);
    // The first listing may have read the folder again; the second checks what the store
    // remembered from it.
    EXPECT_EQ(Listed(*store, 1), want);
    for (const Hash32& h : want) EXPECT_TRUE(store->Get({NoteN(1), h}).ok());
  }

  // Uses EXPECT so that an operation made of several steps runs to its end even if one fails.
  static void Ok(const base::Result<void>& r) { EXPECT_TRUE(r.ok()) << r.error().Text(); }
  inline static const std::string kAside = "/v/.tavry/aside";

  // The closures capture `this` and look up `store` when called, so they stay valid after Reopen
  // has replaced it. The random run calls them in any order, so each must also succeed when its
  // chunk is already gone.
  std::vector<std::pair<std::string, std::function<void()>>> Ops() {
    return {
        {"append",
         [this] {
           // Taken once, because the key and the payload must be built from the same number.
           const uint32_t n = next++;
           Ok(store->Put(Key(1, n), ChunkN(n)));
         }},
        {"supersede", [this] { Ok(store->Put(Key(1, 1), ChunkN(1, version++))); }},
        {"compact", [this] { EXPECT_TRUE(store->CompactPack(NoteN(1)).ok()); }},
        {"compact many",
         [this] {
           for (auto& r : store->CompactPacks({NoteN(2), NoteN(1)})) EXPECT_TRUE(r.ok());
         }},
        {"delete packed", [this] { Ok(store->Delete(Key(1, 1))); }},
        {"delete loose", [this] { Ok(store->Delete(Key(1, 3))); }},
        {"drop a loose copy", [this] { Ok(store->DropLoose(Key(1, 2))); }},
        {"delete many",
         [this] {
           // Chunk 2 is packed and loose, chunk 4 only loose, so one call covers both forms.
           Ok(store->DeleteMany(NoteN(1), {HashN(2), HashN(4)}));
         }},
        {"rewrite",
         [this] {
           // Hands back the bytes it was given, so the listing must come through the rewrite
           // unchanged.
           auto same = [](const ChunkKey&, base::ByteSpan b) {
             return base::Result<std::vector<uint8_t>>(std::vector<uint8_t>(b.begin(), b.end()));
           };
           EXPECT_TRUE(store->RewriteChunks(NoteN(1), same).ok());
         }},
        {"set a chunk aside",
         [this] { Ok(store->SetAsideChunks({Key(1, 4)}, kAside + "-chunk")); }},
        {"set the note aside and back",
         [this] {
           (void)fs->RemoveAll(kAside);
           Ok(store->SetAsideNote(NoteN(1), kAside));
           Ok(store->ReadmitNote(NoteN(1), kAside));
         }},
        {"set aside, then put back by another store",
         [this] {
           (void)fs->RemoveAll(kAside);
           Ok(store->SetAsideNote(NoteN(1), kAside));
           // Makes the store learn that the note is empty. The next line brings the chunks back
           // through another store, and this one has to notice.
           EXPECT_TRUE(Listed(*store, 1).empty());
           Ok(FSBlobStore(kRoot, *fs).ReadmitNote(NoteN(1), kAside));
         }},
        {"delete the note", [this] { Ok(store->DeleteNote(NoteN(1))); }},
        {"reopen", [this] { Reopen(); }},
        {"reopen over an older store's chunk",
         [this] {
           // The file is written straight to the disk, so the store is reopened to find it.
           LeaveLoose(next++);
           Reopen();
         }},
        {"distrust", [this] { store->Distrust("a test"); }},
    };
  }
};

TEST_F(KnownListTest, EachChangeListsAsTheFolderDoes) {
  for (size_t i = 0; i < Ops().size(); ++i) {
    SCOPED_TRACE(Ops()[i].first);
    // The store refers to the old disk, so it goes before the disk is replaced.
    store.reset();
    fs = NewDisk();
    // Rebuilds the starting contents by hand, because gtest runs SetUp only once per test and each
    // operation should start from the same state.
    SetUp();
    Check(Ops()[i].second);
  }
}

TEST_F(KnownListTest, ARandomRunListsAsTheFolderDoes) {
  const auto ops = Ops();
  // The seed is fixed, so a failing step number points to the same sequence on the next run.
  std::mt19937 rng(151);
  // State carries over from step to step, which reaches combinations the one-operation test above
  // does not.
  for (int step = 0; step < 300; ++step) {
    const auto& [name, op] = ops[rng() % ops.size()];
    SCOPED_TRACE(fmt::format("step {}: {}", step, name));
    Check(op);
  }
}

}  // namespace
}  // namespace tavry::vsync
