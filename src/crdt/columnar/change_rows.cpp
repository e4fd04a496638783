/*
 * Packs changes into fixed-size records and unpacks them again on read. Add chooses for each row
 * whether its record holds everything or whether dep becomes an index into wide_, which a seq of
 * kWide marks; operator[] follows the same mark back.
 */
#include "crdt/columnar/change_rows.h"

namespace tavry::crdt::columnar {

void ChangeRows::Add(const ChangeRow& row) {
  Stored s{.time = row.time,
           .seq = static_cast<uint32_t>(row.seq),
           .max_op = static_cast<uint32_t>(row.max_op),
           .actor_idx = row.actor_idx,
           .dep = 0};
  // Tests the 64-bit values in row, since s already holds them cut to 32 bits: a seq of 2^32 + 1
  // would look like 1 there.
  if (row.seq != kWide && row.seq <= UINT32_MAX && row.max_op <= UINT32_MAX &&
      row.message.empty() && row.deps.size() == 1) {
    s.dep = row.deps[0];
  } else {
    Wide w{.seq = row.seq,
           .max_op = row.max_op,
           .message = 0,
           .deps_count = static_cast<uint32_t>(row.deps.size()),
           .deps = static_cast<uint32_t>(deps_.size())};
    if (!row.message.empty()) {
      // Changes in a row often carry the same message: it is kept once.
      if (messages_.empty() || messages_.back() != row.message) {
        messages_.emplace_back(row.message);
      }
      w.message = static_cast<uint32_t>(messages_.size());
    }
    deps_.insert(deps_.end(), row.deps.begin(), row.deps.end());
    s.seq = kWide;
    s.dep = static_cast<uint32_t>(wide_.size());
    wide_.push_back(w);
  }
  rows_.push_back(s);
}

// May move the vectors, so views taken from earlier reads must not be used afterwards.
void ChangeRows::ShrinkToFit() {
  rows_.shrink_to_fit();
  wide_.shrink_to_fit();
  messages_.shrink_to_fit();
  deps_.shrink_to_fit();
}

ChangeRow ChangeRows::operator[](size_t i) const {
  const Stored& s = rows_[i];
  ChangeRow row{.actor_idx = s.actor_idx, .seq = s.seq, .max_op = s.max_op, .time = s.time};
  if (s.seq != kWide) {
    // Points into rows_ itself, which works because s is a reference; a local copy would leave the
    // span dangling.
    row.deps = std::span<const uint32_t>(&s.dep, 1);
    return row;
  }
  const Wide& w = wide_[s.dep];
  row.seq = w.seq;
  row.max_op = w.max_op;
  if (w.message != 0) row.message = messages_[w.message - 1];
  row.deps = std::span<const uint32_t>(deps_.data() + w.deps, w.deps_count);
  return row;
}

}  // namespace tavry::crdt::columnar
