// Drives columns of every table beside a plain vector of optional items through random edits and
// compares every read.
#include <gtest/gtest.h>

#include <random>

#include "crdt/colstore/column_data.h"

namespace tavry::crdt::colstore {
namespace {

// Random values for one item type. There is no general body, so an item type without its own
// specialization does not compile.
template <typename T>
struct Gen;
template <>
struct Gen<uint64_t> {
  // Three draws in four fall in 0 to 4, so equal neighbours and runs are common; the rest span the
  // full 64 bits.
  static uint64_t Make(std::mt19937_64& r) { return r() % 4 == 0 ? r() : r() % 5; }
};
template <>
struct Gen<int64_t> {
  static int64_t Make(std::mt19937_64& r) {
    return r() % 4 == 0 ? static_cast<int64_t>(r()) : static_cast<int64_t>(r() % 7) - 3;
  }
};
template <>
struct Gen<bool> {
  static bool Make(std::mt19937_64& r) { return r() % 3 == 0; }
};
template <>
struct Gen<std::string> {
  static std::string Make(std::mt19937_64& r) { return std::string(r() % 3, 'a' + r() % 3); }
};

// Applies random edits to the column and to want_, a plain vector that should read the same, then
// compares the two. The seed fixes the sequence, so a failure can be repeated.
template <typename T>
class Model {
 public:
  Model(CursorOps<T> ops, uint64_t seed) : col_(ops), ops_(ops), rng_(seed) {}

  std::optional<T> item(bool nulls) {
    // The boolean column has no nulls, so its items are drawn without them.
    if (nulls && rng_() % 4 == 0 && !std::is_same_v<T, bool>) return std::nullopt;
    return Gen<T>::Make(rng_);
  }

  // Sums item by item, slow but independent of slabs, runs and the tree. Nulls add nothing.
  Acc aggBefore(int64_t i) const {
    Acc a;
    for (int64_t k = 0; k < i; k++) {
      if (want_[k]) a.AddAssignAgg(ops_.packer.ItemAgg(*want_[k]));
    }
    return a;
  }

  void step() {
    int64_t len = static_cast<int64_t>(want_.size());
    // len itself is a possible position, so appending is covered. About a third of the deletions
    // ask for up to 199 items, enough to cross several 64-item slabs or pass the column's end; the
    // others ask for 0 to 2.
    int64_t at = static_cast<int64_t>(rng_() % (len + 1));
    int64_t del =
        rng_() % 3 == 0 ? static_cast<int64_t>(rng_() % 200) : static_cast<int64_t>(rng_() % 3);
    int64_t n =
        rng_() % 4 == 0 ? static_cast<int64_t>(rng_() % 150) : static_cast<int64_t>(rng_() % 3);
    bool with_nulls = rng_() % 3 == 0;
    std::vector<std::optional<T>> vals;
    for (int64_t k = 0; k < n; k++) vals.push_back(item(with_nulls));
    int op = static_cast<int>(rng_() % 10);
    if (op == 0) {
      col_.PushNull();
      want_.push_back(std::is_same_v<T, bool> ? std::optional<T>(T{}) : std::nullopt);
      return;
    }
    if (op == 1 && !vals.empty() && vals[0]) {
      col_.Push(*vals[0]);
      want_.push_back(vals[0]);
      return;
    }
    col_.SpliceNullable(at, del, vals);
    // A deletion past the end is cut as the column cuts it: with len 10, at 8 and del 5, two items
    // go.
    int64_t end = std::min(len, at + del);
    want_.erase(want_.begin() + at, want_.begin() + end);
    for (auto& v : vals) {
      if constexpr (std::is_same_v<T, bool>) v = v.value_or(false);
    }
    want_.insert(want_.begin() + at, vals.begin(), vals.end());
  }

