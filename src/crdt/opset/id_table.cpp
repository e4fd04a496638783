/*
 * Maps op ids to numbers by splitting each counter into a page number and an offset within the
 * page. Set, Get and Erase all reach the page through FindPage, which remembers the last one
 * found, and then work on whichever of the two forms the page has. Set turns a sorted list into an
 * array when it grows long enough; Erase neither turns it back nor removes an emptied page.
 */
#include "crdt/opset/id_table.h"

#include <algorithm>

namespace tavry::crdt::opset {
namespace {

// With the offset in the high half, plain integer order is offset order, and Pack(offset, 0) is
// the least word for that offset, so a lower_bound on it finds the entry whatever its number.
constexpr uint64_t Pack(uint32_t offset, uint32_t value) {
  return (uint64_t{offset} << 32) | value;
}
constexpr uint32_t OffsetOf(uint64_t packed) { return static_cast<uint32_t>(packed >> 32); }
constexpr uint32_t ValueOf(uint64_t packed) { return static_cast<uint32_t>(packed); }

}  // namespace

IdTable& IdTable::operator=(IdTable&& other) noexcept {
  if (this == &other) return *this;
  pages_ = std::move(other.pages_);
  // A moved-from map is only promised to be valid, not empty.
  other.pages_.clear();
  cached_key_ = other.cached_key_;
  cached_ = std::exchange(other.cached_, nullptr);
  size_ = std::exchange(other.size_, 0);
  dense_pages_ = std::exchange(other.dense_pages_, 0);
  return *this;
}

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
  // The low ten bits: counter 1030 is offset 6 of page 1.
  auto offset = static_cast<uint32_t>(id.counter & (kPageSize - 1));
  if (!SetIn(*page, offset, value)) return;
  size_++;
  // Dense() tells the forms apart by word count alone, so a list must be converted well before it
  // could reach kDenseWords entries.
  if (!page->Dense() && page->words.size() >= kDenseAt) {
    MakeDense(*page);
    dense_pages_++;
  }
}

bool IdTable::SetIn(Page& page, uint32_t offset, uint32_t value) {
  auto& words = page.words;
  if (page.Dense()) {
    // Offset 7 is the high half of word 3: 7 / 2 is 3, and the odd offset gives a shift of 32.
    uint64_t& word = words[offset / 2];
    int shift = static_cast<int>(offset % 2) * 32;
    bool added = static_cast<uint32_t>(word >> shift) == kNone;
    word = (word & ~(uint64_t{kNone} << shift)) | (uint64_t{value} << shift);
    return added;
  }
  // Counters mostly arrive in order, so the common place is the end.
  auto at = words.end();
  // An equal offset must take the search too, so that its number is replaced and not added twice.
  if (!words.empty() && OffsetOf(words.back()) >= offset) {
    at = std::lower_bound(words.begin(), words.end(), Pack(offset, 0));
  }
  if (at != words.end() && OffsetOf(*at) == offset) {
    *at = Pack(offset, value);
    return false;
  }
  words.insert(at, Pack(offset, value));
  return true;
}

void IdTable::MakeDense(Page& page) {
  // All ones makes both halves of every word kNone, that is, unset.
  absl::InlinedVector<uint64_t, 1> dense(kDenseWords, ~uint64_t{0});
  for (uint64_t packed : page.words) {
    uint32_t offset = OffsetOf(packed);
    int shift = static_cast<int>(offset % 2) * 32;
    // The half is cleared first, as OR onto ones would leave it kNone.
    dense[offset / 2] &= ~(uint64_t{kNone} << shift);
    dense[offset / 2] |= uint64_t{ValueOf(packed)} << shift;
  }
  page.words.swap(dense);
}

void IdTable::Erase(types::OpId id) {
  Page* page = FindPage(KeyOf(id));
  if (page == nullptr) return;
  auto offset = static_cast<uint32_t>(id.counter & (kPageSize - 1));
  auto& words = page->words;
  if (page->Dense()) {
    uint64_t& word = words[offset / 2];
    int shift = static_cast<int>(offset % 2) * 32;
    // Leaving here keeps size_ right when an unset id is erased.
    if (static_cast<uint32_t>(word >> shift) == kNone) return;
    word |= uint64_t{kNone} << shift;
  } else {
    auto at = std::lower_bound(words.begin(), words.end(), Pack(offset, 0));
    if (at == words.end() || OffsetOf(*at) != offset) return;
    words.erase(at);
  }
  size_--;
}

uint32_t IdTable::Get(types::OpId id) const {
  const Page* page = FindPage(KeyOf(id));
  if (page == nullptr) return kNone;
  auto offset = static_cast<uint32_t>(id.counter & (kPageSize - 1));
  const auto& words = page->words;
  if (page->Dense()) {
    // An unset half already holds kNone, so it needs no test.
    return static_cast<uint32_t>(words[offset / 2] >> (static_cast<int>(offset % 2) * 32));
  }
  auto at = std::lower_bound(words.begin(), words.end(), Pack(offset, 0));
  return at != words.end() && OffsetOf(*at) == offset ? ValueOf(*at) : kNone;
}

}  // namespace tavry::crdt::opset
