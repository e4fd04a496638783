/*
 * Keeps resolved names in a map that exists only from the first store until the next Forget. Get
 * tries Find, resolves on a miss without the lock, then stores.
 */
#include "membership/name_cache.h"

namespace tavry::membership {

std::optional<ResolvedName> NameCache::Find(const vsync::ScopeID& scope,
                                            const std::string& subject) const {
  base::MutexLock lock(mu_);
  if (!by_) return std::nullopt;
  auto found = by_->find(Key{scope, subject});
  if (found == by_->end()) return std::nullopt;
  return found->second;
}

ResolvedName NameCache::Get(const vsync::ScopeID& scope, const std::string& subject,
                            absl::FunctionRef<ResolvedName()> resolve) {
  if (std::optional<ResolvedName> hit = Find(scope, subject)) return *std::move(hit);
  ResolvedName name = resolve();
  base::MutexLock lock(mu_);
  // Null before the first store and again after Forget; Find takes a null map as a miss.
  if (!by_) by_ = std::make_unique<absl::flat_hash_map<Key, ResolvedName>>();
  (*by_)[Key{scope, subject}] = name;
  return name;
}

void NameCache::Forget() {
  base::MutexLock lock(mu_);
  by_.reset();
}

}  // namespace tavry::membership
