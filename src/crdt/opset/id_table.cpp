#include "crdt/opset/id_table.h"

#include <algorithm>

namespace tavry::crdt::opset {
namespace {

constexpr uint64_t Pack(uint32_t offset, uint32_t value) {
  return (uint64_t{offset} << 32) | value;
}
constexpr uint32_t OffsetOf(uint64_t packed) { return static_cast<uint32_t>(packed >> 32); }
constexpr uint32_t ValueOf(uint64_t packed) { return static_cast<uint32_t>(packed); }

}  // namespace

IdTable::Page* IdTable::FindPage(PageKey key) const {
  if (cached_ != nullptr && cached_key_ == key) return cached_;
  auto it = pages_.find(key);
  if (it == pages_.end()) return nullptr;
  cached_key_ = key;
  // The table owns the pages; const only guards the table's shape.
  cached_ = const_cast<Page*>(&it->second);
  return cached_;
}

void IdTable::Set(types::OpId id, uint32_t value) {
  PageKey key = KeyOf(id);
  Page* page = FindPage(key);
  if (page == nullptr) {
    page = &pages_.try_emplace(key).first->second;
    cached_key_ = key;
    cached_ = page;
  }
  auto offset = static_cast<uint32_t>(id.counter & (kPageSize - 1));
  if (!SetIn(*page, offset, value)) return;
  size_++;
  if (page->dense == nullptr && page->sparse.size() >= kDenseAt) {
    MakeDense(*page);
    dense_pages_++;
  }
}

bool IdTable::SetIn(Page& page, uint32_t offset, uint32_t value) {
  if (page.dense != nullptr) {
    bool added = page.dense[offset] == kNone;
    page.dense[offset] = value;
    return added;
  }
  auto& sparse = page.sparse;
  // Counters mostly arrive in order, so the common place is the end.
  auto at = sparse.end();
  if (!sparse.empty() && OffsetOf(sparse.back()) >= offset) {
    at = std::lower_bound(sparse.begin(), sparse.end(), Pack(offset, 0));
  }
  if (at != sparse.end() && OffsetOf(*at) == offset) {
    *at = Pack(offset, value);
    return false;
  }
  sparse.insert(at, Pack(offset, value));
  return true;
}

void IdTable::MakeDense(Page& page) {
  page.dense = std::make_unique<uint32_t[]>(kPageSize);
  std::fill_n(page.dense.get(), kPageSize, kNone);
  for (uint64_t packed : page.sparse) page.dense[OffsetOf(packed)] = ValueOf(packed);
  absl::InlinedVector<uint64_t, 1>().swap(page.sparse);
}

uint32_t IdTable::Get(types::OpId id) const {
  const Page* page = FindPage(KeyOf(id));
  if (page == nullptr) return kNone;
  auto offset = static_cast<uint32_t>(id.counter & (kPageSize - 1));
  if (page->dense != nullptr) return page->dense[offset];
  const auto& sparse = page->sparse;
  auto at = std::lower_bound(sparse.begin(), sparse.end(), Pack(offset, 0));
  return at != sparse.end() && OffsetOf(*at) == offset ? ValueOf(*at) : kNone;
}

}  // namespace tavry::crdt::opset