  // Lengths are compared first, since the later checks index want_ with positions below len.
  void check() {
    int64_t len = static_cast<int64_t>(want_.size());
    ASSERT_EQ(col_.Len(), len);
    ASSERT_EQ(col_.Slabs().CheckInvariants(), "");
    ASSERT_EQ(col_.Slabs().Weight()->pos, len);
    ASSERT_EQ(col_.ToSlice(), want_);
    for (int k = 0; k < 20 && len > 0; k++) {
      int64_t i = static_cast<int64_t>(rng_() % len);
      Fetched<T> got = col_.Get(i);
      ASSERT_TRUE(got.ok);
      ASSERT_EQ(got.item, want_[i]) << i;
      // Delta columns are left out here, as their slabs sum differences, which aggBefore does not
      // model; the comparison with the iterator below still covers them.
      if constexpr (!std::is_same_v<T, int64_t>) {
        ASSERT_EQ(col_.GetAcc(i), aggBefore(i)) << i;
      }
      // GetAcc sums inside the slab on its own; it must agree with the iterator, delta included.
      ASSERT_EQ(col_.IterRange(i, i + 1).CalculateAcc(), col_.GetAcc(i)) << i;
      int64_t j = i + static_cast<int64_t>(rng_() % 40);
      auto it = col_.IterRange(i, j);
      for (int64_t p = i; p < std::min(j, len); p++) {
        Fetched<T> f = it.Next();
        ASSERT_TRUE(f.ok);
        ASSERT_EQ(f.item, want_[p]);
      }
      ASSERT_FALSE(it.Next().ok);
      // Runs, and the running sum after each, read across slab ends as the items do.
      if (k % 4 != 0) continue;
      auto runs = col_.IterRange(i, i + 150);
      Acc acc = runs.CalculateAcc();
      int64_t p = i;
      while (std::optional<Run<T>> r = runs.NextRun()) {
        for (int64_t k = 0; k < r->count; k++, p++) {
          ASSERT_EQ(r->value, want_[p]) << p;
          if (want_[p]) acc.AddAssignAgg(ops_.packer.ItemAgg(*want_[p]));
        }
        // Delta slabs sum their differences (see delta_cursor.h).
        if constexpr (!std::is_same_v<T, int64_t>) {
          ASSERT_EQ(runs.CalculateAcc(), acc) << p;
        }
      }
      // The runs together cover the range exactly, with no gap and nothing beyond it.
      ASSERT_EQ(p, std::min(len, i + 150));
    }
    if constexpr (!std::is_same_v<T, int64_t>) {
      ASSERT_EQ(col_.GetAcc(len), aggBefore(len));
    }
    // Saved and loaded again, the column reads the same and saves to the same bytes.
    Bytes saved = col_.Save();
    auto back = LoadColumnDataUnlessEmpty<T>(saved, len, ops_);
    ASSERT_TRUE(back.ok()) << back.error().Text();
    ASSERT_TRUE(back->Equal(col_));
    // Loading gathers each slab's bounds as it reads; they are those of the slab's own items.
    for (const Slab& s : back->Slabs().ToSlice()) {
      // ComputeMinMax works on a copy, so the bounds that loading set on s stay for comparison.
      std::vector<Slab> alone{s};
      ops_.ComputeMinMax(alone);
      ASSERT_EQ(alone[0].Min(), s.Min());
      ASSERT_EQ(alone[0].Max(), s.Max());
    }
    ASSERT_EQ(back->Save(), saved);
  }

  ColumnData<T> col_;
  CursorOps<T> ops_;
  std::mt19937_64 rng_;
  std::vector<std::optional<T>> want_;
};

// Runs 3 seeds of 120 steps with a check after each step, so a failure names the first edit after
// which the two differ. A failed ASSERT inside check returns from check alone;
// ASSERT_NO_FATAL_FAILURE is what ends the run.
template <typename T>
void RunModel(CursorOps<T> ops) {
  for (uint64_t seed = 1; seed <= 3; seed++) {
    Model<T> m(ops, seed);
    for (int i = 0; i < 120; i++) {
      m.step();
      ASSERT_NO_FATAL_FAILURE(m.check()) << "seed " << seed << " step " << i;
    }
  }
}

TEST(ColumnModel, UInt) { RunModel(UIntCursorOps()); }
TEST(ColumnModel, ValueMeta) { RunModel(ValueMetaCursorOps()); }
TEST(ColumnModel, Delta) { RunModel(DeltaCursorOps()); }
TEST(ColumnModel, Bool) { RunModel(BoolCursorOps()); }
TEST(ColumnModel, Str) { RunModel(StrCursorOps()); }

// One value of many bytes counts as many items here, so a plain byte string is the model.
// Deletions ask for about 1500 bytes on average and insertions bring about 1000, so the column
// tends to shrink back, and edits that reach its end are frequent.
TEST(ColumnModel, RawBytes) {
  std::mt19937_64 rng(7);
  ColumnData<Bytes> col(RawCursorOps());
  Bytes want;
  for (int i = 0; i < 300; i++) {
    int64_t len = static_cast<int64_t>(want.size());
    int64_t at = static_cast<int64_t>(rng() % (len + 1));
    int64_t del = static_cast<int64_t>(rng() % 3000);
    Bytes v(rng() % 2000, static_cast<uint8_t>(rng()));
    col.Splice(at, del, {v});
    want.erase(want.begin() + at, want.begin() + std::min(len, at + del));
    want.insert(want.begin() + at, v.begin(), v.end());
    ASSERT_EQ(col.Len(), static_cast<int64_t>(want.size()));
    ASSERT_EQ(col.Save(), want);
    ASSERT_EQ(col.Slabs().CheckInvariants(), "");
    if (!want.empty()) {
      int64_t k = static_cast<int64_t>(rng() % want.size());
      ASSERT_EQ(col.Get(k).item, Bytes{want[k]});
    }
  }
}

}  // namespace
}  // namespace tavry::crdt::colstore
