// The kept bodies stay within their bounds, the least recently used going first, and a note
// leaving takes only its own bodies with it.
#include "reconcile/engine/threads/base_bodies.h"

#include <gtest/gtest.h>

#include <string>

namespace tavry::reconcile {
namespace {

constexpr vsync::NoteID kA{1}, kB{2};

TEST(BaseBodyCache, KeepsWithinEntriesAndBytesDroppingTheLeastRecentlyUsed) {
  BaseBodyCache cache;
  // Fills exactly to the entry bound: nothing is evicted yet, and "0" is the oldest.
  for (size_t i = 0; i < BaseBodyCache::kMaxEntries; ++i) {
    cache.Put(kA, std::to_string(i), "body " + std::to_string(i));
  }
  ASSERT_NE(cache.Find(kA, "0"), nullptr);  // now the most recently used
  // One entry too many. The Find above moved "0" to the front, which leaves "1" at the back to be
  // evicted.
  cache.Put(kA, "new", "body new");
  EXPECT_EQ(cache.size(), BaseBodyCache::kMaxEntries);
  EXPECT_EQ(cache.Find(kA, "1"), nullptr) << "the least recently used went";
  ASSERT_NE(cache.Find(kA, "0"), nullptr);
  EXPECT_EQ(*cache.Find(kA, "0"), "body 0");
  EXPECT_EQ(*cache.Find(kA, "new"), "body new");

  // Half the byte bound plus one: a single body fits, but two exceed the bound by two bytes.
  // Putting the second evicts the small bodies first, as they are older, and then "big1".
  const std::string big(BaseBodyCache::kMaxBytes / 2 + 1, 'x');
  cache.Put(kB, "big1", big);
  cache.Put(kB, "big2", big);
  EXPECT_LE(cache.bytes(), BaseBodyCache::kMaxBytes);
  EXPECT_EQ(cache.Find(kB, "big1"), nullptr);
  EXPECT_NE(cache.Find(kB, "big2"), nullptr);
  cache.Put(kB, "huge", std::string(BaseBodyCache::kMaxBytes + 1, 'y'));
  EXPECT_EQ(cache.Find(kB, "huge"), nullptr) << "a body over the bound is not kept";
}

TEST(BaseBodyCache, DroppingANoteKeepsTheOthersAndPutReplaces) {
  BaseBodyCache cache;
  cache.Put(kA, "v1", "a1");
  cache.Put(kA, "v2", "a2");
  cache.Put(kB, "v1", "b1");
  // The same key again: the entry count stays at three, and the byte total must lose the 2 bytes
  // of "b1" before gaining the 8 of "b1 again".
  cache.Put(kB, "v1", "b1 again");
  EXPECT_EQ(cache.size(), 3u);
  EXPECT_EQ(cache.bytes(), 2u + 2u + 8u);
  // Both versions of the one note go, and only the other note's 8 bytes remain counted.
  cache.DropNote(kA);
  EXPECT_EQ(cache.Find(kA, "v1"), nullptr);
  EXPECT_EQ(cache.Find(kA, "v2"), nullptr);
  ASSERT_NE(cache.Find(kB, "v1"), nullptr);
  EXPECT_EQ(*cache.Find(kB, "v1"), "b1 again");
  EXPECT_EQ(cache.bytes(), 8u);
}

}  // namespace
}  // namespace tavry::reconcile
