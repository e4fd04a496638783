/*
 * A recency list owns the pictures and a map holds iterators into it, so list, map and byte count
 * change together under one lock.
 */
#include "tavry/host/picture_cache.h"

#include <utility>

#include "base/mutex.h"

namespace tavry {

std::optional<CachedPicture> PictureCache::Get(const std::string& key) {
  base::MutexLock lock(mu_);
  auto it = items_.find(key);
  if (it == items_.end()) return std::nullopt;
  // Splicing relinks the node without copying it, so the iterator kept in the map stays valid.
  order_.splice(order_.begin(), order_, it->second);
  return it->second->picture;
}

void PictureCache::Put(const std::string& key, std::string svg, bool trimmed) {
  if (svg.size() > kPictureCacheBytes) return;
  base::MutexLock lock(mu_);
  if (auto it = items_.find(key); it != items_.end()) {
    bytes_ -= it->second->picture.svg.size();
    order_.erase(it->second);
    items_.erase(it);
  }
  bytes_ += svg.size();
  order_.push_front(Item{key, CachedPicture{std::move(svg), trimmed}});
  items_.emplace(key, order_.begin());
  // Stops before the new front entry, which fits alone: a third picture of 12 MiB makes 36, one
  // goes, 24 stay.
  while (bytes_ > kPictureCacheBytes) {
    // `last` refers into the list node, so pop_back must come after its size and key are used.
    const Item& last = order_.back();
    bytes_ -= last.picture.svg.size();
    items_.erase(last.key);
    order_.pop_back();
  }
}

size_t PictureCache::Bytes() const {
  base::MutexLock lock(mu_);
  return bytes_;
}

}  // namespace tavry
