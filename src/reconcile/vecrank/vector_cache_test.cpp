/*
 * Checks when VectorCache loads, writes, reloads and reports a recent search, using the in-memory
 * store and a clock that the tests move by hand. The store's counters and failure switches show
 * what the cache asked of it.
 */
#include "reconcile/vecrank/vector_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "reconcile/vecrank/vecrank_test_util.h"

namespace tavry::vecrank {
namespace {

struct CacheHarness {
  FakeVectorStore store;
  // Starts above zero because the cache reads a time mark of 0 as "never".
  std::atomic<int64_t> now{1'000'000};
  VectorCache cache{store, [this] { return now.load(); }};
};

// Read loads first, so counting also triggers a load or a reload.
size_t CountRecords(VectorCache& cache) {
  size_t n = 0;
  cache.Read([&](const Records& all) { n = all.size(); });
  return n;
}

TEST(VectorCacheTest, SaveWritesWhenOwedAtMostOncePerMinuteAfterASuccess) {
  CacheHarness h;
  h.store.PutSlot(TestID(1), TestRecord("m", {{1, 0}}));
  h.cache.Save();  // nothing owed yet
  EXPECT_EQ(h.store.writes, 0);
  // There is no container, so the record counts as coming from a file.
  h.cache.Load();  // one record from its slot: the container is owed
  EXPECT_TRUE(h.cache.Owed());

  h.store.fail_write = true;
  h.cache.Save();
  EXPECT_EQ(h.store.writes, 1);
  EXPECT_TRUE(h.cache.Owed());
  h.store.fail_write = false;
  h.cache.Save();  // a failed write does not start the minute
  EXPECT_EQ(h.store.writes, 2);
  EXPECT_FALSE(h.cache.Owed());

  h.cache.Save();  // flag clear: never writes
  h.cache.Put(TestID(2), TestRecord("m", {{0, 1}}));
  h.now += 59'000;
  h.cache.Save();  // owed, but within the minute
  EXPECT_EQ(h.store.writes, 2);
  // Now exactly 60,000 ms after the last success, which is no longer within the minute.
  h.now += 1'000;
  h.cache.Save();
  EXPECT_EQ(h.store.writes, 3);
  EXPECT_EQ(h.store.container->size(), 2u);
}

// Note 1 has hash 6 in the container but 7 in its body, so its slot is read. Note 2 has no known
// body hash and is taken from the container. Note 9 is not listed and is never looked up.
TEST(VectorCacheTest, LoadPrefersTheContainerWhenItMatchesTheNoteBody) {
  CacheHarness h;
  embed::NoteVectors fresh = TestRecord("m", {{1, 0}});
  fresh.body_hash[0] = 7;
  embed::NoteVectors stale = fresh;
  stale.body_hash[0] = 6;
  h.store.PutSlot(TestID(1), fresh);
  h.store.PutSlot(TestID(2), fresh);
  h.store.bodies[TestID(1)] = fresh.body_hash;
  h.store.container = RecordBytes{{TestID(1), embed::Encode(stale).value()},
                                  {TestID(2), embed::Encode(fresh).value()},
                                  {TestID(9), embed::Encode(fresh).value()}};  // no slot
  h.cache.Load();
  h.cache.Read([&](const Records& all) {
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all.at(TestID(1)).body_hash[0], 7);  // the container's disagreed with the note
  });
  EXPECT_EQ(h.store.slot_reads, 1);
  // Two reasons at once: one record came from a slot, and the container has three entries for two
  // records.
  EXPECT_TRUE(h.cache.Owed());
}

TEST(VectorCacheTest, ANoteSavedDuringTheLoadKeepsTheSavedRecord) {
  CacheHarness h;
  h.store.PutSlot(TestID(1), TestRecord("old", {{1, 0}}));
  // Put runs here on the loading thread. That works because Load holds only its load mutex while
  // it gathers, not the cache lock that Put needs.
  h.store.during_load = [&] { h.cache.Put(TestID(1), TestRecord("new", {{0, 1}})); };
  h.cache.Load();
  h.cache.Read([&](const Records& all) { EXPECT_EQ(all.at(TestID(1)).model_id, "new"); });
}

TEST(VectorCacheTest, AListingErrorLeavesTheCacheUnloadedForTheNextCaller) {
  CacheHarness h;
  h.store.PutSlot(TestID(1), TestRecord("m", {{1, 0}}));
  h.store.fail_list = true;
  h.cache.Load();
  EXPECT_FALSE(h.cache.Loaded());
  h.store.fail_list = false;
  // The count goes through Read, which tries the load again.
  EXPECT_EQ(CountRecords(h.cache), 1u);
}

TEST(VectorCacheTest, ANewModelIdDropsTheCacheAndTheSameKeepsIt) {
  CacheHarness h;
  h.store.PutSlot(TestID(1), TestRecord("a", {{1, 0}}));
  h.cache.SetEmbedder(std::make_shared<TableEmbedder>("a", 2));  // the first: kept
  h.cache.Load();
  // This record tells the outcomes apart: a kept cache counts 2, a reloaded one 1.
  h.cache.Put(TestID(2), TestRecord("a", {{1, 0}}));  // not yet in the store
  h.cache.SetEmbedder(std::make_shared<TableEmbedder>("a", 2));
  EXPECT_EQ(CountRecords(h.cache), 2u);
  h.cache.SetEmbedder(nullptr);  // removing keeps it too
  // The embedder before this one is null, so there is no id to differ from.
  h.cache.SetEmbedder(std::make_shared<TableEmbedder>("a", 2));
  EXPECT_TRUE(h.cache.Loaded());
  h.cache.SetEmbedder(std::make_shared<TableEmbedder>("b", 2));
  EXPECT_FALSE(h.cache.Loaded());
  EXPECT_EQ(CountRecords(h.cache), 1u);  // reloaded from the store
}

TEST(VectorCacheTest, SearchWantedForThreeSecondsAfterASearch) {
  CacheHarness h;
  EXPECT_FALSE(h.cache.SearchWanted());
  h.cache.NoteSearching();
  h.now += 2'000;
  EXPECT_TRUE(h.cache.SearchWanted());
  // Now 4,000 ms after the mark, past the 3,000 ms grace.
  h.now += 2'000;
  EXPECT_FALSE(h.cache.SearchWanted());
}

TEST(VectorCacheTest, PrewarmWritesTheRebuiltContainerOnce) {
  CacheHarness h;
  h.store.PutSlot(TestID(1), TestRecord("m", {{1, 0}}));
  h.cache.Prewarm();
  EXPECT_EQ(h.store.writes, 1);
  // Returns at once, as the cache is loaded.
  h.cache.Prewarm();
  EXPECT_EQ(h.store.writes, 1);
  // A container that holds exactly what loads owes nothing.
  CacheHarness again;
  // The copied container matches the slots, one entry for one record and no slot read, so the load
  // leaves nothing owed.
  again.store.slots = h.store.slots;
  again.store.container = h.store.container;
  again.cache.Prewarm();
  EXPECT_EQ(again.store.writes, 0);
}

}  // namespace
}  // namespace tavry::vecrank
