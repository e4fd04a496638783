// Tests of column readers: good columns damaged one column at a time, in the ways a torn or
// tampered file damages them.
#ifndef TAVRY_CRDT_COLUMNAR_DAMAGED_COLUMNS_TEST_UTIL_H_
#define TAVRY_CRDT_COLUMNAR_DAMAGED_COLUMNS_TEST_UTIL_H_

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "crdt/columnar/raw_columns.h"

namespace tavry::crdt::columnar {

// Calls `visit` with `good` in which one column is damaged, for every column and every damage,
// and with a name for the case.
inline void ForEachDamaged(
    const std::vector<RawColumn>& good,
    const std::function<void(const RawColumns&, const std::string&)>& visit) {
  using Damage = std::function<Bytes(Bytes)>;
  const std::pair<const char*, Damage> damages[] = {
      {"as is", [](Bytes b) { return b; }},
      {"last byte dropped",
       [](Bytes b) {
         b.pop_back();
         return b;
       }},
      {"half dropped",
       [](Bytes b) {
         b.resize(b.size() / 2);
         return b;
       }},
      {"one item added",
       [](Bytes b) {
         b.insert(b.end(), {0x7F, 0x01});
         return b;
       }},
      {"two items added",
       [](Bytes b) {
         b.insert(b.end(), {0x02, 0x01});
         return b;
       }},
      {"nine items added",
       [](Bytes b) {
         b.insert(b.end(), {0x09, 0x02});
         return b;
       }},
      {"an empty run added",
       [](Bytes b) {
         b.insert(b.end(), {0x00, 0x00});
         return b;
       }},
      {"a cut header added",
       [](Bytes b) {
         b.push_back(0x80);
         return b;
       }},
      {"one null item",
       [](Bytes) {
         return Bytes{0x00, 0x01};
       }},
      {"seventeen null items",
       [](Bytes) {
         return Bytes{0x00, 0x11};
       }},
      {"emptied", [](Bytes) { return Bytes{}; }},
  };
  for (const RawColumn& target : good) {
    for (const auto& [what, damage] : damages) {
      RawColumns cols;
      for (const RawColumn& c : good) {
        cols.push_back(c.spec != target.spec
                           ? c
                           : RawColumn::Owned(c.spec, damage(Bytes(c.data.begin(), c.data.end()))));
      }
      visit(cols, target.spec.String() + ", " + what);
    }
  }
}

}  // namespace tavry::crdt::columnar

#endif  // TAVRY_CRDT_COLUMNAR_DAMAGED_COLUMNS_TEST_UTIL_H_
