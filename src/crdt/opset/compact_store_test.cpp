// The store holds records in runs: whatever the pattern of ids, every record must read back as
// added, by index and by a walk from anywhere, after changes inside runs and in copies.
#include "crdt/opset/compact_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace tavry::crdt::opset {
namespace {

using Records = std::vector<CompactOp>;

CompactOp Insert(OpId id, OpId after, uint32_t text = 'a') {
  return CompactOp(id, after, true, false, text);
}
CompactOp Delete(OpId id, OpId elem) { return CompactOp(id, elem, false, true, 0); }

// Every record by index, by Id, and by walks from a few places.
void ExpectReadsBack(const CompactStore& store, const Records& want) {
  ASSERT_EQ(store.Size(), want.size());
  for (uint32_t i = 0; i < want.size(); i++) {
    ASSERT_EQ(store[i], want[i]) << i;
    ASSERT_EQ(store.Id(i), want[i].Id()) << i;
    ASSERT_EQ(store.Text(i), want[i].Text()) << i;
    ASSERT_EQ(store.IsPromoted(i), want[i].IsPromoted()) << i;
  }
  // A reader taking two stretches by turns, as tree order does, with jumps between.
  CompactStore::Reader reader(store);
  const uint32_t n = static_cast<uint32_t>(want.size());
  for (uint32_t j = 0, a = 0, b = n / 2; j < n; j++) {
    uint32_t& at = j % 2 == 0 ? a : b;
    uint32_t i = at % n;
    at += j % 97 == 0 ? 31 : 1;
    CompactOp read;
    reader.Read(i, read);
    ASSERT_EQ(read, want[i]) << i;
  }
  for (uint32_t from : {0u, 1u, 31u, 33u, 4095u, 4097u, static_cast<uint32_t>(want.size())}) {
    if (from > want.size()) continue;
    uint32_t next = from;
    EXPECT_TRUE(store.ForEachFrom(from, [&](const CompactOp& op, uint32_t index) {
      EXPECT_EQ(index, next);
      EXPECT_EQ(op, want[index]) << index;
      next++;
      return true;
    }));
    EXPECT_EQ(next, want.size()) << from;
  }
  // The stretches an index of ids is built from hold every record once, under its own id.
  std::vector<int> seen(want.size(), 0);
  store.ForEachIdStretch(
      [&](uint32_t actor, uint64_t first, uint32_t index, uint32_t count, int32_t step) {
        for (uint32_t j = 0; j < count; j++) {
          int64_t at = int64_t{index} + int64_t{j} * step;
          ASSERT_TRUE(at >= 0 && at < static_cast<int64_t>(want.size()));
          seen[at]++;
          EXPECT_EQ(want[at].Id(), (OpId{first + j, actor})) << at;
        }
      });
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), static_cast<ptrdiff_t>(want.size()));
}

struct Pattern {
  std::string name;
  std::function<Records()> make;
  size_t max_runs;
};

Records Typed(uint32_t n, OpId first_after) {
  Records r;
  OpId after = first_after;
  for (uint32_t i = 0; i < n; i++) {
    r.push_back(Insert({1000 + i, 1}, after, 'a' + i % 26));
    after = r.back().Id();
  }
  return r;
}

TEST(CompactStore, PatternsReadBackAndMakeFewRuns) {
  constexpr uint32_t kLong = 3 * 4096 + 5;  // across the growing chunks and some full ones
  std::vector<Pattern> patterns = {
      {"typed from the start",
       [] {
         return Typed(kLong, {999, 1});
       },
       16},
      // After a jump of the cursor, the first record keys far away.
      {"typed after a jump",
       [] {
         return Typed(kLong, {7, 0});
       },
       17},
      {"backspaced",
       [] {
         Records r;
         for (uint32_t i = 0; i < kLong; i++) r.push_back(Delete({50000 + i, 1}, {40000 - i, 1}));
         return r;
       },
       16},
      // A loaded text in tree order: each insert, then the delete of the element before it.
      {"insert and delete alternating",
       [] {
         Records r;
         for (uint32_t i = 0; i < kLong / 2; i++) {
           r.push_back(Insert({100 + i, 2}, {99 + i, 2}));
           r.push_back(Delete({900000 - 3 * i, 2}, {99 + i, 2}));
         }
         return r;
       },
       16},
      // The same where another writer made the deletes, as a text edited in many sessions is.
      {"insert and another writer's delete alternating",
       [] {
         Records r;
         for (uint32_t i = 0; i < kLong / 2; i++) {
           r.push_back(Insert({100 + i, 2}, {99 + i, 2}));
           r.push_back(Delete({700 + i, 5}, {99 + i, 2}));
         }
         return r;
       },
       16},
      {"irregular",
       [] {
         Records r;
         uint32_t x = 12345;
         for (uint32_t i = 0; i < 5000; i++) {
           x = x * 1103515245 + 12345;
           r.push_back(i % 3 == 0 ? Delete({x >> 8, x % 5}, {x >> 12, 1})
                                  : Insert({x >> 4, x % 7}, {x >> 16, x % 3}, x % 200 + 1));
         }
         return r;
       },
       5000},
      // Steps that leave 32 bits, or that would reach past it, make no run that reads wrong.
      {"counters at the top",
       [] {
         Records r;
         for (uint32_t i = 0; i < 200; i++) {
           r.push_back(Insert({UINT32_MAX - i % 4, 1}, {i % 2 == 0 ? 1u : UINT32_MAX, 1}));
           r.push_back(Delete({i % 2 == 0 ? 1u : UINT32_MAX, 0}, {UINT32_MAX - 2 * i, 3}));
         }
         return r;
       },
       400},
      {"actors changing",
       [] {
         Records r;
         for (uint32_t i = 0; i < 300; i++) r.push_back(Insert({100 + i, i / 7}, {99 + i, i / 7}));
         return r;
       },
       300},
  };
  for (const Pattern& p : patterns) {
    SCOPED_TRACE(p.name);
    Records want = p.make();
    CompactStore store;
    for (uint32_t i = 0; i < want.size(); i++) ASSERT_EQ(store.Add(want[i]), i);
    ExpectReadsBack(store, want);
    EXPECT_LE(store.Runs(), p.max_runs);
    ExpectReadsBack(store.Copy(), want);
  }
}

