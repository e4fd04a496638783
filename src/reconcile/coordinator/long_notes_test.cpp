// Long notes as a user meets them: a note of megabytes opened in the editor, typed into and
// pasted into, every edit reaching the file and the store.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/live_docs.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "reconcile/test_dir_test_util.h"

namespace tavry::reconcile {
namespace {

// About `bytes` of Markdown prose in lines of varying length, the same on every call.
std::string Prose(size_t bytes) {
  std::string text = "# Long\n\n";
  text.reserve(bytes + 128);
  for (uint32_t i = 0; text.size() < bytes; ++i) {
    text += "line ";
    text += std::to_string(i);
    text += (i % 7 == 0) ? " with a few more words in it\n" : " of prose\n";
  }
  return text;
}

// Equal texts, told without printing megabytes: where they part and their sizes.
testing::AssertionResult SameText(const std::string& got, const std::string& want) {
  if (got == want) return testing::AssertionSuccess();
  size_t at =
      std::mismatch(got.begin(), got.begin() + std::min(got.size(), want.size()), want.begin())
          .first -
      got.begin();
  return testing::AssertionFailure()
         << got.size() << " bytes where " << want.size() << " were wanted, parting at " << at
         << ": \"" << got.substr(at, 40) << "\" for \"" << want.substr(at, 40) << "\"";
}

struct LongCase {
  const char* name;
  size_t start_bytes;   // the note as another program left it
  size_t pasted_bytes;  // then pasted into its middle in one push
};

class LongNotes : public testing::TestWithParam<LongCase> {};

TEST_P(LongNotes, EveryPushReachesTheFileAndTheReopenedVault) {
  // Under AddressSanitizer each case takes many minutes and several times its gigabytes; the
  // document library's own tests of long changes and growing budgets run there instead.
  if (kUnderAddressSanitizer) GTEST_SKIP();
  const LongCase& param = GetParam();
  LogCapture log;
  TestDir dir;
  PlainFilesOn(dir);
  const std::string start = Prose(param.start_bytes);
  Save(dir, "Long.md", start);
  std::string text = start;
  {
    auto c = OpenSettled(dir);
    auto opened = c->live().OpenDoc("Long.md");
    ASSERT_TRUE(opened.ok()) << opened.error().Text();
    ASSERT_TRUE(SameText(opened->body, start));
    std::string version = opened->version;
    // Two keystrokes in the middle, then one at the end, each pushed as the page pushes it.
    const size_t middle = text.size() / 2;
    const std::pair<size_t, std::string> edits[] = {
        {middle, "x"}, {middle + 1, "y"}, {std::string::npos, "the end\n"}};
    for (const auto& [at, typed] : edits) {
      text.insert(std::min(at, text.size()), typed);
      auto pushed = c->live().PushEdit(opened->handle, version, text);
      ASSERT_TRUE(pushed.ok()) << pushed.error().Text();
      EXPECT_FALSE(pushed->changed);
      version = pushed->version;
    }
    if (param.pasted_bytes > 0) {
      text.insert(text.size() / 3, Prose(param.pasted_bytes));
      auto pushed = c->live().PushEdit(opened->handle, version, text);
      ASSERT_TRUE(pushed.ok()) << pushed.error().Text();
    }
    c->live().CloseDoc(opened->handle);
    ASSERT_TRUE(c->Close().ok());
  }
  // The file keeps the note's text after the id line the engine adds to its head.
  const std::string disk = Disk(dir, "Long.md");
  ASSERT_GE(disk.size(), text.size());
  EXPECT_TRUE(SameText(disk.substr(disk.size() - text.size()), text));

  auto c = OpenSettled(dir);
  EXPECT_TRUE(SameText(BodyAt(*c, "Long.md"), text));
  // Read back from a snapshot of the whole note as well as from its changes.
  auto id = Inside(*c).index().IDForPath("Long.md");
  ASSERT_TRUE(id);
  auto snapped = Inside(*c).docs().snapshots().Snapshot(*id);
  ASSERT_TRUE(snapped.ok()) << snapped.error().Text();
  ASSERT_TRUE(Inside(*c).docs().snapshots().ReadSnapshotCut(*id).ok());
  EXPECT_TRUE(SameText(BodyAt(*c, "Long.md"), text));
  auto opened = c->live().OpenDoc("Long.md");
  ASSERT_TRUE(opened.ok()) << opened.error().Text();
  EXPECT_TRUE(SameText(opened->body, text));
  ASSERT_TRUE(c->Close().ok());
  EXPECT_EQ(log.Text().find("snapshot"), std::string::npos) << log.Text();
}

INSTANTIATE_TEST_SUITE_P(Sizes, LongNotes,
                         testing::Values(LongCase{"Typed5MB", 5 << 20, 0},
                                         LongCase{"Typed20MB", 20 << 20, 0},
                                         LongCase{"Pasted6MBInto10KB", 10 << 10, 6 << 20}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavry::reconcile
