#include "crdt/opset/op_tree.h"

#include <algorithm>
#include <bit>
#include <functional>

#include "base/panic.h"
#include "crdt/opset/id_table.h"

namespace tavry::crdt::opset {

uint32_t OpArena::Add(const Op& op) {
  if (size_ == IdTable::kNone) throw base::Panic("OpArena: too many ops");
  auto [chunk, offset] = Place(size_);
  if (chunk == chunks_.size()) {
    uint32_t capacity = size_ < kGrowing ? kFirstChunk << chunk : kChunk;
    chunks_.push_back(std::make_unique<Op[]>(capacity));
    std::pair<const Op*, uint32_t> first{chunks_.back().get(), size_};
    by_address_.insert(std::upper_bound(by_address_.begin(), by_address_.end(), first,
                                        [](const auto& a, const auto& b) {
                                          return std::less<const Op*>()(a.first, b.first);
                                        }),
                       first);
  }
  chunks_[chunk][offset] = op;
  return size_++;
}

std::pair<size_t, uint32_t> OpArena::Place(uint32_t slot) {
  if (slot >= kGrowing) {
    return {std::bit_width(kGrowing / kFirstChunk) + (slot - kGrowing) / kChunk,
            (slot - kGrowing) % kChunk};
  }
  // Chunk k holds kFirstChunk << k ops from slot kFirstChunk * (2^k - 1).
  uint32_t k = std::bit_width(slot / kFirstChunk + 1) - 1;
  return {k, slot - kFirstChunk * ((uint32_t{1} << k) - 1)};
}

uint32_t OpArena::SlotOf(const Op* op) const {
  auto after = std::upper_bound(
      by_address_.begin(), by_address_.end(), op,
      [](const Op* o, const auto& chunk) { return std::less<const Op*>()(o, chunk.first); });
  // The op lies in the last chunk that starts at or before it.
  const auto& [first, slot] = *std::prev(after);
  return slot + static_cast<uint32_t>(op - first);
}

int CompareTreeKeys(const TreeKey& a, const TreeKey& b) {
  if (a.kind != b.kind) return a.kind == KeyKind::kMap ? -1 : 1;
  if (a.kind == KeyKind::kMap) {
    if (int c = a.map_key.compare(b.map_key); c != 0) return c < 0 ? -1 : 1;
  } else if (int c = a.elem.Compare(b.elem); c != 0) {
    return c;
  }
  return a.id.Compare(b.id);
}

Op* OpTree::Find(const TreeKey& key) const {
  auto it = ops.find(key);
  return it == ops.end() ? nullptr : *it;
}

void VisibleOps::Add(Op* op) {
  ops_.push_back(op);
  if (at_ != nullptr) {
    (*at_)[op] = static_cast<uint32_t>(ops_.size() - 1);
  } else if (ops_.size() > kSearched) {
    at_ = std::make_unique<absl::flat_hash_map<const Op*, uint32_t>>();
    for (uint32_t i = 0; i < ops_.size(); i++) (*at_)[ops_[i]] = i;
  }
}

void VisibleOps::Remove(Op* op) {
  size_t i;
  if (at_ != nullptr) {
    auto it = at_->find(op);
    if (it == at_->end()) return;
    i = it->second;
    at_->erase(it);
  } else {
    i = static_cast<size_t>(std::find(ops_.begin(), ops_.end(), op) - ops_.begin());
    if (i == ops_.size()) return;
  }
  // The order is free: the last op fills the gap.
  if (i + 1 != ops_.size()) {
    ops_[i] = ops_.back();
    if (at_ != nullptr) (*at_)[ops_[i]] = static_cast<uint32_t>(i);
  }
  ops_.pop_back();
}

CompactOps CompactOps::Copy() const {
  CompactOps to;
  to.store = store.Copy();
  to.live = live;
  to.order = order;
  to.ordered = ordered;
  to.inserts = inserts;
  return to;
}

void OpTree::MakeCompacts() { compacts = std::make_unique<CompactOps>(); }

const CompactOps& OpTree::NoCompacts() {
  static const auto* const kNone = new CompactOps();
  return *kNone;
}

void OpTree::MarkVisible(Op* op) { visible_by_key[op->key.MapKey()].Add(op); }

void OpTree::MarkNotVisible(Op* op) {
  auto it = visible_by_key.find(op->key.MapKey());
  if (it == visible_by_key.end()) return;
  it->second.Remove(op);
  if (it->second.empty()) visible_by_key.erase(it);
}

std::vector<std::string> MergedKeys(std::span<const std::string_view> a,
                                    std::span<const std::string_view> b) {
  std::vector<std::string> out;
  out.reserve(a.size() + b.size());
  size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    const std::string_view key = j == b.size() || (i < a.size() && a[i] <= b[j]) ? a[i] : b[j];
    if (i < a.size() && a[i] == key) i++;
    if (j < b.size() && b[j] == key) j++;
    out.emplace_back(key);
  }
  return out;
}

}  // namespace tavry::crdt::opset
