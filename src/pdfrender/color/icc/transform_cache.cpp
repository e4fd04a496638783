/*
 * Hands out colour transforms for ICC profile bytes and remembers the results, failures included,
 * under the SHA-256 of the bytes, so that a repeated profile need not be parsed again.
 */
#include "base/mutex.h"
#include "pdfrender/color/icc/transform.h"

namespace tavry::pdfrender::icc {
namespace {

base::Result<TransformPtr> Build(std::string_view bytes) {
  base::Result<Profile> p = Profile::Parse(bytes);
  if (!p.ok()) return p.error();
  return New(*p);
}

}  // namespace

TransformCache::TransformCache(Builder build) : build_(build ? std::move(build) : Build) {}

base::Result<TransformPtr> TransformCache::Get(std::string_view bytes) {
  if (bytes.size() > kMaxProfileBytes) return ErrInvalidProfile;
  const base::Sha256Digest key =
      base::Sha256Of(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  {
    base::MutexLock lock(mu_);
    if (auto it = entries_.find(key); it != entries_.end()) return it->second;
  }
  // Built without the lock, so a slow profile holds up no other lookup. Two threads that miss on
  // one key may both build it.
  base::Result<TransformPtr> built = build_(bytes);
  base::MutexLock lock(mu_);
  // Replacing a key that is present adds no entry, so it must not empty a full cache.
  if (entries_.size() >= kCacheEntries && !entries_.contains(key)) entries_.clear();
  entries_.insert_or_assign(key, built);
  return built;
}

size_t TransformCache::size() const {
  base::MutexLock lock(mu_);
  return entries_.size();
}

base::Result<TransformPtr> NewFromData(std::string_view bytes) {
  static TransformCache cache;
  return cache.Get(bytes);
}

}  // namespace tavry::pdfrender::icc
