/*
 * Returns the last reading while the document's heads match those it recorded, else reads again
 * and keeps just that one result.
 */
#include "membership/reading_cache.h"

#include <string>

#include "membership/manifest_read.h"

namespace tavry::membership {

std::shared_ptr<const rights::Membership> ReadingCache::Get(const crdt::Doc& doc) {
  const std::string heads = HeadsKey(doc);
  {
    base::MutexLock lock(mu_);
    if (last_ != nullptr && last_->heads == heads) return last_;
  }
  auto read = std::make_shared<const rights::Membership>(ReadMembership(doc));
  base::MutexLock lock(mu_);
  last_ = read;
  return read;
}

}  // namespace tavry::membership
