/*
 * Stores full ops in an arena of chunks, orders them by tree key and keeps the visible ops of each
 * map key. Trees and the visible index hold plain pointers into the arena and read keys through
 * them, so an op has to leave both before its slot is freed, which resets it to a default Op.
 * OpTree's mark methods decide when an entry is made or dropped, and VisibleOps only grows and
 * shrinks one that exists.
 */
#include "crdt/opset/op_tree.h"

#include <algorithm>
#include <bit>
#include <functional>

#include "base/panic.h"
#include "crdt/opset/id_table.h"

namespace tavry::crdt::opset {

uint32_t OpArena::Add(const Op& op) {
  if (!free_.empty()) {
    const uint32_t slot = free_.back();
    free_.pop_back();
    freed_[slot] = false;
    // This count has to fall with each reuse, or ReleaseFreeChunks could give back a chunk that
    // holds a live op.
    chunk_free_[Place(slot).first]--;
    *At(slot) = op;
    return slot;
  }
  // The value kNone cannot serve as a slot number, so adding stops before it is handed out.
  if (size_ == IdTable::kNone) throw base::Panic("OpArena: too many ops");
  auto [chunk, offset] = Place(size_);
  if (chunk == chunks_.size()) {
    chunks_.push_back(std::make_unique<Op[]>(Capacity(chunk)));
    chunk_free_.push_back(0);
    std::pair<const Op*, uint32_t> first{chunks_.back().get(), size_};
    // New chunks can lie at any address, so the list is kept sorted for SlotOf. std::less orders
    // pointers into different arrays, which a plain < does not promise.
    by_address_.insert(std::upper_bound(by_address_.begin(), by_address_.end(), first,
                                        [](const auto& a, const auto& b) {
                                          return std::less<const Op*>()(a.first, b.first);
                                        }),
                       first);
  }
  chunks_[chunk][offset] = op;
  return size_++;
}

void OpArena::Free(uint32_t slot) {
  if (IsFree(slot)) return;
  *At(slot) = Op{};
  // Marks are sized only when something is freed. IsFree takes slots past their end as in use.
  if (freed_.size() < size_) freed_.resize(size_);
  freed_[slot] = true;
  chunk_free_[Place(slot).first]++;
  free_.push_back(slot);
}

void OpArena::ReleaseFreeChunks() {
  if (free_.size() < kChunk) return;
  bool any = false;
  // The last chunk is left out because Add may still be filling it.
  for (size_t c = 0; c + 1 < chunks_.size(); c++) {
    if (chunks_[c] == nullptr || chunk_free_[c] != Capacity(c)) continue;
    const Op* first = chunks_[c].get();
    std::erase_if(by_address_, [&](const auto& chunk) { return chunk.first == first; });
    // The null entry stays in `chunks_`, so later chunks keep their numbers and Place stays right.
    chunks_[c].reset();
    any = true;
  }
  // The slots of chunks given back before were taken out then.
  if (any)
    std::erase_if(free_, [&](uint32_t slot) { return chunks_[Place(slot).first] == nullptr; });
}

uint32_t OpArena::Capacity(size_t chunk) {
  // The bit width of 127 is 7, so chunks 0 to 6 hold 8 to 512 ops and later ones 1024.
  return chunk < std::bit_width(kGrowing / kFirstChunk) ? kFirstChunk << chunk : kChunk;
}

std::pair<size_t, uint32_t> OpArena::Place(uint32_t slot) {
  if (slot >= kGrowing) {
    return {std::bit_width(kGrowing / kFirstChunk) + (slot - kGrowing) / kChunk,
            (slot - kGrowing) % kChunk};
  }
  // Chunk k holds kFirstChunk << k ops from slot kFirstChunk * (2^k - 1).
  uint32_t k = std::bit_width(slot / kFirstChunk + 1) - 1;
  // For slot 30, 30 / 8 + 1 is 4, so k is 2. Chunk 2 starts at slot 24, which gives offset 6.
  return {k, slot - kFirstChunk * ((uint32_t{1} << k) - 1)};
}

// The op must be stored here: the pointer is not checked against the chunk's end.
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
  // With the id compared last, ops under one key stand in id order, and only ops with the same key
  // and id are equal.
  return a.id.Compare(b.id);
}

