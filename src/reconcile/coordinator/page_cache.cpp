/*
 * Expands picture pages through one process-wide cache, bounded by bytes, that drops the least
 * recently used page first. Callers who ask for the same key at once share a single expansion,
 * which runs outside the lock. A failure reaches everyone waiting on it but is not kept, so a
 * later call tries again. A second table remembers a yes or no for each asset.
 */
#include "reconcile/coordinator/page_cache.h"

#include "pagerender/pagerender.h"

namespace tavry::reconcile {

base::Result<PageSvg> PageLRU::Get(const PageKey& key,
                                   const std::function<base::Result<std::string>()>& expand) {
  std::promise<base::Result<PageSvg>> mine;
  {
    base::MutexLock lock(mu_);
    if (auto hit = entries_.find(key); hit != entries_.end()) {
      order_.splice(order_.begin(), order_, hit->second);
      return hit->second->second;
    }
    if (auto running = inflight_.find(key); running != inflight_.end()) {
      // The future is copied under the lock, since the owner erases the entry, and awaited without
      // it, since the owner needs the lock to finish.
      Outcome theirs = running->second;
      lock.Unlock();
      return theirs.get();
    }
    inflight_.emplace(key, mine.get_future().share());
  }
  base::Result<PageSvg> result = base::Error::New("reconcile: the page expansion ended early");
  try {
    auto svg = expand();
    if (svg.ok()) {
      result = PageSvg(std::make_shared<const std::string>(*std::move(svg)));
    } else {
      result = svg.error();
    }
  } catch (...) {
    {
      base::MutexLock guard(mu_);
      // Without this a throw would leave the key in flight, and later callers would get the old
      // exception instead of a new try.
      inflight_.erase(key);
    }
    mine.set_exception(std::current_exception());
    throw;
  }
  {
    base::MutexLock guard(mu_);
    inflight_.erase(key);
    // Done under the same lock as the erase, so no caller can miss both the running expansion and
    // the kept page.
    if (result.ok()) KeepLocked(key, *result);
  }
  mine.set_value(result);
  return result;
}

void PageLRU::KeepLocked(const PageKey& key, PageSvg svg) {
  const auto size = static_cast<int64_t>(svg->size());
  // A page larger than the whole budget would only push every other page out, and itself next.
  if (size > budget_ || entries_.contains(key)) return;
  order_.emplace_front(key, std::move(svg));
  entries_.emplace(key, order_.begin());
  used_ += size;
  // With a budget of 100 and 90 used, a page of 30 makes 120; dropping a last page of 40 leaves
  // 80. The new page stays, as it fits alone.
  while (used_ > budget_) {
    used_ -= static_cast<int64_t>(order_.back().second->size());
    entries_.erase(order_.back().first);
    order_.pop_back();
  }
}

base::Result<bool> ReducibleTable::Get(const vsync::AssetRef& ref,
                                       const std::function<base::Result<bool>()>& test) {
  {
    base::MutexLock guard(mu_);
    if (auto hit = known_.find(ref); hit != known_.end()) return hit->second;
  }
  TAVRY_ASSIGN_OR_RETURN(bool reducible, test());
  // The test ran unlocked, so two callers may both have run it for one asset; the later answer
  // overwrites the earlier.
  base::MutexLock guard(mu_);
  // A full table is emptied whole; what is lost is only tested again.
  if (known_.size() >= kReducibleMemo) known_.clear();
  known_[ref] = reducible;
  return reducible;
}

PageLRU& ProcessPages() {
  static PageLRU* const pages = new PageLRU();
  return *pages;
}

ReducibleTable& ProcessReducible() {
  static ReducibleTable* const memo = new ReducibleTable();
  return *memo;
}

base::Result<PageSvg> ExpandedPage(const std::function<base::Result<std::string_view>()>& bytes,
                                   const vsync::AssetRef& ref, int64_t reduce) {
  // The bytes are asked for only when an expansion runs, and each reduce value has its own entry.
  return ProcessPages().Get({ref, reduce}, [&]() -> base::Result<std::string> {
    TAVRY_ASSIGN_OR_RETURN(std::string_view page, bytes());
    return pagerender::ExpandPicture(page, reduce);
  });
}

}  // namespace tavry::reconcile
