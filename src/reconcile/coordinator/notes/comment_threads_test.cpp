/*
 * Drives comment threads through a vault opened on a temporary directory, then checks three
 * places: the value each call returns, the threads stored in the note's document, and the bytes of
 * the file on disk. One note stays open in an editor for the whole test, and its handle and
 * opening version feed the calls. Since each write moves the note's version on, that saved version
 * soon turns into an old one, which both tests make use of.
 */
#include "reconcile/coordinator/notes/comment_threads.h"

#include <gtest/gtest.h>

#include "notedoc/comments.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/live_docs.h"
#include "reconcile/coordinator/vault_test_util.h"

namespace tavry::reconcile {
namespace {

class Comments : public ::testing::Test {
 protected:
  void SetUp() override {
    PlainFilesOn(dir_);
    Save(dir_, "Plan.md", "# Plan\n\nçà first words\n");
    auto c = Coordinator::Open(dir_.root(), OpenOptions{});
    ASSERT_TRUE(c.ok()) << c.error().Text();
    c_ = *std::move(c);
    ASSERT_TRUE(c_->Settle().ok());
    auto opened = c_->live().OpenDoc("Plan.md");
    ASSERT_TRUE(opened.ok()) << opened.error().Text();
    opened_ = *opened;
    // Taken once the note is open and before any thread exists, so a later comparison with the
    // disk shows what the threads themselves added to the file.
    file_ = Disk(dir_, "Plan.md");
  }
  void TearDown() override { c_->live().CloseDoc(opened_.handle); }
  // Reads the threads from the stored document rather than through the facet under test. A
  // document that does not load yields an empty list.
  std::vector<notedoc::Thread> Threads() {
    auto doc = Inside(*c_).docs().Load(*Inside(*c_).index().IDForPath("Plan.md"));
    return doc.ok() ? notedoc::Threads(*doc) : std::vector<notedoc::Thread>{};
  }
  TestDir dir_;
  std::unique_ptr<Coordinator> c_;
  Opened opened_;
  std::string file_;
};

TEST_F(Comments, ThreadsAndRepliesLiveBesideTheBodyAndTheFileStays) {
  // Code points 11 to 16 of the body are "first", after two letters of two bytes each.
  auto passage = c_->comments().AddThread(opened_.handle, opened_.version, 11, 16, "which first?");
  ASSERT_TRUE(passage.ok()) << passage.error().Text();
  // A thread is a change of the note: its version moves on.
  EXPECT_TRUE(base::Is(c_->comments().AddThread(opened_.handle, opened_.version, 0, 1, "x").error(),
                       ErrPassageMovedPast));
  auto note = c_->comments().AddNoteThread(opened_.handle, "about all of it");
  ASSERT_TRUE(note.ok()) << note.error().Text();
  // The id is 16 characters long, as the header promises for a new thread.
  EXPECT_EQ(note->size(), 16u);
  auto reply = c_->comments().ReplyThread(opened_.handle, *passage, "this one");
  ASSERT_TRUE(reply.ok()) << reply.error().Text();

  const std::vector<notedoc::Thread> threads = Threads();
  ASSERT_EQ(threads.size(), 2u);
  // Compared with what the facet itself reports, so the check also holds where there is no key
  // ring and the author is the empty string.
  const std::string me = c_->comments().CommentAuthor(*Inside(*c_).index().IDForPath("Plan.md"));
  for (const notedoc::Thread& t : threads) {
    EXPECT_EQ(t.by, me);
    // The order of the stored threads is not relied on; the id tells the whole-note thread, which
    // has no anchor, from the passage thread.
    if (t.id == *note) {
      EXPECT_FALSE(t.anchor.has_value());
      ASSERT_EQ(t.comments.size(), 1u);
      EXPECT_EQ(t.comments[0].text, "about all of it");
    } else {
      EXPECT_EQ(t.id, *passage);
      ASSERT_TRUE(t.anchor.has_value());
      EXPECT_EQ(t.anchor->quote, "first");
      ASSERT_EQ(t.comments.size(), 2u);
      EXPECT_EQ(t.comments[1].id, *reply);
    }
  }
  // The editor goes on typing from the version it opened.
  auto pushed = c_->live().PushEdit(opened_.handle, opened_.version, opened_.body + "more\n");
  ASSERT_TRUE(pushed.ok()) << pushed.error().Text();
  EXPECT_EQ(Threads().size(), 2u);
  c_->live().FlushProjections();
  EXPECT_EQ(Disk(dir_, "Plan.md"), file_ + "more\n");
}

TEST_F(Comments, RefusalsWriteNothing) {
  // Moves the note past the opened version, so that the first case below is refused for its age
  // and not for its range.
  ASSERT_TRUE(c_->live().PushEdit(opened_.handle, opened_.version, opened_.body + "later\n").ok());
  const struct {
    const char* name;
    base::Result<std::string> got;
    base::Error want;
  } cases[] = {
      {"old version", c_->comments().AddThread(opened_.handle, opened_.version, 0, 2, "x"),
       ErrPassageMovedPast},
      {"no version", c_->comments().AddThread(opened_.handle, "", 0, 2, "x"), ErrPassageMovedPast},
      {"unknown handle", c_->comments().AddNoteThread("0123456789abcdef01234567", "x"),
       ErrUnknownHandle},
      {"no such thread", c_->comments().ReplyThread(opened_.handle, "0123456789abcdef", "x"),
       notedoc::ErrNoSuchThread},
      {"blank text", c_->comments().AddNoteThread(opened_.handle, "  \n"),
       notedoc::ErrCommentNeedsText},
  };
  // The calls already ran, in order, while the table was being built; the loop only inspects their
  // results.
  for (const auto& c : cases) {
    ASSERT_FALSE(c.got.ok()) << c.name;
    EXPECT_TRUE(base::Is(c.got.error(), c.want)) << c.name << ": " << c.got.error().Text();
  }
  EXPECT_TRUE(Threads().empty());
}

}  // namespace
}  // namespace tavry::reconcile
