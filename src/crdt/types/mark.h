// Mark: one named value laid over a range of a text, as reads of marks give it.
#ifndef TAVRY_CRDT_TYPES_MARK_H_
#define TAVRY_CRDT_TYPES_MARK_H_

#include <cstdint>
#include <string>

#include "crdt/types/value.h"

namespace tavry::crdt::types {

// Start is the first marked element's index, End the index after the last, counting the
// text's visible elements.
struct Mark {
  uint64_t start = 0;
  uint64_t end = 0;
  std::string name{};
  ScalarValue value{};
};

}  // namespace tavry::crdt::types

#endif  // TAVRY_CRDT_TYPES_MARK_H_
