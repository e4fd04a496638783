// The scopes this person took up on this device by their own action (an invitation code, a share
// link), so that the share notices do not announce them as newly shared. Kept in memory for the
// vault's life.
//
//   registry.Adopted().Mark(scope);           // joining, before the keys are stored
//   if (registry.Adopted().Take(scope)) ...   // the notices, once, when the scope turns up held
//
// Thread safety: any thread; the lock is a leaf.
#ifndef TAVRY_MEMBERSHIP_SCOPES_SELF_ADOPTED_H_
#define TAVRY_MEMBERSHIP_SCOPES_SELF_ADOPTED_H_

#include <set>

#include "base/mutex.h"
#include "vsync/ids/ids.h"

namespace tavry::membership {

class SelfAdopted {
 public:
  void Mark(const vsync::ScopeID& scope) {
    base::MutexLock lock(mu_);
    marked_.insert(scope);
  }
  // Whether the scope was marked; the mark is gone afterwards.
  bool Take(const vsync::ScopeID& scope) {
    base::MutexLock lock(mu_);
    return marked_.erase(scope) == 1;
  }
  bool Marked(const vsync::ScopeID& scope) const {
    base::MutexLock lock(mu_);
    return marked_.contains(scope);
  }

 private:
  mutable base::Mutex mu_;
  std::set<vsync::ScopeID> marked_ ABSL_GUARDED_BY(mu_);
};

}  // namespace tavry::membership

#endif  // TAVRY_MEMBERSHIP_SCOPES_SELF_ADOPTED_H_
