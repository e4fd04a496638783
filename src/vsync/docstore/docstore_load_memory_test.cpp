// The memory a load of a long note holds at once, counted by every allocation of this test
// program: a change's ops decoded take many times their stored bytes, so the stored changes are
// applied a bounded batch at a time and the peak stays near the document being built.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/heappeak/heap_peak_test_util.h"
#include "base/sanitizer.h"
#include "vsync/docstore/docstore.h"
#include "vsync/docstore/docstore_test_util.h"

namespace tavry::vsync {
namespace {

using namespace testing;  // NOLINT

const NoteID kA = NoteN(1);

// Lines of Markdown that differ from each other, so that the text is not one repeated run.
std::string Lines(size_t bytes, int seed) {
  std::string out;
  for (int n = 0; out.size() < bytes; ++n) {
    out += "- item " + std::to_string(seed) + "." + std::to_string(n) +
           " with **bold** words and a [[link]] that wraps across the editor's width\n";
  }
  out.resize(bytes);
  return out;
}

TEST(DocStoreLoadMemory, LongNotesLoadWithinAFewTimesTheirText) {
  // The bound holds for long notes only (one change decoded is tens of megabytes whatever the
  // text), and a paste of megabytes takes minutes under the sanitizer: the g++ run measures it.
  if (base::kUnderAddressSanitizer) GTEST_SKIP() << "the unsanitized run measures long loads";
  struct Case {
    const char* name;
    size_t bytes;
    int changes;
  } cases[] = {
      // Stored as many changes of a bounded size; all decoded at once they held 134 times the
      // text.
      {"one paste of 6 MB", 6 << 20, 1},
      {"2000 edits of 1 KB", 2000 << 10, 2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vault v;
    std::vector<crdt::ChangeHash> heads;
    {
      crdt::Doc doc = crdt::Doc::New();
      crdt::ObjId body = doc.PutObject(crdt::kRootObjId, "body", crdt::ObjType::kText).value();
      uint64_t at = 0;
      for (int i = 0; i < c.changes; ++i) {
        std::string piece = Lines(c.bytes / c.changes, i);
        ASSERT_TRUE(doc.SpliceText(body, at, 0, piece).ok());
        at += piece.size();
        doc.Commit("edit", 1000 + i);
      }
      ASSERT_TRUE(v.store->Commit(doc, kA).ok());
      heads = doc.Heads();
    }
    v.Open();
    base::HeapPeak peak;
    auto loaded = v.store->Load(kA);
    ASSERT_TRUE(loaded.ok()) << loaded.error().Text();
    EXPECT_LT(peak.Above(), 32 * c.bytes) << "held " << peak.Above() << " bytes";
    EXPECT_EQ(loaded->Heads(), heads) << "every change is in";
  }
}

}  // namespace
}  // namespace tavry::vsync
