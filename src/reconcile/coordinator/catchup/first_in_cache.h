// A small table of the latest result per key that lets go of the key entered first once it holds
// more than its limit; replacing an entry keeps its place. What makes an entry current is the
// caller's: it asks with a test of the stored entry.
//
//   FirstInCache<std::string, Cached> cache(64);
//   if (auto hit = cache.Get(id, [&](const Cached& c) { return c.rev == rev; })) return hit->out;
//   cache.Put(id, {rev, out});
//
// Thread safety: any thread; one lock, held only inside Get and Put.
#ifndef TAVRY_RECONCILE_COORDINATOR_CATCHUP_FIRST_IN_CACHE_H_
#define TAVRY_RECONCILE_COORDINATOR_CATCHUP_FIRST_IN_CACHE_H_

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <utility>

#include "base/mutex.h"

namespace tavry::reconcile {

template <class Key, class Entry>
class FirstInCache {
 public:
  explicit FirstInCache(size_t limit) : limit_(limit) {}

  // A copy of the key's entry when `current` holds for it.
  std::optional<Entry> Get(const Key& key, const std::function<bool(const Entry&)>& current) const {
    base::MutexLock lock(mu_);
    auto it = entries_.find(key);
    if (it == entries_.end() || !current(it->second)) return std::nullopt;
    return it->second;
  }

  void Put(const Key& key, Entry entry) {
    base::MutexLock lock(mu_);
    auto [it, added] = entries_.insert_or_assign(key, std::move(entry));
    if (!added) return;
    order_.push_back(key);
    while (order_.size() > limit_) {
      entries_.erase(order_.front());
      order_.pop_front();
    }
  }

 private:
  const size_t limit_;
  mutable base::Mutex mu_;
  std::map<Key, Entry> entries_ ABSL_GUARDED_BY(mu_);
  std::deque<Key> order_ ABSL_GUARDED_BY(mu_);
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_CATCHUP_FIRST_IN_CACHE_H_