Op* OpTree::Find(const TreeKey& key) const {
  auto it = ops.find(key);
  return it == ops.end() ? nullptr : *it;
}

void VisibleOps::Add(Op* op) {
  if (!many_) {
    many_ = std::make_unique<Many>();
    many_->ops.push_back(one_);
  }
  std::vector<Op*>& ops = many_->ops;
  auto& at = many_->at;
  ops.push_back(op);
  if (at != nullptr) {
    (*at)[op] = static_cast<uint32_t>(ops.size() - 1);
  } else if (ops.size() > kSearched) {
    at = std::make_unique<absl::flat_hash_map<const Op*, uint32_t>>();
    // Covers the op just pushed as well. Once built, the index is kept even if the list gets short
    // again.
    for (uint32_t i = 0; i < ops.size(); i++) (*at)[ops[i]] = i;
  }
}

void VisibleOps::Remove(Op* op) {
  if (!many_) return;
  std::vector<Op*>& ops = many_->ops;
  auto& at = many_->at;
  size_t i;
  if (at != nullptr) {
    auto it = at->find(op);
    if (it == at->end()) return;
    i = it->second;
    at->erase(it);
  } else {
    i = static_cast<size_t>(std::find(ops.begin(), ops.end(), op) - ops.begin());
    if (i == ops.size()) return;
  }
  // The order is free: the last op fills the gap.
  if (i + 1 != ops.size()) {
    // Skipped when `op` was last itself: writing its position would put the entry just erased back
    // into the index.
    ops[i] = ops.back();
    if (at != nullptr) (*at)[ops[i]] = static_cast<uint32_t>(i);
  }
  ops.pop_back();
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
  // Never deleted, so references to it stay valid while other statics are destroyed at exit.
  static const auto* const kNone = new CompactOps();
  return *kNone;
}

const ColdStore& OpTree::NoCold() {
  static const auto* const kNone = new ColdStore();
  return *kNone;
}

// An entry's place in the set depends only on its key, which adding or removing one of its ops
// leaves as it is: the set's entries are const only to keep keys from changing.
void OpTree::MarkVisible(Op* op) {
  const VisibleKey key(op->key.MapKey());
  auto it = visible_by_key.lower_bound(key);
  if (it != visible_by_key.end() && it->Key() == key.key) {
    const_cast<VisibleOps&>(*it).Add(op);
  } else {
    // The lower bound is where the new key belongs, so the hint saves a second search.
    visible_by_key.emplace_hint(it, op);
  }
}

// An entry is never left empty, even for a moment: its key is read from its ops.
void OpTree::MarkNotVisible(Op* op) {
  auto it = visible_by_key.find(VisibleKey(op->key.MapKey()));
  if (it == visible_by_key.end()) return;
  if (it->HoldsOnly(op)) {
    visible_by_key.erase(it);
  } else {
    const_cast<VisibleOps&>(*it).Remove(op);
  }
}

std::vector<std::string> MergedKeys(std::span<const std::string_view> a,
                                    std::span<const std::string_view> b) {
  std::vector<std::string> out;
  out.reserve(a.size() + b.size());
  size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    // On a tie the key comes from `a` and both sides move on, so {a, c} and {a, b} give a, b, c.
    const std::string_view key = j == b.size() || (i < a.size() && a[i] <= b[j]) ? a[i] : b[j];
    if (i < a.size() && a[i] == key) i++;
    if (j < b.size() && b[j] == key) j++;
    out.emplace_back(key);
  }
  return out;
}

}  // namespace tavry::crdt::opset
