#include "crdt/opset/op.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavry::crdt::opset {
namespace {

// Map keys up to 16 bytes sit in the key, longer ones on the heap; both copy, move and compare
// as their bytes, and a sequence key keeps its element whole.
TEST(Key, MapKeysInPlaceAndOnTheHeap) {
  for (size_t n : {0, 1, 15, 16, 17, 200}) {
    std::string text(n, 'k');
    if (n > 0) text[n - 1] = '\0';
    const Key key = Key::Map(text);
    EXPECT_TRUE(key.IsMap()) << n;
    EXPECT_EQ(key.MapKey(), text) << n;
    EXPECT_TRUE(key.ElemId().IsZero()) << n;
    Key copy = key;
    EXPECT_EQ(copy, key) << n;
    Key moved = std::move(copy);
    EXPECT_EQ(moved.MapKey(), text) << n;
    EXPECT_EQ(copy, Key::Map("")) << n;  // NOLINT(bugprone-use-after-move): moved-from is ""
    const auto& same = moved;
    moved = same;  // assigning a value to itself keeps it
    EXPECT_EQ(moved.MapKey(), text) << n;
    moved = Key::Seq({3, 1});
    EXPECT_EQ(moved.ElemId(), (OpId{3, 1})) << n;
    moved = key;
    EXPECT_EQ(moved, key) << n;
  }
  const Key elem = Key::Seq({uint64_t{1} << 40, 0xFFFFFFFF});
  EXPECT_TRUE(elem.IsSeq());
  EXPECT_EQ(elem.ElemId(), (OpId{uint64_t{1} << 40, 0xFFFFFFFF}));
  EXPECT_TRUE(elem.MapKey().empty());
  EXPECT_FALSE(Key::Seq({}) == Key::Map(""));
}

TEST(Key, OrderPutsMapKeysFirstThenBytesThenElements) {
  const std::vector<Key> sorted = {Key::Map(""),
                                   Key::Map("a"),
                                   Key::Map(std::string("a\0b", 3)),
                                   Key::Map(std::string(20, 'a')),
                                   Key::Map("b"),
                                   Key::Seq({}),
                                   Key::Seq({1, 5}),
                                   Key::Seq({2, 0})};
  for (size_t i = 0; i < sorted.size(); i++) {
    for (size_t j = 0; j < sorted.size(); j++) {
      const int want = i < j ? -1 : (i > j ? 1 : 0);
      EXPECT_EQ(KeyCompare(sorted[i], sorted[j]), want) << i << " " << j;
    }
  }
}

}  // namespace
}  // namespace tavry::crdt::opset
