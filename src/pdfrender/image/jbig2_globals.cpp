/*
 * Get finds or creates the entry under the mutex but parses outside it, so a slow parse holds up
 * only the callers that want the same stream.
 */
#include "pdfrender/image/jbig2_globals.h"

#include <span>

#include "base/mutex.h"

namespace tavry::pdfrender::image {

base::Result<Jbig2GlobalsCache::Globals> Jbig2GlobalsCache::Parse(const std::string& bytes) const {
  {
    base::MutexLock lock(mu_);
    ++parses_;
  }
  auto parsed = jbig2::Globals::Parse(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  if (!parsed.ok()) return parsed.error();
  return Globals(*parsed);
}

base::Result<Jbig2GlobalsCache::Globals> Jbig2GlobalsCache::Get(
    obj::Ref ref, const std::function<std::string()>& bytes) const {
  if (ref == obj::Ref{}) return Parse(bytes());
  std::shared_ptr<Entry> e;
  {
    base::MutexLock lock(mu_);
    auto& slot = entries_[ref];
    if (slot == nullptr) slot = std::make_shared<Entry>();
    // The pointer is copied out because a later insertion may rehash the flat map and move its
    // slots, so `slot` can't be used once the lock is released.
    e = slot;
  }
  std::call_once(e->once, [&] { e->result = Parse(bytes()); });
  return e->result;
}

int Jbig2GlobalsCache::Parses() const {
  base::MutexLock lock(mu_);
  return parses_;
}

}  // namespace tavry::pdfrender::image
