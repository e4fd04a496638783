/*
 * Exercises property writes through a real Coordinator on a temporary vault and compares the file
 * on disk byte for byte. SetUp saves a note and a whiteboard, opens the vault, lets it settle and
 * keeps the note's text with its id written in. The tests derive the expected files from that text
 * with StampedWith, so they needn't spell out the id line.
 */
#include <gtest/gtest.h>

#include <string>

#include "frontmatter/value.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/vault_test_util.h"

namespace tavry::reconcile {
namespace {

class NoteProps : public ::testing::Test {
 protected:
  void SetUp() override {
    PlainFilesOn(dir_);
    // The files are saved before Open so that the opening takes them in, and stamped_ is read only
    // after Settle, when the id is in the file.
    Save(dir_, "Plan.md", kPlan);
    Save(dir_, "board.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>\n");
    auto c = Coordinator::Open(dir_.root(), OpenOptions{});
    ASSERT_TRUE(c.ok()) << c.error().Text();
    c_ = *std::move(c);
    ASSERT_TRUE(c_->Settle().ok());
    stamped_ = Disk(dir_, "Plan.md");  // with the note's id written in
    ASSERT_NE(stamped_.find("id: "), std::string::npos) << stamped_;
  }
  // The stamped file with `from` replaced by `to`.
  std::string StampedWith(std::string_view from, std::string_view to) const {
    // Replaces the first occurrence only. A missing `from` fails the test but returns the text
    // unchanged, since std::string::replace would throw for npos.
    std::string out = stamped_;
    const size_t at = out.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? out : out.replace(at, from.size(), to);
  }
  // The comment, the three spaces after "status:", the double space and the tab are there to be
  // lost if a write ever formats the whole file anew.
  static constexpr std::string_view kPlan =
      "---\n# kept as typed\nstatus:   draft\ntags: [a, b]\n---\n\nBody  line\n\n\ttabbed\n";
  TestDir dir_;
  std::unique_ptr<Coordinator> c_;
  std::string stamped_;
};

TEST_F(NoteProps, OneKeyChangesAndEveryOtherByteStays) {
  // The value a line already holds leaves it as typed.
  EXPECT_FALSE(c_->SetNoteProp("Plan.md", "status", frontmatter::Scalar("draft")).value());
  EXPECT_EQ(Disk(dir_, "Plan.md"), stamped_);
  auto set = c_->SetNoteProp("Plan.md", "due", frontmatter::Scalar("2024-05-01"));
  ASSERT_TRUE(set.ok()) << set.error().Text();
  EXPECT_TRUE(*set);
  EXPECT_EQ(Disk(dir_, "Plan.md"),
            StampedWith("tags: [a, b]\n", "tags: [a, b]\ndue: 2024-05-01\n"));

  // Only the changed line is written afresh, so its three spaces become one; the tags line and the
  // comment stay as typed.
  ASSERT_TRUE(c_->SetNoteProp("Plan.md", "status", frontmatter::Scalar("done")).value());
  EXPECT_EQ(Disk(dir_, "Plan.md"), StampedWith("status:   draft\ntags: [a, b]\n",
                                               "status: done\ntags: [a, b]\ndue: 2024-05-01\n"));
  // The same value again changes nothing.
  EXPECT_FALSE(c_->SetNoteProp("Plan.md", "status", frontmatter::Scalar("done")).value());

  ASSERT_TRUE(c_->RemoveNoteProp("Plan.md", "due").value());
  ASSERT_TRUE(c_->RemoveNoteProp("Plan.md", "tags").value());
  EXPECT_EQ(Disk(dir_, "Plan.md"),
            StampedWith("status:   draft\ntags: [a, b]\n", "status: done\n"));
  // Removing an absent key is no error, just no change. The id gives the same false, whereas
  // SetNoteProp refuses it with ErrNotAProperty.
  EXPECT_FALSE(c_->RemoveNoteProp("Plan.md", "tags").value());
  EXPECT_FALSE(c_->RemoveNoteProp("Plan.md", "id").value());
  EXPECT_NE(Disk(dir_, "Plan.md").find("id: "), std::string::npos);
  EXPECT_EQ(BodyAt(*c_, "Plan.md"), "Body  line\n\n\ttabbed\n");
}

TEST_F(NoteProps, RefusedKeysPathsAndWhiteboardsWriteNothing) {
  // In turn: an empty key, the reserved id, a colon, a line break and a comment sign, none of
  // which may become a key line.
  for (std::string_view key : {"", "id", "a:b", "two\nlines", "# x"}) {
    auto set = c_->SetNoteProp("Plan.md", key, frontmatter::Scalar("v"));
    ASSERT_FALSE(set.ok()) << key;
    EXPECT_TRUE(base::Is(set.error(), ErrNotAProperty)) << set.error().Text();
  }
  EXPECT_EQ(c_->SetNoteProp("Plan.md", "", frontmatter::Scalar("v")).error().Text(),
            "reconcile: \"\" is not a property");
  auto missing = c_->SetNoteProp("Gone.md", "k", frontmatter::Scalar("v"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().Text(), "Gone.md: reconcile: no document for path");
  EXPECT_TRUE(base::Is(c_->RemoveNoteProp("Gone.md", "k").error(), ErrNoDocument));
  EXPECT_TRUE(
      base::Is(c_->SetNoteProp("board.svg", "k", frontmatter::Scalar("v")).error(), ErrBoardProps));
  EXPECT_EQ(Disk(dir_, "Plan.md"), stamped_);
}

TEST_F(NoteProps, AnOpenEditorKeepsThePropertyAndInsideAProvenanceScopeNothingWaits) {
  auto opened = c_->OpenDoc("Plan.md");
  ASSERT_TRUE(opened.ok()) << opened.error().Text();
  // The property is written inside a scope open for the same path. If the write waited for that
  // scope to end, the test would hang here.
  auto scoped = c_->WithProvenanceAt(
      "Plan.md",
      [&]() -> base::Result<void> {
        TAVRY_RETURN_IF_ERROR(c_->SetNoteProp("Plan.md", "owner", frontmatter::Scalar("Ana")));
        return base::Ok();
      },
      vsync::Provenance{"agent", "run-1", "", ""});
  ASSERT_TRUE(scoped.ok()) << scoped.error().Text();
  // The editor typed from the version it opened.
  auto pushed = c_->PushEdit(opened->handle, opened->version, opened->body + "typed\n");
  ASSERT_TRUE(pushed.ok()) << pushed.error().Text();
  c_->CloseDoc(opened->handle);
  // Brings the file up to date before it is read, as the document can be ahead of the disk.
  c_->FlushProjections();
  const std::string disk = Disk(dir_, "Plan.md");
  EXPECT_NE(disk.find("tags: [a, b]\nowner: Ana\n"), std::string::npos) << disk;
  EXPECT_TRUE(disk.ends_with("\ttabbed\ntyped\n")) << disk;
}

}  // namespace
}  // namespace tavry::reconcile