// Deleting, promoting and renumbering records inside a run changes those records alone; a copy
// made before is left as it was.
TEST(CompactStore, ChangesInsideRunsTouchOneRecord) {
  Records want = Typed(5000, {999, 1});
  for (uint32_t i = 0; i < 2000; i++) want.push_back(Delete({6000 + i, 1}, {5999 - i, 1}));
  CompactStore store;
  for (const CompactOp& op : want) store.Add(op);
  size_t runs = store.Runs();
  Records before = want;
  CompactStore copy = store.Copy();

  for (uint32_t i : {0u, 17u, 4096u, 4999u}) {
    store.SetSucc(i, {7000 + i, 2});
    want[i].SetSucc({7000 + i, 2});
  }
  for (uint32_t i : {17u, 18u, 6000u}) {
    store.SetPromoted(i);
    want[i].SetPromoted();
  }
  EXPECT_EQ(store.Runs(), runs);
  ExpectReadsBack(store, want);
  ExpectReadsBack(copy, before);

  // Actors 1 and 2 trade places; every id, key and successor follows.
  auto swap = [](OpId id) {
    return OpId{id.counter, id.actor_idx == 1 ? 2u : id.actor_idx == 2 ? 1u : id.actor_idx};
  };
  for (uint32_t i = 0; i < want.size(); i++) {
    EXPECT_TRUE(store.FitsRenumbered(i, swap));
    CompactOp& w = want[i];
    CompactOp renumbered(swap(w.Id()), swap(w.KeyElem()), w.IsInsert(), w.HasPred(), w.Text());
    if (w.HasSucc()) renumbered.SetSucc(swap(w.Succ()));
    if (w.IsPromoted()) renumbered.SetPromoted();
    w = renumbered;
  }
  store.RenumberActors(swap);
  for (uint32_t i = 0; i < want.size(); i++) {
    // A promoted record is dead; only its ids are read again.
    if (want[i].IsPromoted()) {
      ASSERT_EQ(store.Id(i), want[i].Id()) << i;
    } else {
      ASSERT_EQ(store[i], want[i]) << i;
    }
  }
  EXPECT_FALSE(store.FitsRenumbered(0, [](OpId id) { return OpId{id.counter, 70000}; }));
}

// Records added after a renumbering read as added, though the run before them named their actor
// indexes for other actors: typing goes on in a text whose writers were renumbered by the
// arrival of a writer that sorts first.
TEST(CompactStore, AddsAfterRenumberingReadAsAdded) {
  auto swap = [](OpId id) {
    return OpId{id.counter, id.actor_idx == 1 ? 2u : id.actor_idx == 2 ? 1u : id.actor_idx};
  };
  for (bool alternating : {false, true}) {
    SCOPED_TRACE(alternating);
    Records want;
    for (uint32_t i = 0; i < 40; i++) {
      want.push_back(Insert({1000 + i, 1}, {999 + i, 1}));
      if (alternating) want.push_back(Delete({5000 + i, 1}, {999 + i, 1}));
    }
    CompactStore store;
    for (const CompactOp& op : want) store.Add(op);
    store.RenumberActors(swap);
    for (CompactOp& w : want)
      w = CompactOp(swap(w.Id()), swap(w.KeyElem()), w.IsInsert(), w.HasPred(), w.Text());
    // What the last run would have taken before the renumbering, now by the other actor.
    const uint32_t n = 40;
    for (const CompactOp& op :
         {Insert({1000 + n, 1}, {999 + n, 1}), Delete({5000 + n, 1}, {999 + n, 1}),
          Insert({1001 + n, 2}, {1000 + n, 1})}) {
      want.push_back(op);
      store.Add(op);
    }
    ExpectReadsBack(store, want);
  }
}

// A walk stops where its visitor says, and says so.
TEST(CompactStore, WalkStopsWhenAsked) {
  CompactStore store;
  for (const CompactOp& op : Typed(100, {999, 1})) store.Add(op);
  uint32_t seen = 0;
  EXPECT_FALSE(store.ForEachFrom(10, [&](const CompactOp&, uint32_t index) {
    seen++;
    return index < 40;
  }));
  EXPECT_EQ(seen, 31u);
  CompactStore empty;
  EXPECT_TRUE(empty.ForEachFrom(0, [](const CompactOp&, uint32_t) { return false; }));
}

}  // namespace
}  // namespace tavry::crdt::opset
