// The store crashed at every writing step of a working session, with and without a torn tail
// left by the disk, then opened again, and crashed again at every step of that recovery: whatever
// the store had reported durable is there, byte for byte, nothing else reads back as a chunk, and
// the store takes new chunks.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "base/log.h"
#include "vsync/blobstore/blobstore.h"
#include "vsync/blobstore/blobstore_test_util.h"

namespace tavry::vsync {
namespace {

using namespace testing;  // NOLINT

const std::string kAside = "/v/.tavry/aside";

// What a session may have left behind, as far as the store has said.
struct Ledger {
  std::map<ChunkKey, std::set<uint8_t>> allowed;  // versions that may read back
  std::map<ChunkKey, uint8_t> required;           // the version that must read back
  std::set<ChunkKey> unsynced;
  bool set_aside = false;
  std::optional<std::vector<uint8_t>> snapshot;
};

// A session: appends, syncs, an overwrite, compaction, a deletion, chunks set aside, a snapshot,
// the pack index saved and the store marked clean, then more appends. False once a step failed
// (the simulated crash); the ledger holds what was reported before it.
bool Session(FSBlobStore& store, Ledger& l) {
  auto put = [&](uint8_t note, uint32_t n, uint8_t v) {
    ChunkKey key = Key(note, n);
    l.allowed[key].insert(v);
    l.unsynced.insert(key);
    return store.Put(key, ChunkN(n, v)).ok();
  };
  auto sync = [&](uint8_t note) {
    if (!store.SyncPack(NoteN(note)).ok()) return false;
    for (auto it = l.unsynced.begin(); it != l.unsynced.end();) {
      if (it->note != NoteN(note)) {
        ++it;
        continue;
      }
      l.required[*it] = *l.allowed[*it].rbegin();
      it = l.unsynced.erase(it);
    }
    return true;
  };
  for (uint32_t i = 0; i < 6; ++i) {
    if (!put(1, i, 0) || !put(2, 100 + i, 0)) return false;
    if (i % 2 == 1 && (!sync(1) || !sync(2))) return false;
  }
  if (!put(1, 3, 1) || !sync(1)) return false;
  if (!store.CompactPack(NoteN(1)).ok()) return false;
  ChunkKey gone = Key(2, 101), aside = Key(2, 102);
  l.required.erase(gone);
  if (!store.Delete(gone).ok()) return false;
  l.allowed.erase(gone);
  l.required.erase(aside);
  if (!store.SetAsideChunks({aside}, kAside).ok()) return false;
  l.allowed.erase(aside);
  l.set_aside = true;
  if (!store.PutSnapshot(NoteN(1), ChunkN(999)).ok()) return false;
  l.snapshot = ChunkN(999);
  if (!store.SavePackIndex().ok() || !store.MarkClean().ok()) return false;
  if (!put(1, 6, 0) || !put(1, 7, 0) || !sync(1)) return false;
  return store.SavePackIndex().ok();
}

void CheckAfterCrash(SimFs& fs, const Ledger& l) {
  FSBlobStore store(kRoot, fs);
  store.LoadPackIndex();
  store.OpenStore();
  std::set<ChunkKey> listed;
  for (uint8_t note : {1, 2}) {
    auto keys = store.List(NoteN(note));
    ASSERT_TRUE(keys.ok()) << keys.error().Text();
    listed.insert(keys->begin(), keys->end());
  }
  for (const ChunkKey& key : listed) EXPECT_TRUE(l.allowed.contains(key)) << ShortHex(key.hash);
  for (uint32_t n : {0, 1, 2, 3, 4, 5, 6, 7, 100, 101, 102, 103, 104, 105}) {
    ChunkKey key = Key(n < 100 ? 1 : 2, n);
    auto got = store.Get(key);
    auto req = l.required.find(key);
    if (req != l.required.end()) {
      ASSERT_TRUE(got.ok()) << n << ": " << got.error().Text();
      EXPECT_EQ(*got, ChunkN(n, req->second)) << n;
      continue;
    }
    if (!got.ok()) {
      EXPECT_TRUE(base::Is(got.error(), ErrChunkNotFound)) << n << ": " << got.error().Text();
      continue;
    }
    auto allowed = l.allowed.find(key);
    ASSERT_NE(allowed, l.allowed.end()) << n << " reads back after it was removed";
    bool known = std::any_of(allowed->second.begin(), allowed->second.end(),
                             [&](uint8_t v) { return *got == ChunkN(n, v); });
    EXPECT_TRUE(known) << n << " reads back as bytes never stored";
  }
  if (l.set_aside) {
    auto copy = fs.ReadFile(kAside + "/chunks/pack");
    ASSERT_TRUE(copy.ok());
    MemoryFile f(base::Bytes(*copy));
    EXPECT_TRUE(ScanPack(f, int64_t(copy->size()))->locs.contains(HashN(102)));
  }
  if (l.snapshot) {
    EXPECT_EQ(*store.GetSnapshot(NoteN(1)), *l.snapshot);
  }
  // The store goes on: a new chunk lands after whatever tail the crash left.
  ASSERT_TRUE(store.Put(Key(1, 50), ChunkN(50)).ok());
  ASSERT_TRUE(store.SyncPack(NoteN(1)).ok());
  EXPECT_EQ(*FSBlobStore(kRoot, fs).Get(Key(1, 50)), ChunkN(50));
}

// What opening a store after a power cut does before it is used: read back the saved index and
// the marker, read every note (cutting torn tails, setting damage aside), then take, sync and
// index a chunk. False once a step failed.
bool Recover(FSBlobStore& store, Ledger& l) {
  store.LoadPackIndex();
  store.OpenStore();
  for (uint8_t note : {1, 2}) {
    auto keys = store.List(NoteN(note));
    if (!keys.ok()) return false;
    for (const ChunkKey& key : *keys) (void)store.Get(key);
  }
  l.allowed[Key(1, 50)].insert(0);
  return store.Put(Key(1, 50), ChunkN(50)).ok() && store.SyncPack(NoteN(1)).ok() &&
         store.SavePackIndex().ok();
}

// A disk left by a session cut at `at`.
std::unique_ptr<SimFs> CutSession(int64_t at, bool torn, Ledger& l) {
  auto fs = NewDisk();
  {
    FSBlobStore store(kRoot, *fs);
    fs->CrashAtStep(at);
    EXPECT_FALSE(Session(store, l));
  }
  fs->Crash(torn);
  return fs;
}

int64_t SessionSteps() {
  auto fs = NewDisk();
  FSBlobStore store(kRoot, *fs);
  Ledger l;
  fs->CrashAtStep(0);
  EXPECT_TRUE(Session(store, l));
  return fs->Steps();
}

TEST(StoreCrash, APowerCutDuringRecoveryAtEveryStep) {
  base::SetLogSink([](std::string_view) {});
  int64_t steps = SessionSteps();
  for (int64_t at = 1; at <= steps; ++at) {
    for (bool torn : {false, true}) {
      for (int64_t r = 1;; ++r) {
        SCOPED_TRACE(::testing::Message() << "crash at step " << at << (torn ? ", torn" : "")
                                          << ", then at step " << r << " of the recovery");
        Ledger l;
        auto fs = CutSession(at, torn, l);
        bool recovered;
        {
          FSBlobStore store(kRoot, *fs);
          fs->CrashAtStep(r);
          recovered = Recover(store, l);
        }
        if (recovered) break;  // the recovery took fewer than r steps
        fs->Crash(torn);
        CheckAfterCrash(*fs, l);
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
  }
  base::SetLogSink({});
}

TEST(StoreCrash, EveryWritingStepWithAndWithoutATornTail) {
  base::SetLogSink([](std::string_view) {});
  int64_t steps;
  {
    auto fs = NewDisk();
    FSBlobStore store(kRoot, *fs);
    Ledger l;
    fs->CrashAtStep(0);
    ASSERT_TRUE(Session(store, l));
    steps = fs->Steps();
  }
  ASSERT_GT(steps, 50);
  for (int64_t at = 1; at <= steps; ++at) {
    for (bool torn : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "crash at step " << at << (torn ? ", torn" : ""));
      auto fs = NewDisk();
      Ledger l;
      {
        FSBlobStore store(kRoot, *fs);
        fs->CrashAtStep(at);
        EXPECT_FALSE(Session(store, l));
      }
      fs->Crash(torn);
      CheckAfterCrash(*fs, l);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
  base::SetLogSink({});
}

}  // namespace
}  // namespace tavry::vsync
