#include "membership/scopes/scope_tree.h"

#include <algorithm>
#include <deque>
#include <set>

#include "base/log.h"
#include "membership/scopes/scope_ids.h"
#include "membership/scopes/scope_tree_memo.h"
#include "notedoc/manifest/scope_links.h"
#include "vsync/keys/key_derive.h"
#include "vsync/keys/key_wraps.h"

namespace tavry::membership {
namespace {

class TreeWalk {
 public:
  TreeWalk(vsync::DocStore& docs, const vsync::Keyring& ring, const HeldKeys& held)
      : docs_(docs), ring_(ring), home_(ring.HomeScope()), tree_(held) {
    tree_.erase(home_);
    for (const auto& entry : tree_) held_.insert(entry.first);
  }

  HeldKeys Walk() {
    std::deque<vsync::ScopeID> queue{home_};
    if (ring_.HasMaster()) queue.push_back(vsync::kMasterScope);
    for (const auto& [scope, keys] : tree_) queue.push_back(scope);
    std::set<vsync::ScopeID> visited;
    while (!queue.empty() && visited.size() <= kScopeTreeCap) {
      const vsync::ScopeID scope = queue.front();
      queue.pop_front();
      if (!visited.insert(scope).second) continue;
      // The home document lists apart the scopes derived under the vault master key.
      const bool master = vsync::IsMaster(scope);
      auto manifest = docs_.Peek(ManifestOf(home_, master ? home_ : scope));
      if (!manifest.ok()) continue;
      const std::shared_ptr<const TreeMemo::Listing> children =
          TreeMemo::Shared().ChildrenOf(*manifest, master);
      for (const auto& [child, gens] : *children) {
        if (child == home_ || vsync::IsMaster(child) || child == scope) continue;
        if (parented_.contains(child)) continue;
        const bool held = held_.contains(child);
        notedoc::DerivedUnder counted;
        if (held && (counted = Counted(child, scope, gens)).empty()) continue;
        // The first parent whose listing counts keeps the child: a later listing, a cycle's
        // included, neither moves it nor derives keys for it from another parent.
        parented_.insert(child);
        Adopt(child, scope, held ? counted : gens);
        queue.push_back(child);
      }
    }
    return std::move(tree_);
  }

 private:
  std::optional<base::Key32> KeyOf(const vsync::ScopeID& scope, uint16_t gen) const {
    if (scope == home_ || vsync::IsMaster(scope)) return ring_.ScopeKeyAt(gen, scope);
    auto it = tree_.find(scope);
    if (it == tree_.end()) return std::nullopt;
    auto key = it->second.keys.find(gen);
    if (key == it->second.keys.end()) return std::nullopt;
    return key->second;
  }

  // The generations of `gens` that count for `child`, held directly, listed by `parent`.
  // Whoever may edit the parent's document writes its listing, so only what the child's own
  // document says counts: it names that parent and records the generation under it alike.
  // Else a parent's writer could raise a sibling to a key they know.
  notedoc::DerivedUnder Counted(const vsync::ScopeID& child, const vsync::ScopeID& parent,
                                const notedoc::DerivedUnder& gens) const {
    auto own = docs_.Peek(ManifestOf(home_, child));
    if (!own.ok() || ParseScope(notedoc::ScopeParent(**own)) != parent) return {};
    const notedoc::DerivedUnder under = notedoc::ScopeDerivedUnder(**own);
    notedoc::DerivedUnder counted;
    for (const auto& [gen, parent_gen] : gens) {
      auto it = under.find(gen);
      if (it != under.end() && it->second == parent_gen) counted.emplace(gen, parent_gen);
    }
    return counted;
  }

  vsync::VaultID VaultOf(const vsync::ScopeID& scope) const {
    auto it = tree_.find(scope);
    return it == tree_.end() || vsync::IsZero(it->second.vault) ? ring_.vault_id()
                                                                : it->second.vault;
  }

