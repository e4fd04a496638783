// The pictures of whiteboards that notes embed, kept per open vault so that an unchanged board is
// drawn once: least recently used first out, bounded by the size of the pictures it holds.
//
//   PictureCache cache;
//   cache.Put(key, svg, trimmed);
//   if (auto hit = cache.Get(key)) Show(hit->svg);
//
// Thread safety: every member may be called from any thread; each call holds the cache's lock
// for its whole run.
#ifndef TAVRY_TAVRY_HOST_PICTURE_CACHE_H_
#define TAVRY_TAVRY_HOST_PICTURE_CACHE_H_

#include <cstddef>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>

#include "base/mutex.h"

namespace tavry {

// The most picture text the cache holds in all, and the largest one picture it takes.
inline constexpr size_t kPictureCacheBytes = size_t{32} << 20;

struct CachedPicture {
  std::string svg;
  bool trimmed = false;  // an image was left out for size
};

class PictureCache {
 public:
  // The entry under the key, which becomes the most recently used.
  std::optional<CachedPicture> Get(const std::string& key);
  // Files the picture under the key, replacing an entry there, then drops the least recently
  // used entries until the total fits. A picture larger than the whole cache is not taken (an
  // older entry under the key stays).
  void Put(const std::string& key, std::string svg, bool trimmed);
  // The bytes of picture text held now.
  size_t Bytes() const;

 private:
  struct Item {
    std::string key;
    CachedPicture picture;
  };
  mutable base::Mutex mu_;
  std::list<Item> order_ ABSL_GUARDED_BY(mu_);  // most recently used first
  std::unordered_map<std::string, std::list<Item>::iterator> items_ ABSL_GUARDED_BY(mu_);
  size_t bytes_ ABSL_GUARDED_BY(mu_) = 0;
};

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_PICTURE_CACHE_H_
