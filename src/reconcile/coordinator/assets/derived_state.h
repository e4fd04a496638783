// The coordinator's memory of derived content: each scope's derived entries as last read (kept
// until the document's revision moves), the picture texts as last looked at (to see which
// changed), the hook told of notes whose picture text changed, and the thumbnail runs' marks.
// Nothing here is stored; an opening starts afresh.
//
// Thread safety: `mu` guards cache, seen, hook, the scan marks and vector_stale; the thumbnail
// marks are atomics.
#ifndef TAVRY_RECONCILE_COORDINATOR_ASSETS_DERIVED_STATE_H_
#define TAVRY_RECONCILE_COORDINATOR_ASSETS_DERIVED_STATE_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "notedoc/assets.h"
#include "reconcile/coordinator/assets/image_text_memo.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {

// Digest (64 hex digits) to the entry a scope's derived document holds for it.
using DerivedEntries = std::map<std::string, notedoc::Derived>;
// Scope to the entries to write into its derived document.
using DerivedWrites = std::map<vsync::ScopeID, DerivedEntries>;

struct DerivedState {
  struct Cached {
    uint64_t rev = 0;
    std::shared_ptr<const DerivedEntries> entries;
  };
  std::mutex mu;
  std::map<vsync::ScopeID, Cached> cache;
  // "<digest>/<scope hex>" to the entry's text.
  std::map<std::string, std::string> seen;
  std::function<void(const std::vector<std::string>&)> hook;
  // When picture text was last compared, so that bursts of writes compare once per period.
  int64_t last_scan_ms = 0;
  bool scan_owed = false;
  // Notes (32 hex digits) whose picture text changed since the semantic index last took them.
  std::set<std::string> vector_stale;
  // Each note's picture text as last worked out; locks itself.
  ImageTextMemo image_texts;

  // Cleared by anything that may bring new pictures, and by a run that stopped early.
  std::atomic<bool> thumbs_current{false};
  std::atomic<bool> thumbs_running{false};
  std::atomic<int64_t> last_thumbs_ms{0};
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_ASSETS_DERIVED_STATE_H_
