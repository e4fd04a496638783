// The memory front matter takes as it is stored, counted by every allocation of this test
// program: a block of many short lines costs a few times its text, never kilobytes a line.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "base/heappeak/heap_peak_test_util.h"
#include "notedoc/note.h"
#include "notedoc/props.h"

namespace tavry::notedoc {
namespace {

std::string ListHead(size_t items) {
  std::string head = "---\ntitle: Plan\nk:\n";
  for (size_t i = 0; i < items; i++) head += "  - " + std::to_string(i) + "\n";
  return head + "---\n";
}

TEST(PropsMemory, LargeBlocksAreStoredAsTheirText) {
  struct Case {
    const char* name;
    std::string head;
    bool as_text;  // kept as the head's text, without entries of the document
    bool block;    // reads as front matter
  } cases[] = {
      {"a megabyte of blank lines", "---\n" + std::string(1 << 20, '\n') + "---", true, false},
      {"ten thousand blank lines", "---\ntitle: Plan\n" + std::string(9'999, '\n') + "---\n", true,
       true},
      {"a list of a hundred thousand items", ListHead(100'000), true, true},
      {"a list of a thousand items", ListHead(1000), true, true},
      {"a list of 995 items", ListHead(995), false, true},  // the most its lines let be kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Doc doc = New(RandomActor(), "body", "n.md", "").value();
    base::HeapPeak peak;
    ASSERT_TRUE(SetFileHead(doc, c.head).value());
    // Text costs a few times its size; the largest map a block may become, about 2 MB.
    size_t bound = c.as_text ? 12 * c.head.size() : size_t{3} << 20;
    EXPECT_LT(peak.Above(), bound) << "held " << peak.Above();
    EXPECT_EQ(MapObjs(doc, kRootObjId, "props").empty(), c.as_text);
    EXPECT_EQ(FileBlock(doc).has_value(), c.block);
    // A map is written back in its own spelling; text as it came.
    if (c.as_text) {
      EXPECT_TRUE(FileHead(doc) == c.head);
    }
    if (c.block) {
      EXPECT_EQ(FileBlock(doc)->Get("title"), "Plan");
    }
  }
}

// A head kept as text still answers and takes single edits, as text; the edits that would have to
// place entries are refused with a clear error.
TEST(PropsMemory, AHeadKeptAsTextIsEditedAsText) {
  Doc doc = New(RandomActor(), "body", "n.md", "").value();
  const std::string head = ListHead(2000);
  ASSERT_TRUE(SetFileHead(doc, head).value());
  ASSERT_TRUE(SetProp(doc, "status", frontmatter::Scalar("done")).value());
  ASSERT_TRUE(SetProp(doc, "title", frontmatter::Scalar("Other")).value());
  ASSERT_TRUE(RemoveProp(doc, "k").value());
  EXPECT_TRUE(MapObjs(doc, kRootObjId, "props").empty());
  EXPECT_EQ(FileHead(doc), "---\ntitle: Other\nstatus: done\n---\n");
  // Now small enough, the next head is stored as entries again.
  ASSERT_TRUE(SetFileHead(doc, "---\ntitle: Other\n---").value());
  EXPECT_FALSE(MapObjs(doc, kRootObjId, "props").empty());

  ASSERT_TRUE(SetFileHead(doc, head).value());
  EXPECT_TRUE(MapObjs(doc, kRootObjId, "props").empty());
  EXPECT_EQ(FileBlock(doc)->Get("title"), "Plan");
  for (auto edit : {RenameProp(doc, "title", "name"), MoveProp(doc, "k", "title")}) {
    ASSERT_FALSE(edit.ok());
    EXPECT_EQ(edit.error(), ErrHeadTooLarge);
  }
  EXPECT_TRUE(FileHead(doc) == head);
}

// Entries written at once get order keys spread between their neighbours: none grows with their
// number.
TEST(PropsMemory, OrderKeysStayShort) {
  Doc doc = New(RandomActor(), "body", "n.md", "").value();
  std::string head = "---\n";
  for (int i = 0; i < 900; i++) head += "k" + std::to_string(i) + ": " + std::to_string(i) + "\n";
  ASSERT_TRUE(SetFileHead(doc, head + "---").value());
  ASSERT_TRUE(SetFileHead(doc, ListHead(990)).value());
  ASSERT_FALSE(MapObjs(doc, kRootObjId, "props").empty());
  size_t longest = 0;
  for (ObjId props : MapObjs(doc, kRootObjId, "props")) {
    for (const std::string& id : doc.Keys(props)) {
      ObjId entry = MapObjs(doc, props, id).front();
      longest = std::max(longest, RStr(doc, entry, "z").size());
      for (ObjId items : MapObjs(doc, entry, "items")) {
        for (const std::string& item : doc.Keys(items)) {
          longest = std::max(longest, RStr(doc, MapObjs(doc, items, item).front(), "z").size());
        }
      }
    }
  }
  EXPECT_LE(longest, 24u);
  EXPECT_EQ(FileBlock(doc)->Lookup("k")->value.items.size(), 990u);
}

}  // namespace
}  // namespace tavry::notedoc
