#include "tavry/host/picture_cache.h"

#include <gtest/gtest.h>

namespace tavry {
namespace {

TEST(PictureCache, HoldsAtMost32MiBAndDropsTheLeastRecentlyUsed) {
  PictureCache cache;
  const std::string twelve(size_t{12} << 20, 'x');
  cache.Put("a", twelve, false);
  cache.Put("b", twelve, true);
  ASSERT_TRUE(cache.Get("a").has_value());  // "b" is now the least recently used
  cache.Put("c", twelve, false);
  EXPECT_LE(cache.Bytes(), kPictureCacheBytes);
  EXPECT_EQ(cache.Bytes(), twelve.size() * 2);
  EXPECT_FALSE(cache.Get("b").has_value());
  EXPECT_TRUE(cache.Get("a").has_value());

  // Replacing an entry counts it once; a picture larger than the cache is never taken.
  cache.Put("a", "small", true);
  EXPECT_EQ(cache.Bytes(), twelve.size() + 5);
  cache.Put("a", std::string(kPictureCacheBytes + 1, 'y'), false);
  std::optional<CachedPicture> kept = cache.Get("a");
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->svg, "small");
  EXPECT_TRUE(kept->trimmed);
  cache.Put("whole", std::string(kPictureCacheBytes, 'z'), false);
  EXPECT_EQ(cache.Bytes(), kPictureCacheBytes);
  EXPECT_FALSE(cache.Get("a").has_value());
}

}  // namespace
}  // namespace tavry
