// The process's page cache and reducibility memo on their own, with the page marker of page files.
#include "reconcile/coordinator/page_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "reconcile/coordinator/asset_files.h"
#include "reconcile/coordinator/vault_test_util.h"

namespace tavry::reconcile {
namespace {

vsync::AssetRef Ref(uint8_t b) {
  vsync::AssetRef ref{};
  ref.fill(b);
  return ref;
}

constexpr int64_t kMiB = int64_t{1} << 20;

// Get of a page of `size` bytes; counts the expansions.
base::Result<PageSvg> GetSized(PageLRU& cache, const PageKey& key, int64_t size,
                               std::atomic<int>& runs) {
  return cache.Get(key, [&]() -> base::Result<std::string> {
    ++runs;
    return std::string(static_cast<size_t>(size), 'x');
  });
}

TEST(PageLRU, CallersOfOnePageShareOneExpansionAndItsFailure) {
  PageLRU cache;
  std::atomic<int> runs{0};
  std::vector<PageSvg> got(8);
  std::vector<std::thread> callers;
  for (auto& slot : got) {
    callers.emplace_back([&] {
      slot = *cache.Get({Ref(1), 0}, [&]() -> base::Result<std::string> {
        ++runs;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return std::string("<svg/>");
      });
    });
  }
  for (auto& t : callers) t.join();
  EXPECT_EQ(runs, 1);
  for (const PageSvg& svg : got) EXPECT_EQ(svg, got[0]);  // the very same bytes
  // Another level of the same page is another entry.
  ASSERT_TRUE(GetSized(cache, {Ref(1), 1}, 10, runs).ok());
  EXPECT_EQ(runs, 2);

  std::atomic<int> failures{0};
  auto fail = [&]() -> base::Result<std::string> {
    ++failures;
    return base::Error::New("no page");
  };
  EXPECT_EQ(cache.Get({Ref(2), 0}, fail).error().Text(), "no page");
  EXPECT_EQ(cache.Get({Ref(2), 0}, fail).error().Text(), "no page");
  EXPECT_EQ(failures, 2);  // not kept
}

TEST(PageLRU, TheBudgetPushesOutTheLeastRecentlyUsed) {
  PageLRU cache;
  std::atomic<int> runs{0};
  ASSERT_TRUE(GetSized(cache, {Ref(1), 0}, 200 * kMiB, runs).ok());
  ASSERT_TRUE(GetSized(cache, {Ref(2), 0}, 250 * kMiB, runs).ok());
  ASSERT_TRUE(GetSized(cache, {Ref(2), 0}, 250 * kMiB, runs).ok());
  EXPECT_EQ(runs, 2);  // the second stays
  ASSERT_TRUE(GetSized(cache, {Ref(1), 0}, 200 * kMiB, runs).ok());
  EXPECT_EQ(runs, 3);  // the first was gone

  // Larger than the whole budget: given, never kept, and nothing else is pushed out for it.
  const int64_t huge = kPageBudget + 1;
  auto big = GetSized(cache, {Ref(3), 0}, huge, runs);
  ASSERT_TRUE(big.ok());
  EXPECT_EQ(static_cast<int64_t>((*big)->size()), huge);
  big = GetSized(cache, {Ref(3), 0}, huge, runs);
  EXPECT_EQ(runs, 5);
  ASSERT_TRUE(GetSized(cache, {Ref(1), 0}, 200 * kMiB, runs).ok());
  EXPECT_EQ(runs, 5);
}

TEST(ReducibleTable, RemembersAnswersNotFailuresAndEmptiesWhenFull) {
  ReducibleTable memo;
  int tests = 0;
  auto yes = [&]() -> base::Result<bool> {
    ++tests;
    return true;
  };
  EXPECT_TRUE(*memo.Get(Ref(1), yes));
  EXPECT_TRUE(*memo.Get(Ref(1), yes));
  EXPECT_EQ(tests, 1);
  auto broken = [&]() -> base::Result<bool> {
    ++tests;
    return base::Error::New("unreadable");
  };
  EXPECT_FALSE(memo.Get(Ref(2), broken).ok());
  EXPECT_TRUE(*memo.Get(Ref(2), yes));
  EXPECT_EQ(tests, 3);

  // Fill the memo to its bound with other pages: the next new one empties it first.
  for (size_t i = 2; i < kReducibleMemo; ++i) {
    vsync::AssetRef ref{};
    ref[0] = 0xee;
    std::memcpy(ref.data() + 1, &i, sizeof i);
    (void)memo.Get(ref, yes);
  }
  tests = 0;
  (void)memo.Get(Ref(1), yes);
  EXPECT_EQ(tests, 0);  // still there: the memo holds exactly its bound
  (void)memo.Get(Ref(3), yes);
  (void)memo.Get(Ref(1), yes);
  EXPECT_EQ(tests, 2);  // storing the third emptied the memo
}

TEST(PageMarkers, OnlyAWholeMarkerNamesAPage) {
  TestDir dir;
  const std::string hex(64, 'a'), upper(64, 'A');
  const struct {
    const char* name;
    std::string bytes;
    bool marked;
  } cases[] = {
      {"lower", "<!--tavry-page:" + hex + "-->\n<svg/>", true},
      {"upper", "<!--tavry-page:" + upper + "-->\n<svg/>", true},
      {"exactly the marker", "<!--tavry-page:" + hex + "-->", true},
      {"63 digits", "<!--tavry-page:" + hex.substr(1) + "-->\n<svg/>", false},
      {"one dash", "<!--tavry-page:" + hex + "->\n<svg/>", false},
      {"short", "<!--tavry-page:" + hex + "--", false},
      {"not hex", "<!--tavry-page:" + std::string(64, 'g') + "-->\n", false},
      {"other start", "<!--tavry-pages" + hex + "-->\n", false},
  };
  for (const auto& c : cases) {
    Save(dir, c.name, c.bytes);
    std::optional<vsync::AssetRef> ref = PageMarkerOf(dir / c.name);
    EXPECT_EQ(ref.has_value(), c.marked) << c.name;
    if (ref) {
      EXPECT_EQ(*ref, Ref(0xaa)) << c.name;
    }
  }
  EXPECT_FALSE(PageMarkerOf(dir / "missing").has_value());
}

}  // namespace
}  // namespace tavry::reconcile
