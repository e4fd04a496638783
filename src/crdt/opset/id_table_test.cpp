#include "crdt/opset/id_table.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace tavry::crdt::opset {
namespace {

using types::OpId;

struct IdCase {
  std::string name;
  std::vector<OpId> ids;
  // At most this many pages become arrays: the bound on memory for sparse counters.
  size_t max_dense_pages;
};

std::vector<IdCase> IdCases() {
  std::vector<IdCase> cases;
  std::vector<OpId> dense;
  for (uint64_t c = 1; c <= 5000; c++) dense.push_back({c, 0});
  cases.push_back({"dense", dense, 5});
  // One id a page, with the far counters a hostile document may claim.
  std::vector<OpId> sparse;
  for (uint64_t c = 1; c <= 3000; c++) sparse.push_back({c * 1'000'003, 0});
  sparse.push_back({UINT64_MAX, 0});
  sparse.push_back({UINT64_MAX - 1, 0});
  sparse.push_back({uint64_t{1} << 63, UINT32_MAX});
  cases.push_back({"sparse and far", sparse, 0});
  // Just under the density that makes an array, in every page.
  std::vector<OpId> thin;
  for (uint64_t c = 0; c < 20 * IdTable::kPageSize; c += 5) thin.push_back({c, 3});
  cases.push_back({"thin pages", thin, 0});
  // Many actors writing in turn, counters dense across them: each actor's pages are thin
  // for 300 actors and a page of the lone busy actor is dense.
  std::vector<OpId> actors;
  for (uint64_t c = 1; c <= 6000; c++) actors.push_back({c, static_cast<uint32_t>(c % 300)});
  for (uint64_t c = 1; c <= 2000; c++) actors.push_back({c, 1000});
  cases.push_back({"many actors", actors, 2});
  // Counters set out of order within pages.
  std::vector<OpId> shuffled = dense;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
  cases.push_back({"dense out of order", shuffled, 5});
  return cases;
}

TEST(IdTable, AnswersAsAMap) {
  for (const IdCase& c : IdCases()) {
    SCOPED_TRACE(c.name);
    IdTable table;
    std::map<OpId, uint32_t> want;
    uint32_t n = 0;
    for (OpId id : c.ids) {
      table.Set(id, n);
      want[id] = n++;
    }
    // Overwrite every third id, as moving elements to another leaf does.
    for (size_t i = 0; i < c.ids.size(); i += 3) {
      table.Set(c.ids[i], n);
      want[c.ids[i]] = n++;
    }
    // Erase every fifth, twice over, and an id never held; then set back every other erased.
    for (size_t i = 0; i < c.ids.size(); i += 5) {
      for (int twice = 0; twice < 2; twice++) table.Erase(c.ids[i]);
      want.erase(c.ids[i]);
    }
    if (!want.contains({7, 12345})) table.Erase({7, 12345});
    for (size_t i = 0; i < c.ids.size(); i += 10) {
      table.Set(c.ids[i], n);
      want[c.ids[i]] = n++;
    }
    EXPECT_EQ(table.Size(), want.size());
    EXPECT_LE(table.DensePages(), c.max_dense_pages);
    for (const auto& [id, value] : want) ASSERT_EQ(table.Get(id), value) << id.String();
    // Erased ids, neighbours of held ids, and ids of other actors, are not held.
    for (OpId id : c.ids) {
      if (!want.contains(id)) {
        ASSERT_EQ(table.Get(id), IdTable::kNone) << id.String();
      }
      for (OpId probe : {OpId{id.counter + 1, id.actor_idx}, OpId{id.counter, id.actor_idx + 1}}) {
        if (!want.contains(probe)) {
          ASSERT_EQ(table.Get(probe), IdTable::kNone) << probe.String();
        }
      }
    }
  }
}

TEST(IdTable, MovedFromTableHoldsNothing) {
  IdTable from;
  from.Set({5, 1}, 7);
  ASSERT_EQ(from.Get({5, 1}), 7u);  // the page is cached
  IdTable to = std::move(from);
  EXPECT_EQ(to.Get({5, 1}), 7u);
  EXPECT_EQ(from.Get({5, 1}), IdTable::kNone);  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(from.Size(), 0u);
  from.Set({6, 1}, 8);
  EXPECT_EQ(to.Get({6, 1}), IdTable::kNone);
  to.Clear();
  EXPECT_EQ(to.Get({5, 1}), IdTable::kNone);
}

}  // namespace
}  // namespace tavry::crdt::opset
