/*
 * Checks the attachment record and the derived entries through their public functions. Most tests
 * repeat a write with nothing new and expect false, then compare the commit messages to show that
 * such calls leave no commit. The last test has two devices write concurrently and checks each
 * merged copy.
 */
#include "notedoc/assets.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "crdt/errors.h"
#include "notedoc/absorb.h"
#include "notedoc/merge_test_util.h"
#include "notedoc/note.h"

namespace tavry::notedoc {
namespace {

using ::testing::ElementsAre;
using testing::Messages;

const std::string kA(64, 'a');
const std::string kB(64, 'b');

TEST(AssetsTest, DigestsIn) {
  // The 63-digit and the uppercase references do not match. The last one has 66 hex digits, of
  // which the first 64 are kB again, so it adds nothing.
  std::string text = "![](tavry-asset:" + kA + ".png) tavry-asset:" + kB + " tavry-asset:" + kA +
                     " tavry-asset:" + std::string(63, 'c') +
                     " tavry-asset:" + std::string(64, 'D') + " tavry-asset:" + kB + "ff";
  EXPECT_THAT(AssetDigestsIn(text), ElementsAre(kA, kB));
  EXPECT_TRUE(AssetDigestsIn("no references").empty());
}

TEST(AssetsTest, RecordKeepsFirstTimesAndHeads) {
  Doc doc = New(RandomActor(), "x", "n.md", "").value();
  EXPECT_FALSE(NoteAssetsThrough(doc).has_value());
  std::vector<crdt::ChangeHash> heads = doc.Heads();
  EXPECT_TRUE(RecordNoteAssets(doc, {{kA, 200}}, heads).value());
  // The digest is known and the heads are the same, so nothing is written and the time stays at
  // 200, although 100 is earlier.
  EXPECT_FALSE(RecordNoteAssets(doc, {{kA, 100}}, heads).value());
  EXPECT_EQ(NoteAssets(doc).at(kA), 200);
  EXPECT_EQ(NoteAssetsThrough(doc), std::optional(heads));
  // An empty list of heads is still a value: it replaces the stored heads. The nullopt further
  // down leaves them alone.
  EXPECT_TRUE(RecordNoteAssets(doc, {}, std::vector<crdt::ChangeHash>{}).value());
  EXPECT_EQ(NoteAssetsThrough(doc), std::optional(std::vector<crdt::ChangeHash>{}));
  EXPECT_FALSE(RecordNoteAssets(doc, {{kA, 1}}, std::nullopt).value());
  EXPECT_THAT(Messages(doc), ElementsAre("create", "assets", "assets"));

  // 63 hex digits cannot be 32 bytes, so the heads read as absent.
  doc.Put(kRootObjId, "assetsThrough", crdt::NewStr(std::string(63, 'a')));
  EXPECT_FALSE(NoteAssetsThrough(doc).has_value());

  Doc copy = New(RandomActor(), "y", "m.md", "").value();
  ASSERT_TRUE(CopyNoteAssets(copy, doc).ok());
  // CopyNoteAssets leaves the commit to its caller. The heads are not copied, as they name changes
  // of the source document.
  copy.Commit("create", 1);
  EXPECT_EQ(NoteAssets(copy), NoteAssets(doc));
  EXPECT_FALSE(NoteAssetsThrough(copy).has_value());
}

TEST(AssetsTest, BodyAt) {
  Doc doc = New(RandomActor(), "first", "n.md", "").value();
  std::vector<crdt::ChangeHash> first = doc.Heads();
  ASSERT_TRUE(Absorb(doc, "second").value());
  EXPECT_EQ(BodyAt(doc, first).value(), "first");
  EXPECT_EQ(BodyAt(doc, doc.Heads()).value(), "second");
  Doc bare = Doc::New();
  // Some commit is needed for the document to have heads at all; this one sets no body.
  bare.Put(kRootObjId, "x", crdt::NewInt(1));
  bare.Commit("x", 1);
  std::vector<crdt::ChangeHash> before = bare.Heads();
  base::Result<std::string> none = BodyAt(bare, before);
  ASSERT_FALSE(none.ok());
  EXPECT_TRUE(base::Is(none.error(), crdt::ErrNotFound));
}

TEST(AssetsTest, DerivedEntries) {
  Doc doc = Doc::New();
  EXPECT_TRUE(SetDerived(doc, {{kA, {"x", "model", ""}}}).value());
  // Only the thumb is written: the text is equal and the empty "by" does not clear "model".
  EXPECT_TRUE(SetDerived(doc, {{kA, {"x", "", "y"}}}).value());
  EXPECT_EQ(DerivedEntries(doc).at(kA), (Derived{"x", "model", "y"}));
  EXPECT_FALSE(SetDerived(doc, {{kA, {"x", "", ""}}}).value());
  EXPECT_FALSE(RemoveDerived(doc, {kB}).value());
  EXPECT_TRUE(RemoveDerived(doc, {kA, kB}).value());
  EXPECT_TRUE(DerivedEntries(doc).empty());
  // Two writes and one removal; the calls that returned false add no commit.
  EXPECT_EQ(Messages(doc), (std::vector<std::string>(3, "scope.derived")));
}

// Devices that record attachments and derived content at once: every copy reads the same.
TEST(AssetsTest, ConflictingCopiesFold) {
  struct Case {
    std::string name;
    testing::Edit a, b;
    std::function<void(const Doc&)> check;
  } cases[] = {
      {"times of one digest",
       [](Doc& d) {
         (void)RecordNoteAssets(d, {{kA, 50}}, {});
       },
       [](Doc& d) {
         (void)RecordNoteAssets(d, {{kA, 30}, {kB, 0}}, {});
       },
       [](const Doc& d) {
         // kA takes the smaller of 50 and 30. kB keeps its 0, because no copy offers a positive
         // time.
         EXPECT_EQ(NoteAssets(d), (std::map<std::string, int64_t>{{kA, 30}, {kB, 0}}));
       }},
      {"zero against a time",
       [](Doc& d) {
         (void)RecordNoteAssets(d, {{kA, 0}}, {});
       },
       [](Doc& d) {
         (void)RecordNoteAssets(d, {{kA, 50}}, {});
       },
       [](const Doc& d) { EXPECT_EQ(NoteAssets(d).at(kA), 50); }},
      {"derived fields",
       [](Doc& d) {
         (void)SetDerived(d, {{kA, {"t", "", ""}}});
       },
       [](Doc& d) {
         (void)SetDerived(d, {{kA, {"", "m", "th"}}});
       },
       [](const Doc& d) {
         EXPECT_EQ(DerivedEntries(d).at(kA), (Derived{"t", "m", "th"}));
       }},
  };
  for (const Case& c : cases) testing::CheckMergedCopies(c.name, c.a, c.b, c.check);
}

}  // namespace
}  // namespace tavry::notedoc
