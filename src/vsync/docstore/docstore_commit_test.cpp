#include <gtest/gtest.h>

#include <functional>

#include "vsync/docstore/docstore.h"
#include "vsync/docstore/docstore_test_util.h"

namespace tavry::vsync {
namespace {

using namespace testing;  // NOLINT

const NoteID kA = NoteN(1);

Heads DocHeads(const crdt::Doc& doc) { return ToHashes(doc.Heads()); }

std::set<ChunkKey> Stored(Vault& v) {
  auto listed = v.blobs->List(kA);
  return listed.ok() ? std::set<ChunkKey>(listed->begin(), listed->end()) : std::set<ChunkKey>{};
}

// A commit looks only past the heads of the last whole one, so whatever takes a chunk out of the
// store in between must make the next commit offer every change again, as a first commit does.
TEST(DocStoreCommit, ChunksLostSinceTheLastCommitAreStoredAgain) {
  struct Case {
    const char* name;
    std::function<void(Vault&, const ChunkKey&)> lose;
  };
  const Case cases[] = {
      {"dropped by the store",
       [](Vault& v, const ChunkKey& k) {
         ASSERT_TRUE(v.store->unopenable().DropChunks({k}).ok());
       }},
      {"deleted from the blobs",
       [](Vault& v, const ChunkKey& k) { ASSERT_TRUE(v.blobs->Delete(k).ok()); }},
      {"note folder removed on disk",
       [](Vault& v, const ChunkKey&) {
         ASSERT_TRUE(v.disk->RemoveAll(kRoot + "/docs/" + NoteHex(kA)).ok());
       }},
      {"record damaged, then read",
       [](Vault& v, const ChunkKey&) {
         std::string pack = *v.disk->ReadFile(PackPath(1));
         pack[50] ^= 0x20;  // inside the first record's payload
         auto f = *v.disk->Open(PackPath(1), OpenMode::kTruncate, 0644);
         ASSERT_TRUE(f->Write(base::Bytes(pack)).ok());
         ASSERT_TRUE(f->Close().ok());
         (void)v.store->Load(kA);  // fails on the damage, and the damage is noted
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vault v;
    crdt::Doc doc = crdt::Doc::New();
    std::vector<ChunkKey> all;
    for (int i = 0; i < 3; ++i) {
      Edit(doc, "k" + std::to_string(i), i);
      auto keys = v.store->Commit(doc, kA);
      ASSERT_TRUE(keys.ok() && keys->size() == 1u);
      all.push_back(keys->front());
    }
    std::set<ChunkKey> before = Stored(v);
    c.lose(v, all.front());
    std::set<ChunkKey> lost;
    for (const ChunkKey& k : before) {
      if (!Stored(v).count(k)) lost.insert(k);
    }
    ASSERT_FALSE(lost.empty());

    auto again = v.store->Commit(doc, kA);
    ASSERT_TRUE(again.ok()) << again.error().Text();
    EXPECT_EQ(std::set<ChunkKey>(again->begin(), again->end()), lost);
    EXPECT_EQ(Stored(v), before);
    v.Open();
    auto loaded = v.store->Load(kA);
    ASSERT_TRUE(loaded.ok()) << loaded.error().Text();
    EXPECT_EQ(Dump(*loaded), Dump(doc));
  }
}

TEST(DocStoreCommit, LaterCommitsLookOnlyAtNewChangesAndKeepTheGraphWhole) {
  Vault v;
  crdt::Doc doc = crdt::Doc::New();
  for (int i = 0; i < 40; ++i) {
    Edit(doc, "k" + std::to_string(i), i);
    ASSERT_TRUE(v.store->Commit(doc, kA).ok());
  }
  // A commit asks the disk about the pack once and about each new change, not about each of
  // the forty before it.
  int64_t stats = v.blobs->StatCalls();
  Edit(doc, "k40", 40);
  auto one = v.store->Commit(doc, kA);
  ASSERT_TRUE(one.ok() && one->size() == 1u);
  EXPECT_LE(v.blobs->StatCalls() - stats, 3);

  // A forgotten graph is filled from the whole document again.
  v.store->ForgetGraph(kA);
  ASSERT_TRUE(v.store->Commit(doc, kA).ok());
  EXPECT_EQ(v.store->GraphHeads(kA), std::optional<Heads>(DocHeads(doc)));

  // A document that does not hold the last commit's heads is committed whole.
  crdt::Doc fork = *v.store->Load(kA);
  Edit(doc, "mine", 1);
  ASSERT_TRUE(v.store->Commit(doc, kA).ok());
  Edit(fork, "theirs", 2);
  auto theirs = v.store->Commit(fork, kA);
  ASSERT_TRUE(theirs.ok() && theirs->size() == 1u);
  auto merged = v.store->Load(kA);
  ASSERT_TRUE(merged.ok());
  EXPECT_EQ(merged->Keys(crdt::kRootObjId).size(), 43u);
}

// A load vouches for what it read as a whole commit does: the first commit after it looks only at
// the new change, and a snapshot's covered changes stay out of the store as before.
TEST(DocStoreCommit, FirstCommitAfterALoadLooksOnlyAtNewChanges) {
  struct Case {
    const char* name;
    bool snapshot;
    bool snapshot_only;
  };
  const Case cases[] = {
      {"changes only", false, false},
      {"snapshot and its changes", true, false},
      {"snapshot without its changes", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vault v;
    crdt::Doc doc = crdt::Doc::New();
    for (int i = 0; i < 40; ++i) {
      Edit(doc, "k" + std::to_string(i), i);
      if (!c.snapshot_only) {
        ASSERT_TRUE(v.store->Commit(doc, kA).ok());
      }
    }
    if (c.snapshot_only) {
      auto record = EncodeSnapshotClock(doc.ChangeMetadata(), *doc.Save(), false, std::nullopt);
      ASSERT_TRUE(v.store->snapshots().PutSnapshotRecord(kA, record).ok());
    } else if (c.snapshot) {
      ASSERT_TRUE(v.store->snapshots().Snapshot(kA).ok());
    }
    v.Open();
    crdt::Doc loaded = *v.store->Load(kA);
    Edit(loaded, "k40", 40);
    int64_t stats = v.blobs->StatCalls();
    auto keys = v.store->Commit(loaded, kA);
    ASSERT_TRUE(keys.ok()) << keys.error().Text();
    EXPECT_EQ(keys->size(), 1u);
    EXPECT_LE(v.blobs->StatCalls() - stats, 3);
    EXPECT_EQ(v.store->GraphHeads(kA), std::optional<Heads>(DocHeads(loaded)));
    v.Open();
    EXPECT_EQ(Dump(*v.store->Load(kA)), Dump(loaded));
  }
}

}  // namespace
}  // namespace tavry::vsync
