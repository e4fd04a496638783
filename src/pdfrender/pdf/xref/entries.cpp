/*
 * Stores entries in a vector indexed by number and moves outlying numbers to a hash map. Each key
 * in the map is at or above the vector's size, so Get needs to look in one place, and Set restores
 * this whenever the vector grows.
 */
#include "pdfrender/pdf/xref/entries.h"

#include <algorithm>

namespace tavry::pdfrender::xref {
namespace {

// How far the dense part may reach once `defined` entries are set.
size_t DenseLimit(size_t defined) { return 2 * defined + 4096; }

}  // namespace

Entry EntryTable::Get(uint32_t n) const {
  if (n < dense_.size()) return dense_[n];
  auto it = sparse_.find(n);
  return it == sparse_.end() ? Entry{} : it->second;
}

void EntryTable::Set(uint32_t n, Entry e) {
  if (n >= kMaxEntries) return;
  e.known = true;
  if (n >= dense_.size()) {
    const size_t dense_limit = DenseLimit(defined_ + 1);
    // In an empty table the limit is 2 * 1 + 4096 = 4098, so 4097 is stored densely and 5000 goes
    // to the map.
    if (n >= dense_limit) {
      if (sparse_.try_emplace(n, e).second) {
        defined_++;
        len_ = std::max(len_, n + 1);
      }
      return;
    }
    const size_t size = std::min(dense_limit, std::max<size_t>(n + 1, 2 * dense_.size()));
    dense_.resize(size);
    // Entries now within the vector move over before the check below, so an earlier definition of
    // n still wins. They were counted in defined_ already.
    for (auto it = sparse_.begin(); it != sparse_.end();) {
      if (it->first < size) {
        dense_[it->first] = it->second;
        sparse_.erase(it++);
      } else {
        ++it;
      }
    }
  }
  if (dense_[n].known) return;
  dense_[n] = e;
  defined_++;
  len_ = std::max(len_, n + 1);
}

void EntryTable::Reserve(uint32_t first, uint32_t count) {
  const size_t end = size_t{first} + count;
  if (end <= DenseLimit(defined_ + count)) dense_.reserve(std::min<size_t>(end, kMaxEntries));
}

std::vector<uint32_t> EntryTable::Numbers() const {
  std::vector<uint32_t> out;
  for (uint32_t n = 0; n < dense_.size(); n++) {
    if (dense_[n].known) out.push_back(n);
  }
  const size_t dense_end = out.size();
  for (const auto& [n, e] : sparse_) out.push_back(n);
  // Sorting the tail is enough, as the map's numbers all follow the dense ones.
  std::sort(out.begin() + static_cast<std::ptrdiff_t>(dense_end), out.end());
  return out;
}

void EntryTable::Clear() {
  dense_.clear();
  sparse_.clear();
  defined_ = 0;
  len_ = 0;
}

}  // namespace tavry::pdfrender::xref
