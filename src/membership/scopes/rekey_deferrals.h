// The scopes whose notes a caller moves to fresh keys itself once the refreshes it causes are
// done: a rotation re-keys its scope after taking its own generation up, so the refreshes its
// edits run pass that scope over instead of moving the same notes a second time.
//
//   registry.Deferrals().Defer(scope);
//   ... edits whose refreshes may take the scope's new generation up ...
//   bool passed = registry.Deferrals().End(scope);   // then re-key it once
//
// Deferrals of one scope nest; the scope is passed over until the last one ends.
//
// Thread safety: any thread; the lock is a leaf.
#ifndef TAVRY_MEMBERSHIP_SCOPES_REKEY_DEFERRALS_H_
#define TAVRY_MEMBERSHIP_SCOPES_REKEY_DEFERRALS_H_

#include <map>

#include "base/mutex.h"
#include "vsync/ids/ids.h"

namespace tavry::membership {

class RekeyDeferrals {
 public:
  void Defer(const vsync::ScopeID& scope) {
    base::MutexLock lock(mu_);
    ++deferred_[scope].depth;
  }
  // Ends one deferral of `scope`; whether a refresh passed the scope over while it lasted.
  // REQUIRES: a Defer of `scope` not yet ended.
  bool End(const vsync::ScopeID& scope) {
    base::MutexLock lock(mu_);
    auto it = deferred_.find(scope);
    if (it == deferred_.end()) return false;
    const bool passed = it->second.passed;
    if (--it->second.depth == 0) deferred_.erase(it);
    return passed;
  }
  // For the refresh: whether `scope` is left to its deferrer, noting that it was passed over.
  bool PassOver(const vsync::ScopeID& scope) {
    base::MutexLock lock(mu_);
    auto it = deferred_.find(scope);
    if (it == deferred_.end()) return false;
    it->second.passed = true;
    return true;
  }

 private:
  struct Deferral {
    int depth = 0;
    bool passed = false;
  };
  base::Mutex mu_;
  std::map<vsync::ScopeID, Deferral> deferred_ ABSL_GUARDED_BY(mu_);
};

}  // namespace tavry::membership

#endif  // TAVRY_MEMBERSHIP_SCOPES_REKEY_DEFERRALS_H_
