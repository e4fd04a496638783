// The rows of a document's change columns as a loaded document keeps them. A long history has
// a change for every two or three ops, so a row is held in 24 bytes: a change with no message,
// a single dependency and a sequence number and max op below 2^32, as nearly every change is, is
// kept whole in that; any other keeps the rest in a side table.
//
//   ChangeRows rows;
//   rows.Add({.actor_idx = 0, .seq = 1, .max_op = 3, .message = "note"});
//   for (const ChangeRow& row : rows) { ... row.deps ... }
#ifndef TAVRY_CRDT_COLUMNAR_CHANGE_ROWS_H_
#define TAVRY_CRDT_COLUMNAR_CHANGE_ROWS_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavry::crdt::columnar {

// One row: a change of the history without its hash, its dependencies given as rows. The views
// stay valid until a row is added to the rows it came from.
struct ChangeRow {
  uint32_t actor_idx = 0;
  uint64_t seq = 0;
  uint64_t max_op = 0;
  int64_t time = 0;
  std::string_view message{};
  std::span<const uint32_t> deps{};
};

class ChangeRows {
 public:
  class Iterator {
   public:
    Iterator(const ChangeRows* rows, size_t at) : rows_(rows), at_(at) {}
    ChangeRow operator*() const { return (*rows_)[at_]; }
    Iterator& operator++() {
      at_++;
      return *this;
    }
    bool operator==(const Iterator& o) const { return at_ == o.at_; }

   private:
    const ChangeRows* rows_;
    size_t at_;
  };

  // Makes room for `rows` rows, which the caller has counted and spent from its budget.
  void Reserve(size_t rows) { rows_.reserve(rows); }
  // Appends a row. REQUIRES: fewer than 2^32 rows and dependencies in all.
  void Add(const ChangeRow& row);
  // Gives back room reserved past the rows held.
  void ShrinkToFit();

  size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }
  // REQUIRES: i < size().
  ChangeRow operator[](size_t i) const;
  // The row's actor and sequence number alone, for lookups that touch every row.
  uint32_t ActorOf(size_t i) const { return rows_[i].actor_idx; }
  uint64_t SeqOf(size_t i) const {
    const Stored& s = rows_[i];
    return s.seq != kWide ? s.seq : wide_[s.dep].seq;
  }
  void SetActor(size_t i, uint32_t actor_idx) { rows_[i].actor_idx = actor_idx; }
  Iterator begin() const { return Iterator(this, 0); }
  Iterator end() const { return Iterator(this, rows_.size()); }

 private:
  // A row whose `seq` is kWide has its sequence number, max op, message and dependencies in
  // wide_[dep]; a real sequence number 0 is kept there too.
  static constexpr uint32_t kWide = 0;
  struct Stored {
    int64_t time;
    uint32_t seq;
    uint32_t max_op;
    uint32_t actor_idx;
    uint32_t dep;  // the one dependency, else the place in wide_
  };
  static_assert(sizeof(Stored) == 24);
  struct Wide {
    uint64_t seq;
    uint64_t max_op;
    uint32_t message;  // 0 for none, else one past its place in messages_
    uint32_t deps_count;
    uint32_t deps;  // where they begin in deps_
  };

  std::vector<Stored> rows_;
  std::vector<Wide> wide_;
  std::vector<std::string> messages_;
  std::vector<uint32_t> deps_;  // of the wide rows
};

}  // namespace tavry::crdt::columnar

#endif  // TAVRY_CRDT_COLUMNAR_CHANGE_ROWS_H_
