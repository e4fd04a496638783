// The memory a load holds, counted by every allocation of this test program: deflate bombs are
// refused within the load budget, never after holding more than it, and a valid change within
// the budget loads within it too.
#include <gtest/gtest.h>

#include "base/heappeak/heap_peak_test_util.h"
#include "crdt/doc.h"
#include "crdt/hostile_inputs_test_util.h"

namespace tavry::crdt {
namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;

TEST(LoadMemory, DeflateBombsAreRefusedWithinTheBudget) {
  struct Case {
    const char* name;
    Bytes input;
    uint64_t budget;
  } cases[] = {
      {"a gigabyte in one column", DocumentOfBombs(1, uint64_t{1} << 30),
       budget::kDefaultMemoryBudget},
      {"a gigabyte as a change", CompressedChangeOfZeros(uint64_t{1} << 30),
       budget::kDefaultMemoryBudget},
      // Columns each under the budget, together far past it; a small budget keeps the test's
      // own memory small, the bound is the same.
      {"4 columns of 31 MiB", DocumentOfBombs(4, 31 * kMiB), 32 * kMiB},
      {"8 columns of 31 MiB", DocumentOfBombs(8, 31 * kMiB), 32 * kMiB},
      {"a column of 4 budgets", DocumentOfBombs(1, 128 * kMiB), 32 * kMiB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::HeapPeak peak;
    base::Result<Doc> doc = Doc::Load(c.input, {.memory_budget = c.budget});
    ASSERT_FALSE(doc.ok());
    EXPECT_TRUE(base::Is(doc.error(), budget::ErrOverBudget)) << doc.error().Text();
    EXPECT_LT(peak.Above(), c.budget + c.budget / 8) << "held " << peak.Above() << " bytes";
  }
}

// The body of one change that pastes a text of `bytes` bytes.
Bytes OneLargeChange(size_t bytes) {
  Doc doc = Doc::New();
  ObjId body = doc.PutObject(kRootObjId, "body", ObjType::kText).value();
  std::string text;
  for (int n = 0; text.size() < bytes; ++n) text += "line " + std::to_string(n) + " of words\n";
  text.resize(bytes);
  EXPECT_TRUE(doc.SpliceText(body, 0, 0, text).ok());
  doc.Commit("paste", 1000);
  return doc.Changes().at(0);
}

TEST(LoadMemory, AValidLargeChangeLoadsWithinItsBudget) {
  const Bytes body = OneLargeChange(16 * kMiB);
  Bytes whole;
  storage::AppendHeader(whole, storage::ChunkType::kChange, body);
  whole.insert(whole.end(), body.begin(), body.end());
  const Bytes packed = CompressedChangeChunk(body);
  // The budget charges every op its full size as if all were held at once (63 MiB here).
  const uint64_t budget = 80 * kMiB;
  for (const Bytes* input : std::initializer_list<const Bytes*>{&whole, &packed}) {
    SCOPED_TRACE(input == &whole ? "stored whole" : "stored compressed");
    base::HeapPeak peak;
    base::Result<Doc> doc = Doc::Load(*input, {.memory_budget = budget});
    ASSERT_TRUE(doc.ok()) << doc.error().Text();
    const uint64_t held = peak.Above();
    // Every op decoded was once held at once beside the document they went into (69 MB, 4 times
    // the text); each goes in as it is read, and the peak is the document's own.
    EXPECT_LT(held, budget / 4) << "held " << held << " bytes";
    EXPECT_EQ(doc->Changes().at(0), body) << "the change reads back as stored";
  }
}

}  // namespace
}  // namespace tavry::crdt
