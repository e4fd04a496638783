#include "crdt/columnar/change_rows.h"

namespace tavry::crdt::columnar {

void ChangeRows::Add(const ChangeRow& row) {
  Stored s{.time = row.time,
           .seq = row.seq,
           .max_op = row.max_op,
           .actor_idx = row.actor_idx,
           .message = 0,
           .deps_count = static_cast<uint32_t>(row.deps.size()),
           .deps = 0};
  if (!row.message.empty()) {
    // Changes in a row often carry the same message: it is kept once.
    if (messages_.empty() || messages_.back() != row.message) messages_.emplace_back(row.message);
    s.message = static_cast<uint32_t>(messages_.size());
  }
  if (row.deps.size() == 1) {
    s.deps = row.deps[0];
  } else {
    s.deps = static_cast<uint32_t>(deps_.size());
    deps_.insert(deps_.end(), row.deps.begin(), row.deps.end());
  }
  rows_.push_back(s);
}

void ChangeRows::ShrinkToFit() {
  rows_.shrink_to_fit();
  messages_.shrink_to_fit();
  deps_.shrink_to_fit();
}

ChangeRow ChangeRows::operator[](size_t i) const {
  const Stored& s = rows_[i];
  ChangeRow row{.actor_idx = s.actor_idx, .seq = s.seq, .max_op = s.max_op, .time = s.time};
  if (s.message != 0) row.message = messages_[s.message - 1];
  row.deps = s.deps_count == 1 ? std::span<const uint32_t>(&s.deps, 1)
                               : std::span<const uint32_t>(deps_.data() + s.deps, s.deps_count);
  return row;
}

}  // namespace tavry::crdt::columnar
