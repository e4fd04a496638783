// Names resolved per scope and subject, kept until something that could change one arrives or is
// written: a profiles or membership document of any scope. An empty name is kept too, so a
// subject without a name is not resolved again on every look.
//
//   ResolvedName n = names.Get(scope, subject, [&] { return ScopeName(subject, scope); });
//   names.Forget();   // a profiles document changed
//
// Thread safety: every method may be called from any thread. The lock is never held while a name
// is resolved; two callers that miss on one key both resolve and the later store wins.
#ifndef TAVRY_MEMBERSHIP_NAME_CACHE_H_
#define TAVRY_MEMBERSHIP_NAME_CACHE_H_

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "absl/container/flat_hash_map.h"
#include "absl/functional/function_ref.h"
#include "base/mutex.h"
#include "membership/scope_names.h"
#include "vsync/ids/ids.h"

namespace tavry::membership {

class NameCache {
 public:
  NameCache() = default;
  NameCache(const NameCache&) = delete;
  NameCache& operator=(const NameCache&) = delete;

  // The stored name of the pair; nothing on a miss.
  std::optional<ResolvedName> Find(const vsync::ScopeID& scope, const std::string& subject) const;
  // The stored name, else `resolve`'s result, stored.
  ResolvedName Get(const vsync::ScopeID& scope, const std::string& subject,
                   absl::FunctionRef<ResolvedName()> resolve);
  // Drops every stored name.
  void Forget();

 private:
  using Key = std::pair<vsync::ScopeID, std::string>;
  mutable base::Mutex mu_;
  std::unique_ptr<absl::flat_hash_map<Key, ResolvedName>> by_ ABSL_GUARDED_BY(mu_);
};

}  // namespace tavry::membership

#endif  // TAVRY_MEMBERSHIP_NAME_CACHE_H_
