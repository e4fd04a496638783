// The reading of a membership document kept for as long as the document's heads stay the same,
// so that an edit that changes nothing, and every reader between two changes, reads it only once.
//
//   ReadingCache readings;
//   std::shared_ptr<const rights::Membership> m = readings.Get(doc);   // read once per heads
//
// The key is the heads, not a revision: two forks of a document at one revision read apart.
//
// Thread safety: Get may be called from any thread. The document is read outside the lock, so two
// callers meeting a new state may both read it; the later reading replaces the earlier one. A
// returned reading is read-only and may outlive the cache.
#ifndef TAVRY_MEMBERSHIP_READING_CACHE_H_
#define TAVRY_MEMBERSHIP_READING_CACHE_H_

#include <memory>

#include "base/mutex.h"
#include "crdt/doc.h"
#include "membership/rights/records.h"

namespace tavry::membership {

class ReadingCache {
 public:
  ReadingCache() = default;
  ReadingCache(const ReadingCache&) = delete;
  ReadingCache& operator=(const ReadingCache&) = delete;

  // The reading of `doc` (manifest_read.h): the cached one while its heads are `doc`'s.
  std::shared_ptr<const rights::Membership> Get(const crdt::Doc& doc);

 private:
  base::Mutex mu_;
  std::shared_ptr<const rights::Membership> last_ ABSL_GUARDED_BY(mu_);
};

}  // namespace tavry::membership

#endif  // TAVRY_MEMBERSHIP_READING_CACHE_H_