  void Adopt(const vsync::ScopeID& child, const vsync::ScopeID& parent,
             const std::map<uint16_t, uint16_t>& gens) {
    // Read before the child's entry exists: a parent's own entry never moves in a std::map.
    const vsync::VaultID parent_vault = VaultOf(parent);
    vsync::ScopeKeys& keys = tree_[child];
    keys.parent = parent;
    if (vsync::IsZero(keys.vault)) keys.vault = parent_vault;
    for (const auto& [gen, parent_gen] : gens) {
      auto [at, fresh] = keys.under.emplace(gen, parent_gen);
      if (!fresh && at->second < parent_gen) at->second = parent_gen;
      if (keys.keys.contains(gen)) continue;
      if (std::optional<base::Key32> key = KeyOf(parent, at->second)) {
        keys.keys.emplace(gen, TreeMemo::Shared().Derive(*key, gen, child));
      }
    }
    if (!keys.keys.empty()) keys.gen = std::max(keys.gen, keys.keys.rbegin()->first);
  }

  vsync::DocStore& docs_;
  const vsync::Keyring& ring_;
  const vsync::ScopeID home_;
  HeldKeys tree_;
  std::set<vsync::ScopeID> parented_;
  std::set<vsync::ScopeID> held_;
};

}  // namespace

HeldKeys ResolveScopeTree(vsync::DocStore& docs, const vsync::Keyring& ring, const HeldKeys& held) {
  return TreeWalk(docs, ring, held).Walk();
}

HeldKeys ResolveWholeScopeTree(vsync::DocStore& docs, vsync::Keyring& ring, const HeldKeys& held,
                               const std::map<vsync::NoteID, uint16_t>* gens, int max_walks) {
  auto uninstalled = [&ring](const HeldKeys& tree) {
    const std::shared_ptr<const vsync::ScopeSet> set = ring.Scopes();
    return std::any_of(tree.begin(), tree.end(),
                       [&set](const auto& entry) { return !set->scopes.contains(entry.first); });
  };
  // A child none of whose generations this device can derive yet is left out of the set the
  // ring installs: everything reading the set takes a scope in it for one it can open.
  auto derivable = [&docs, &ring, &held] {
    HeldKeys tree = ResolveScopeTree(docs, ring, held);
    std::erase_if(tree, [](const auto& entry) { return entry.second.keys.empty(); });
    return tree;
  };
  HeldKeys tree = derivable();
  for (int walk = 1; walk < max_walks && uninstalled(tree); ++walk) {
    ring.SetScopeKeys(tree, gens);
    HeldKeys next = derivable();
    if (next.size() <= tree.size()) break;
    tree = std::move(next);
  }
  return tree;
}

void NoteScopeTree(const HeldKeys& held, const HeldKeys& tree) {
  if (tree.size() > held.size()) {
    base::Logf("[scopes] {} scope(s) derived from keys this device already holds",
               tree.size() - held.size());
  }
}

std::optional<DerivedKey> DeriveNextScopeKey(const vsync::Keyring& ring,
                                             const vsync::ScopeID& parent, uint16_t gen,
                                             const vsync::ScopeID& scope) {
  const std::optional<uint16_t> now = ring.ScopeGenNow(parent);
  if (!now) return std::nullopt;
  const std::optional<base::Key32> key = ring.ScopeKeyAt(*now, parent);
  if (!key) return std::nullopt;
  return DerivedKey{.parent_gen = *now,
                    .key = vsync::ScopeDerive(vsync::kLabelPrefix, gen, *key, scope)};
}

std::optional<vsync::PubKey> ParentBoxFor(const vsync::Keyring& ring, const crdt::Reader& doc,
                                          const vsync::ScopeID& parent) {
  if (const std::optional<uint16_t> now = ring.ScopeGenNow(parent)) {
    if (const std::optional<base::Key32> key = ring.ScopeKeyAt(*now, parent)) {
      return vsync::ScopeBox(*key).pub;
    }
  }
  const std::map<notedoc::Generation, notedoc::ByteString> boxes = notedoc::ParentBox(doc);
  if (boxes.empty() || boxes.rbegin()->second.size() != 32) return std::nullopt;
  vsync::PubKey box{};
  std::copy(boxes.rbegin()->second.begin(), boxes.rbegin()->second.end(), box.begin());
  return box;
}

}  // namespace tavry::membership
