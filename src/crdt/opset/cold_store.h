// Internal to the op set: where an object keeps its plain map ops once loaded or committed. A
// whiteboard sets the props of its shapes again and again, and every value set before the last
// is still an op: as a full Op each costs over a hundred bytes, though nothing reads it but a
// save, a read at a past clock or a lookup by id. The current values are as many as the shapes'
// props, and a read wants only their ids and values. A record holds such an op in 32 bytes
// (longer strings and the keys beside it, once each) and converts back to exactly the Op it
// came from. Each object with such ops has a store of its own.
//
//   ColdStore store;
//   if (store.Append(op, /*after_last=*/false)) ...;   // op is now record 0
//   Op again = store.ToOp(0, op.obj);                  // equal to `op`
#ifndef TAVRY_CRDT_OPSET_COLD_STORE_H_
#define TAVRY_CRDT_OPSET_COLD_STORE_H_

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crdt/opset/op.h"

namespace tavry::crdt::opset {

// The first number in [first, last) for which `below` is false; it holds for those before only.
// Searches the records of a store, which lie in tree order.
template <typename Below>
uint32_t PartitionPoint(uint32_t first, uint32_t last, Below below) {
  while (first < last) {
    const uint32_t mid = first + (last - first) / 2;
    if (below(mid)) {
      first = mid + 1;
    } else {
      last = mid;
    }
  }
  return first;
}

// Records in the order appended; an index names the same record for the life of the store.
class ColdStore {
 public:
  // Whether a record can hold `op`: a Set, Delete or make op (its value null) at a map key with
  // at most one successor and one predecessor, no mark data, no carried element id, every id within
  // 32-bit counters and 16-bit actor indexes, and a value of null, bool, int, uint, float64,
  // timestamp, string or bytes. Counters are never held: a counter's total is worked out from the
  // ops at its key.
  static bool Holds(const Op& op);

  // Appends `op` as a new record when Holds(op) and, with `after_last`, its key and id come
  // after the last record's in tree order; returns false, storing nothing, otherwise or when the
  // store's strings would pass 4 GiB.
  //
  // REQUIRES of a store read by key (KeyIndex, FindKey): its records were appended in tree
  // order.
  bool Append(const Op& op, bool after_last);
  // The first record that does not come before `op` in tree order, or Size(). REQUIRES: the
  // records lie in tree order.
  uint32_t InsertionPoint(const Op& op) const;
  // Merges `ops`, which are in tree order, into the records from `from` on, leaving those before
  // where they are; the dead ones among those merged are dropped. Returns false, changing
  // nothing, when an op is not one Holds takes, comes before record `from - 1`, or the strings
  // would pass 4 GiB. REQUIRES: the records lie in tree order and no op has a record's key and
  // id.
  bool MergeFrom(uint32_t from, std::span<Op* const> ops);
  uint32_t Size() const { return static_cast<uint32_t>(records_.size()); }

  // REQUIRES for every read: i < Size().
  OpId Id(uint32_t i) const { return {records_[i].id_counter, records_[i].id_actor}; }
  std::string_view Key(uint32_t i) const { return KeyAt(records_[i].key); }
  // The record's one successor, if it has one.
  std::optional<OpId> Succ(uint32_t i) const {
    const Record& r = records_[i];
    if ((r.flags & kHasSucc) == 0) return std::nullopt;
    return OpId{r.succ_counter, r.succ_actor};
  }
  bool IsDelete(uint32_t i) const { return (records_[i].flags & kDelete) != 0; }
  Action ActionAt(uint32_t i) const { return ActionOf(records_[i]); }
  // A Set without successor: a current value of its key.
  bool IsVisible(uint32_t i) const { return (records_[i].flags & (kDelete | kHasSucc)) == 0; }
  // Made a full op; the record is dead.
  bool IsDead(uint32_t i) const { return (records_[i].flags & kDead) != 0; }
  void SetDead(uint32_t i) { records_[i].flags |= kDead; }
  // Records `succ` as the one successor of record `i`; false, changing nothing, when the record
  // has one already or cannot hold the id.
  bool SetSucc(uint32_t i, OpId succ) {
    Record& r = records_[i];
    if ((r.flags & kHasSucc) != 0 || !Fits(succ)) return false;
    r.succ_counter = static_cast<uint32_t>(succ.counter);
    r.succ_actor = static_cast<uint16_t>(succ.actor_idx);
    r.flags |= kHasSucc;
    return true;
  }
  // Takes back the successor SetSucc recorded.
  void ClearSucc(uint32_t i) {
    records_[i].flags &= static_cast<uint8_t>(~kHasSucc);
    records_[i].succ_counter = 0;
    records_[i].succ_actor = 0;
  }
  // A number for record `i`'s key: records of one key that lie together share it.
  uint32_t KeyIndex(uint32_t i) const { return records_[i].key; }
  // The first record whose key is not below `key`, or Size().
  uint32_t FindKey(std::string_view key) const;
  // Makes `out` the op record `i` holds, in object `obj`, keeping the storage of its lists and
  // strings; with `key_held`, `out` holds the record's map key already.
  void Assign(uint32_t i, ObjId obj, Op& out, bool key_held = false) const;
  Op ToOp(uint32_t i, ObjId obj) const;
  // What record `i` gives its key, as Op::ToValue: an object for a make op.
  types::Value ToValue(uint32_t i) const {
    const Record& r = records_[i];
    if ((r.flags & kMake) != 0) {
      return types::Value::Object(MadeTypeOf(ActionOf(r)));
    }
    ScalarValue out;
    GetValue(r, out);
    return types::Value::Scalar(std::move(out));
  }

