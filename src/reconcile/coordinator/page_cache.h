// Page pictures as a web view shows them: a compact page picture expanded into one
// self-contained SVG at a reduce level, kept in one cache for the whole process (every open vault
// shares it), with a byte budget and one expansion per page and level at a time; and the memo of
// which page pictures a reduce level changes at all.
//
//   PageLRU& pages = ProcessPages();
//   auto svg = pages.Get({ref, 1}, [&] { return pagerender::ExpandPicture(bytes, 1); });
//
// Entries are keyed by content address and level, so they never go stale: they leave only by
// the budget, the least recently used first.
//
// Thread safety: every member may be called from any thread. The lock is held for map and list
// work only, never while a page is expanded; callers of a key whose expansion runs wait for it.
#ifndef TAVRY_RECONCILE_COORDINATOR_PAGE_CACHE_H_
#define TAVRY_RECONCILE_COORDINATOR_PAGE_CACHE_H_

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <string>
#include <utility>

#include "base/mutex.h"
#include "base/result.h"
#include "vsync/docstore/assets.h"

namespace tavry::reconcile {

// The most bytes of expanded SVG the process keeps: 384 MiB.
inline constexpr int64_t kPageBudget = int64_t{384} << 20;
// The reducibility memo is emptied when it holds this many pages.
inline constexpr size_t kReducibleMemo = 65'536;

struct PageKey {
  vsync::AssetRef ref{};
  int64_t reduce = 0;
  friend bool operator==(const PageKey&, const PageKey&) = default;
  template <typename H>
  friend H AbslHashValue(H h, const PageKey& k) {
    return H::combine(std::move(h), k.ref, k.reduce);
  }
};

// Shared by every caller that asked for the page: never changed.
using PageSvg = std::shared_ptr<const std::string>;

class PageLRU {
 public:
  explicit PageLRU(int64_t budget = kPageBudget) : budget_(budget) {}
  PageLRU(const PageLRU&) = delete;
  PageLRU& operator=(const PageLRU&) = delete;

  // The kept SVG of `key`, else the one an expansion in progress gives, else `expand`'s, kept
  // when it fits the budget. A failure reaches every caller that waited for it and is not kept.
  base::Result<PageSvg> Get(const PageKey& key,
                            const std::function<base::Result<std::string>()>& expand);

 private:
  using Order = std::list<std::pair<PageKey, PageSvg>>;
  using Outcome = std::shared_future<base::Result<PageSvg>>;
  void KeepLocked(const PageKey& key, PageSvg svg) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);

  const int64_t budget_;
  base::Mutex mu_;
  int64_t used_ ABSL_GUARDED_BY(mu_) = 0;
  Order order_ ABSL_GUARDED_BY(mu_);  // most recent first
  absl::flat_hash_map<PageKey, Order::iterator> entries_ ABSL_GUARDED_BY(mu_);
  absl::flat_hash_map<PageKey, Outcome> inflight_ ABSL_GUARDED_BY(mu_);
};

// Whether page pictures hold anything a reduce level changes, as `test` answered for them.
class ReducibleTable {
 public:
  // The remembered answer, else `test`'s, remembered unless it failed.
  base::Result<bool> Get(const vsync::AssetRef& ref,
                         const std::function<base::Result<bool>()>& test);

 private:
  base::Mutex mu_;
  absl::flat_hash_map<vsync::AssetRef, bool> known_ ABSL_GUARDED_BY(mu_);
};

// The process's cache of expanded pages and its memo of reducible pages.
PageLRU& ProcessPages();
ReducibleTable& ProcessReducible();

// The SVG of the page picture `ref` at `reduce`, from the process's cache: on a miss `bytes`
// gives the page picture (its failure given as it comes; the bytes outlive the call), which
// pagerender::ExpandPicture expands.
base::Result<PageSvg> ExpandedPage(const std::function<base::Result<std::string_view>()>& bytes,
                                   const vsync::AssetRef& ref, int64_t reduce);

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_PAGE_CACHE_H_
