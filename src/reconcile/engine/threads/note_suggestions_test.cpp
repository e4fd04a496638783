// Suggestions proposed, checked and decided in the note's own document: hunks accepted onto their
// base while the note moved on, conflicts refused whole, changes already made not made twice, and
// the limited copies of a commenter and a reader.
#include "reconcile/engine/threads/note_suggestions.h"

#include <gtest/gtest.h>

#include "notedoc/note.h"
#include "reconcile/engine/threads/passages.h"
#include "reconcile/engine/threads/threads_test_util.h"
#include "textdiff/diff.h"

namespace tavry::reconcile {
namespace {

using testing::kCommenter;
using testing::kOwner;
using testing::kReader;
using testing::Person;

// Offsets in code points, useful when following hunks through these tests: the first line item
// covers 8 to 17, the second 19 to 29, the third 31 to 40, the fourth 42 to 52, and the body is 53
// long. The two newlines between items keep edits of neighbouring items from touching, which
// matters because touching stretches count as meeting.
constexpr char kFour[] = "# Plan\n\nfirst one\n\nsecond one\n\nthird one\n\nfourth one\n";

// Starts each test from a live note holding kFour, so a suggestion proposed before any further
// typing has exactly that text as its base.
class NoteSuggestionsTest : public testing::ThreadsTest {
 protected:
  void SetUp() override {
    ThreadsTest::SetUp();
    Type(kFour);
  }
  NoteSuggestions& suggestions() { return engine_->suggestions(); }
  // Signs as kCommenter whichever copy is in use, so only kCommenter can withdraw what it files.
  // The base is the version at the moment of the call, so tests that need an older base must
  // propose before they type.
  std::string Propose(const std::string& text) {
    auto id = suggestions().ProposeEdit(handle_, Version(), text, "why", kCommenter.id());
    // A non-fatal check, since gtest's fatal assertions cannot be used in a function that returns
    // a value; a failed proposal comes back as an empty id.
    EXPECT_TRUE(id.ok()) << id.error().Text();
    return id.ok() ? *id : "";
  }
};

TEST_F(NoteSuggestionsTest, ChosenHunksLandOnTheirBaseAndOtherChangesSurvive) {
  const std::string id = Propose("# Plan\n\nfirst ONE\n\nsecond ONE\n\nthird ONE\n\nfourth one\n");
  ASSERT_EQ(ThreadOf(id).suggestion->hunks.size(), 3u);
  EXPECT_EQ(NoteBody(), kFour) << "a proposal leaves the text alone";
  // Moves the note past the suggestion's base in an item no hunk touches, so the acceptance has to
  // merge rather than overwrite.
  Type("# Plan\n\nfirst one\n\nsecond one\n\nthird one\n\nfourth, changed\n");
  // Indexes count from zero in the suggestion's own list: 0 is the first item and 2 the third.
  // Leaving out 1 must keep "second one" as it was.
  ASSERT_TRUE(
      suggestions().AcceptSuggestion(handle_, id, std::vector<int64_t>{0, 2}, kOwner.id()).ok());
  EXPECT_EQ(NoteBody(), "# Plan\n\nfirst ONE\n\nsecond one\n\nthird ONE\n\nfourth, changed\n");
  const notedoc::Suggestion s = *ThreadOf(id).suggestion;
  EXPECT_EQ(s.state, "accepted");
  EXPECT_EQ(s.state_by, kOwner.id());
  EXPECT_EQ(s.accepted, (std::vector<int64_t>{0, 2}));
  EXPECT_FALSE(s.edited);
  EXPECT_FALSE(DecodeVersion(s.accept_heads).empty());
  // A decision is final: the hunk left out cannot be declined afterwards, because the thread as a
  // whole is no longer open.
  EXPECT_TRUE(base::Is(suggestions().DeclineSuggestion(handle_, id, kOwner.id()).error(),
                       ErrAlreadyDecided));
}

TEST_F(NoteSuggestionsTest, AConflictingHunkRefusesTheWholeAcceptance) {
  const std::string id = Propose("# Plan\n\nfirst ONE\n\nsecond ONE\n\nthird one\n\nfourth one\n");
  Type("# Plan\n\nfirst one\n\nsecond, theirs\n\nthird one\n\nfourth one\n");
  // Taken after the competing edit, so equal heads at the end show that neither refusal wrote to
  // the text or to the threads.
  const vsync::Heads before = Heads();
  const SuggestionCheck check = suggestions().CheckSuggestion(handle_, id);
  EXPECT_EQ(check.conflicts, (std::vector<bool>{false, true}));
  // No list means every hunk, so the conflict on hunk 1 also holds back hunk 0, which would have
  // applied by itself.
  EXPECT_TRUE(
      base::Is(suggestions().AcceptSuggestion(handle_, id, std::nullopt, kOwner.id()).error(),
               ErrSuggestionConflict));
  // The list has two hunks, so 5 is outside it. The valid 0 beside it is not applied either.
  EXPECT_TRUE(base::Is(
      suggestions().AcceptSuggestion(handle_, id, std::vector<int64_t>{0, 5}, kOwner.id()).error(),
      notedoc::ErrHunkMoved));
  EXPECT_EQ(Heads(), before);
  EXPECT_TRUE(ThreadOf(id).suggestion->state.empty());
}

TEST_F(NoteSuggestionsTest, AChangeAlreadyMadeIsNotMadeTwice) {
  const std::string proposed = "# Plan\n\nfirst ONE\n\nsecond one\n\nthird one\n\nfourth one\n";
  const std::string id = Propose(proposed);
  // Typing the very text proposed makes the change since the base equal to the hunk, which marks
  // it applied instead of conflicting.
  Type(proposed);
  EXPECT_EQ(suggestions().CheckSuggestion(handle_, id).applied, std::vector<bool>{true});
  const std::string version = Version();
  ASSERT_TRUE(suggestions().AcceptSuggestion(handle_, id, std::nullopt, kOwner.id()).ok());
  EXPECT_EQ(NoteBody(), proposed);
  const notedoc::Suggestion s = *ThreadOf(id).suggestion;
  EXPECT_EQ(s.accept_heads, version) << "nothing applied: accepted at the version it found";
  // The hunk is still recorded as accepted although the text did not need it.
  EXPECT_EQ(s.accepted, std::vector<int64_t>{0});
}

TEST_F(NoteSuggestionsTest, AnInsertionAtTheEndMarksNoPassage) {
  // The insertion sits at 53, the end of the body, and deletes nothing. HunkAnchor widens an empty
  // stretch by one code point only when one follows, so here there is nothing to quote.
  const std::string end = Propose(std::string(kFour) + "\nfifth one\n");
  EXPECT_FALSE(ThreadOf(end).anchor.has_value());
  // Also a pure insertion, but with text after it: the empty stretch grows by one, hence the quote
  // of a single code point.
  const std::string inside =
      Propose("# Plan\n\nfirst one\n\nsecond one\n\nthird one\n\nfourth X one\n");
  ASSERT_TRUE(ThreadOf(inside).anchor.has_value());
  EXPECT_EQ(textdiff::ToCodePoints(ThreadOf(inside).anchor->quote).size(), 1u);
  EXPECT_TRUE(
      base::Is(suggestions().ProposeEdit(handle_, Version(), NoteBody(), "", kOwner.id()).error(),
               notedoc::ErrNothingSuggested));
  // The text does differ from the body, so it is the empty base, not the note's current version,
  // that gets this refused.
  EXPECT_TRUE(base::Is(suggestions().ProposeEdit(handle_, "", "x", "", kOwner.id()).error(),
                       ErrPassageMovedPast));
}

TEST_F(NoteSuggestionsTest, LimitedCopiesProposeAndWithdrawButNeverDecide) {
  // Both are filed before switching copies: one to be withdrawn, the other left open so that the
  // refusals below cannot come from a decision already made.
  const std::string mine = Propose("# Plan\n\nfirst two\n");
  const std::string other = Propose("# Plan\n\nfirst three\n");
  As(kCommenter);
  const std::string proposed = Propose("# Plan\n\nfirst four\n");
  EXPECT_FALSE(proposed.empty());
  EXPECT_TRUE(suggestions().WithdrawSuggestion(handle_, mine, kCommenter.id()).ok());
  for (const Person* who : {&kCommenter, &kReader}) {
    As(*who);
    EXPECT_TRUE(
        base::Is(suggestions().AcceptSuggestion(handle_, other, std::nullopt, who->id()).error(),
                 ErrReadOnly))
        << who->name;
    EXPECT_TRUE(
        base::Is(suggestions().DeclineSuggestion(handle_, other, who->id()).error(), ErrReadOnly))
        << who->name;
    EXPECT_TRUE(base::Is(
        suggestions().AcceptSuggestionEdited(handle_, other, Version(), "x", who->id()).error(),
        ErrReadOnly))
        << who->name;
  }
  As(kReader);
  EXPECT_TRUE(base::Is(
      suggestions().ProposeEdit(handle_, Version(), "# Plan\n\nx\n", "", kReader.id()).error(),
      ErrReadOnly));
  // The named author is the right one and the suggestion is open, so the refusal comes from the
  // reader's copy alone.
  EXPECT_TRUE(base::Is(suggestions().WithdrawSuggestion(handle_, proposed, kCommenter.id()).error(),
                       ErrReadOnly));
}

TEST_F(NoteSuggestionsTest, DraftsPreviewAtTheirBaseAndAnEditedAcceptanceTakesTheText) {
  const std::string old = Version();
  Type("# Plan\n\nfirst one\n\nsecond one\n\nthird one\n\nfourth, theirs\n");
  const std::string body = NoteBody();
  // The draft's CRLF line ends come out as plain newlines in the merged body. With the current
  // version as base there is nothing else to merge.
  DraftPreview now = suggestions().PreviewDraft(handle_, Version(), "# Plan\r\n\r\nmine\r\n");
  ASSERT_TRUE(now.error.ok());
  EXPECT_EQ(now.body, "# Plan\n\nmine\n");
  // Measured in the version before "fourth, theirs" was typed. Its untouched "fourth one" is no
  // edit, so the note's newer wording wins there while the first item takes the draft's.
  DraftPreview then = suggestions().PreviewDraft(
      handle_, old, "# Plan\n\nfirst, mine\n\nsecond one\n\nthird one\n\nfourth one\n");
  ASSERT_TRUE(then.error.ok()) << then.error.error().Text();
  EXPECT_EQ(then.body, "# Plan\n\nfirst, mine\n\nsecond one\n\nthird one\n\nfourth, theirs\n");
  EXPECT_EQ(NoteBody(), body) << "a preview leaves the note alone";
  // A base that does not decode is reported inside the answer, and the current body is still
  // filled in.
  DraftPreview bad = suggestions().PreviewDraft(handle_, "zz", "x");
  EXPECT_TRUE(base::Is(bad.error.error(), ErrVersionGone));
  EXPECT_EQ(bad.now, body);

  const std::string id =
      Propose("# Plan\n\nfirst one\n\nsecond, mine\n\nthird one\n\nfourth, theirs\n");
  auto draft = suggestions().SuggestionAsDraft(handle_, id);
  ASSERT_TRUE(draft.ok());
  ASSERT_TRUE(suggestions()
                  .AcceptSuggestionEdited(handle_, id, draft->base, draft->body, kOwner.id())
                  .ok());
  EXPECT_EQ(NoteBody(), "# Plan\n\nfirst one\n\nsecond, mine\n\nthird one\n\nfourth, theirs\n");
  const notedoc::Suggestion s = *ThreadOf(id).suggestion;
  EXPECT_TRUE(s.edited);
  // An edited acceptance takes a whole text, so no hunk indexes are recorded, even though this
  // text is exactly what the suggestion proposed.
  EXPECT_FALSE(s.accepted.has_value());
}

// Hunks past what a writer may store, or out of their order, leave a suggestion with nothing to
// check it by: its base counts as gone and it cannot be accepted.
TEST_F(NoteSuggestionsTest, AnUnboundedProposalWrittenRawIsNeverApplied) {
  const std::string id = Propose("# Plan\n\nfirst ONE\n");
  // Writes the list straight into the thread's map, past the checks ProposeEdit would make. All
  // 4097 entries insert at 0.
  AsPeer(testing::kForger, [&](crdt::Doc& doc) {
    std::string p = "[";
    for (int i = 0; i < 4097; ++i)
      p += std::string(i ? "," : "") + "{\"at\":0,\"del\":\"\",\"ins\":\"x\"}";
    p += "]";
    auto comments = notedoc::MapObjs(doc, notedoc::kRootObjId, "comments");
    ASSERT_FALSE(comments.empty());
    auto thread = doc.Get(comments[0], crdt::MapProp(id));
    ASSERT_TRUE(thread.ok());
    doc.Put(notedoc::ObjOf(thread->id), "p", crdt::NewStr(p));
    doc.Commit("comment", 1);
  });
  // The oversized list reads as no hunks at all, not as a shortened one, so no part of it can be
  // applied.
  EXPECT_TRUE(ThreadOf(id).suggestion->hunks.empty());
  EXPECT_TRUE(suggestions().CheckSuggestion(handle_, id).stale);
  EXPECT_TRUE(
      base::Is(suggestions().AcceptSuggestion(handle_, id, std::nullopt, kOwner.id()).error(),
               ErrVersionGone));
}

// Bases rebuilt for one view serve the next: after the note moves on, each suggestion is checked
// against the note rebuilt at its own base, exactly as the store rebuilds it.
TEST_F(NoteSuggestionsTest, AKeptBaseReadsAsAFreshRebuildAfterTheNoteMoves) {
  const std::string first =
      Propose("# Plan\n\nfirst ONE\n\nsecond one\n\nthird one\n\nfourth one\n");
  // Gives the two suggestions different bases: the first is measured before this edit, the second
  // after it.
  Type("# Plan\n\nfirst one\n\nsecond one\n\nthird, edited\n\nfourth one\n");
  const std::string second =
      Propose("# Plan\n\nfirst one\n\nsecond TWO\n\nthird, edited\n\nfourth one\n");
  // The result itself is not needed; this view rebuilds both bases so that the next one can draw
  // on kept bodies.
  ASSERT_TRUE(suggestions().NoteThreads(handle_).ok());
  Type("# Plan\n\nfirst, theirs\n\nsecond one\n\nthird, edited\n\nfourth one\n");
  auto view = suggestions().NoteThreads(handle_);
  ASSERT_TRUE(view.ok()) << view.error().Text();
  EXPECT_EQ(view->checks_made, 2) << "a new version checks again";
  const std::string now = NoteBody();
  for (const std::string& id : {first, second}) {
    const notedoc::Suggestion s = *ThreadOf(id).suggestion;
    // Rebuilds the base from the store without going through the view, as the independent value to
    // compare with.
    auto at_base = store_->versions().LoadAtHeads(DecodeVersion(s.base), note_);
    ASSERT_TRUE(at_base.ok());
    const std::string fresh = notedoc::Body(*at_base).value();
    const SuggestionCheck want = CheckHunksAgainst(fresh, s.hunks, now);
    const SuggestionCheck& got = view->checks.at(id);
    EXPECT_EQ(got.base_body, fresh) << id;
    EXPECT_EQ(got.stale, want.stale) << id;
    EXPECT_EQ(got.conflicts, want.conflicts) << id;
    EXPECT_EQ(got.applied, want.applied) << id;
  }
  // Fixed answers, since the comparisons above use the same check on both sides. The later edit
  // falls in the first item, at most up to 17, so it meets the first suggestion's hunk but ends
  // before the second's, which starts at 19 or later.
  EXPECT_EQ(view->checks.at(first).conflicts, std::vector<bool>{true});
  EXPECT_EQ(view->checks.at(second).conflicts, std::vector<bool>{false});
}

}  // namespace
}  // namespace tavry::reconcile