  // Whether record `i`'s ids, given the actor index `renumber` gives them, still fit a record.
  template <typename Renumber>
  bool FitsRenumbered(uint32_t i, Renumber renumber) const {
    const Record& r = records_[i];
    return Fits(renumber(Id(i))) &&
           ((r.flags & kHasSucc) == 0 || Fits(renumber(OpId{r.succ_counter, r.succ_actor}))) &&
           ((r.flags & kHasPred) == 0 || Fits(renumber(OpId{r.pred_counter, r.pred_actor})));
  }
  // Gives every record's ids the actor index `renumber` gives them; an id that would not fit
  // keeps its own (a live record holding one must be made full first).
  template <typename Renumber>
  void RenumberActors(Renumber renumber) {
    for (Record& r : records_) {
      Renumbered(renumber, r.id_counter, r.id_actor);
      Renumbered(renumber, r.succ_counter, r.succ_actor);
      Renumbered(renumber, r.pred_counter, r.pred_actor);
    }
  }
  // Drops every record, keeping the room they took.
  void Clear() {
    records_.clear();
    bytes_.clear();
  }
  // Gives back the room kept for records and strings to come.
  void ShrinkToFit();

 private:
  // 32 bytes. A string or bytes value of up to 8 bytes lies in `payload`, its length in the high
  // half of `type`; a longer one lies in `bytes_`, `payload` holding its offset and length.
  struct Record {
    uint32_t id_counter;
    uint32_t succ_counter;
    uint32_t pred_counter;
    uint32_t key;  // where the key lies in `bytes_`
    std::array<uint8_t, 8> payload;
    uint16_t id_actor;
    uint16_t succ_actor;
    uint16_t pred_actor;
    uint8_t type;
    uint8_t flags;
  };
  static_assert(sizeof(Record) == 32);
  // With kMake, payload[0] holds the make action.
  static constexpr uint8_t kDelete = 1, kHasSucc = 2, kHasPred = 4, kPooled = 8, kDead = 16,
                           kMake = 32;
  static constexpr size_t kInline = 8;

  static Action ActionOf(const Record& r) {
    if ((r.flags & kMake) != 0) return static_cast<Action>(r.payload[0]);
    return (r.flags & kDelete) != 0 ? Action::kDelete : Action::kSet;
  }
  static bool Fits(OpId id) { return id.counter <= UINT32_MAX && id.actor_idx <= UINT16_MAX; }
  template <typename Renumber>
  static void Renumbered(Renumber renumber, uint32_t counter, uint16_t& actor) {
    OpId to = renumber(OpId{counter, actor});
    if (to.actor_idx <= UINT16_MAX) actor = static_cast<uint16_t>(to.actor_idx);
  }
  // A key of up to this many bytes has its length in one byte before it; a longer one has this
  // byte and then four bytes of length, low first.
  static constexpr uint8_t kLongKey = 0xFF;
  // Where the key lies, appended unless it is the last record's; false when the strings would
  // pass 4 GiB.
  bool PutKey(std::string_view key, uint32_t& at);
  // Appends the record of `op`, which Holds, its key lying at `key_at`; false, appending nothing,
  // when the strings would pass 4 GiB.
  bool PutRecord(const Op& op, uint32_t key_at);
  // Whether a record of `key` and `id` comes after the last one in tree order.
  bool FollowsLast(std::string_view key, OpId id) const;
  std::string_view KeyAt(uint32_t at) const;
  // Fills the record's `type`, `payload` and kPooled; false when the strings would pass 4 GiB.
  bool PutValue(const ScalarValue& v, Record& r);
  void GetValue(const Record& r, ScalarValue& out) const;

  std::vector<Record> records_;
  // The keys, each after its length, and the longer values.
  std::string bytes_;
};

}  // namespace tavry::crdt::opset

#endif  // TAVRY_CRDT_OPSET_COLD_STORE_H_
