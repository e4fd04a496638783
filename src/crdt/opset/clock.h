// A point of history as the op set reads it: the highest op counter per actor index that the
// point includes.
//
//   Clock clock({5, 0, 9});
//   clock.Covers(OpId{4, 0});   // true
//   clock.Covers(OpId{1, 3});   // false: actor 3 lies beyond the list
#ifndef TAVRY_CRDT_OPSET_CLOCK_H_
#define TAVRY_CRDT_OPSET_CLOCK_H_

#include <cstdint>
#include <vector>

#include "crdt/types/ids.h"

namespace tavry::crdt::opset {

class Clock {
 public:
  Clock() = default;
  explicit Clock(std::vector<uint64_t> max_counter) : max_counter_(std::move(max_counter)) {}

  // The id's actor lies within the list and its entry is at least the id's counter.
  bool Covers(const types::OpId& id) const {
    return id.actor_idx < max_counter_.size() && max_counter_[id.actor_idx] >= id.counter;
  }
  bool IsEmpty() const { return max_counter_.empty(); }
  const std::vector<uint64_t>& MaxCounters() const { return max_counter_; }

  friend bool operator==(const Clock&, const Clock&) = default;

 private:
  std::vector<uint64_t> max_counter_;
};

}  // namespace tavry::crdt::opset

#endif  // TAVRY_CRDT_OPSET_CLOCK_H_
