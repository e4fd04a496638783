// A task carried from an earlier note into another (JSON keys "rel", "ordinal", "text", "block").
#ifndef TAVRY_RECONCILE_ENGINE_TASK_EDITS_H_
#define TAVRY_RECONCILE_ENGINE_TASK_EDITS_H_

#include <cstdint>
#include <string>

#include "base/result.h"

namespace tavry::reconcile {

// A count of items done, with the error that stopped the rest.
struct Counted {
  int count = 0;
  base::Result<void> error;
};

struct CarryRef {
  std::string rel;  // the source note's vault path
  int64_t ordinal = 0;
  std::string text;
  std::string block;  // the task's line with its sub-lines, dedented
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_ENGINE_TASK_EDITS_H_
