/*
 * Both lookups check their table under the lock, release it to parse or derive, then lock again to
 * store the result. Two threads that miss together therefore both do the work, and the later store
 * replaces the earlier one.
 */
#include "membership/scopes/scope_tree_memo.h"

#include "membership/scopes/scope_ids.h"
#include "vsync/keys/key_derive.h"

namespace tavry::membership {

TreeMemo& TreeMemo::Shared() {
  // Never deleted, so a walk still running at process exit finds it alive.
  static TreeMemo* memo = new TreeMemo();
  return *memo;
}

std::shared_ptr<const TreeMemo::Listing> TreeMemo::ChildrenOf(
    const std::shared_ptr<const crdt::Doc>& doc, bool master) {
  const std::pair<const crdt::Doc*, bool> at{doc.get(), master};
  {
    base::MutexLock lock(mu_);
    auto it = reads_.find(at);
    if (it != reads_.end() && it->second.doc.lock() == doc) return it->second.listing;
  }
  auto listing = std::make_shared<Listing>();
  for (auto& [hex, gens] : master ? notedoc::MasterChildren(*doc) : notedoc::ScopeChildren(*doc)) {
    if (std::optional<vsync::ScopeID> child = ParseScope(hex)) {
      listing->emplace_back(*child, std::move(gens));
    }
  }
  base::MutexLock lock(mu_);
  // Listings already handed out outlive the clear, since callers share ownership of them.
  if (reads_.size() >= kMemoCap) reads_.clear();
  reads_.insert_or_assign(at, Read{doc, listing});
  return listing;
}

base::Key32 TreeMemo::Derive(const base::Key32& parent, uint16_t gen, const vsync::ScopeID& child) {
  const std::pair<vsync::ScopeID, uint16_t> at{child, gen};
  {
    base::MutexLock lock(mu_);
    // The parent key is compared instead of being part of the map key, so a changed parent key
    // misses here and its result replaces the old one.
    if (auto it = derived_.find(at); it != derived_.end() && it->second.parent == parent) {
      return it->second.key;
    }
  }
  base::Key32 key = vsync::ScopeDerive(vsync::kLabelPrefix, gen, parent, child);
  base::MutexLock lock(mu_);
  if (derived_.size() >= kMemoCap) derived_.clear();
  derived_.insert_or_assign(at, Derived{parent, key});
  return key;
}

}  // namespace tavry::membership
