/*
 * Checks hunks first as pure values, then as suggestions stored in a real document. The early
 * tests run tables through MakeHunks, SplitParagraphs and ApplyHunks; the later two file, revise
 * and decide a suggestion and read it back through Threads. The last one also joins in Absorb and
 * Rebase, to follow an edit whose text has moved.
 */
#include "notedoc/suggestions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "notedoc/absorb.h"
#include "notedoc/assets.h"
#include "notedoc/comments.h"
#include "notedoc/note.h"
#include "notedoc/splices.h"

namespace tavry::notedoc {
namespace {

using ::testing::ElementsAre;

// A failed ASSERT returns from this helper only, so the calling test carries on with its next
// statement.
void Must(const base::Result<void>& r) { ASSERT_TRUE(r.ok()) << r.error().Text(); }

std::string Json(const std::vector<Hunk>& hunks) {
  base::JsonWriter w;
  w.Value(hunks);
  return w.Finish().value();
}

// Expected offsets are code points of the base. "ten apart" has a gap of 12 with its spaces and
// stays one hunk; "forty apart" has 42, over the limit of 32, so its second hunk starts at 3 + 42
// = 45. The emoji counts as one, which puts "cat" at 2.
TEST(SuggestionsTest, MakeHunksGroupsNearEdits) {
  const std::string pad40(40, '.');
  struct Case {
    std::string name, base, proposed;
    std::vector<Hunk> want;
  } cases[] = {
      {"equal", "same text", "same text", {}},
      {"ten apart",
       "one 0123456789 two",
       "ONE 0123456789 TWO",
       {{0, "one 0123456789 two", "ONE 0123456789 TWO"}}},
      {"forty apart",
       "one " + pad40 + " two",
       "ONE " + pad40 + " TWO",
       {{0, "one", "ONE"}, {45, "two", "TWO"}}},
      {"blank line between", "one\n\ntwo", "ONE\n\nTWO", {{0, "one", "ONE"}, {5, "two", "TWO"}}},
      {"insertion", "ab", "aXb", {{1, "", "X"}}},
      {"after astral letters", "\U0001F600 cat", "\U0001F600 dog", {{2, "cat", "dog"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Hunk> got = MakeHunks(c.base, c.proposed);
    EXPECT_EQ(got, c.want) << Json(got);
    // Applying the hunks to their own base has to give back the proposed text, whatever the
    // grouping.
    EXPECT_EQ(ApplyHunks(c.base, got, std::nullopt).value(), c.proposed);
  }
}

// The cases cover both sides changed, an unchanged paragraph that yields no hunk but still moves
// the offset to 5, unequal counts that prevent a cut, and an empty middle paragraph.
TEST(SuggestionsTest, SplitParagraphs) {
  struct Case {
    std::u32string del, ins;
    std::vector<Hunk> want;
  } cases[] = {
      {U"one\n\ntwo", U"ONE\n\nTWO", {{0, "one", "ONE"}, {5, "two", "TWO"}}},
      {U"one\n\ntwo", U"one\n\nTWO", {{5, "two", "TWO"}}},
      {U"one\n\ntwo", U"ONE TWO", {{0, "one\n\ntwo", "ONE TWO"}}},
      {U"a\n\n\n\nb", U"A\n\n\n\nb", {{0, "a", "A"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(internal::SplitParagraphs(0, c.del, c.ins), c.want);
  // Pins the stored form, field order included.
  EXPECT_EQ(Json({{4, "two", "2"}}), R"([{"at":4,"del":"two","ins":"2"}])");
}

TEST(SuggestionsTest, ApplyHunksChosenAndRefused) {
  const std::string text = "aa bb cc";
  const std::vector<Hunk> hunks = {{0, "aa", "AA"}, {3, "bb", "BB"}, {6, "cc", "CC"}};
  using Chosen = std::optional<std::vector<int64_t>>;
  EXPECT_EQ(ApplyHunks(text, hunks, Chosen(std::vector<int64_t>{0, 2})).value(), "AA bb CC");
  // An empty choice applies nothing, in contrast to nullopt on the next line.
  EXPECT_EQ(ApplyHunks(text, hunks, Chosen(std::vector<int64_t>{})).value(), text);
  EXPECT_EQ(ApplyHunks(text, hunks, std::nullopt).value(), "AA BB CC");
  // Each row breaks one condition. "past the text" wants 2 code points at offset 7 of 8, and the
  // INT64_MAX row would overflow if the check added offset and length. In "text edited at the
  // offset" the hunk for "cc" has already been applied when "bb" fails to match.
  struct Bad {
    std::string name, text;
    std::vector<Hunk> hunks;
    Chosen chosen;
  } bad[] = {
      {"number past the end", text, hunks, Chosen(std::vector<int64_t>{3})},
      {"negative number", text, hunks, Chosen(std::vector<int64_t>{-1})},
      {"text edited at the offset", "aa XX cc", hunks, std::nullopt},
      {"negative offset", text, {{-1, "a", "b"}}, std::nullopt},
      {"past the text", text, {{7, "cc", ""}}, std::nullopt},
      {"huge offset", text, {{INT64_MAX, "", "x"}}, std::nullopt},
      {"reaching into a later hunk", text, {{0, "aa b", "x"}, {3, "bb", "y"}}, std::nullopt},
  };
  for (const Bad& b : bad) {
    base::Result<std::string> got = ApplyHunks(b.text, b.hunks, b.chosen);
    ASSERT_FALSE(got.ok()) << b.name;
    EXPECT_EQ(got.error(), ErrHunkMoved) << b.name;
  }
}

TEST(SuggestionsTest, FileReviseDecide) {
  Doc doc = New(RandomActor(), "one two three", "N.md", "").value();
  // The summary of two spaces counts as blank: it is stored as "" and, as checked below, makes no
  // comment.
  ProposedEdit edit{"heads-1", MakeHunks("one two three", "one 2 three"), "  ", "b1", ""};
  Must(AddSuggestionVia(doc, "s", NewAnchor(doc, 4, 7).value(), "c", "ann", 10, edit));
  std::vector<Thread> threads = Threads(doc);
  ASSERT_EQ(threads.size(), 1u);
  ASSERT_TRUE(threads[0].suggestion);
  EXPECT_EQ(threads[0].suggestion->summary, "");
  EXPECT_EQ(threads[0].suggestion->hunks, (std::vector<Hunk>{{4, "two", "2"}}));
  // One each for "k", "p", "bs", "sm" and "bt"; the empty `via` was not stored, so it adds none.
  EXPECT_EQ(threads[0].suggestion->proposal_ops.size(), 5u);
  EXPECT_FALSE(threads[0].suggestion->state_ops);
  EXPECT_TRUE(threads[0].comments.empty());

  // The author has no comment yet, so this summary becomes comment "c1". Passing no anchor also
  // removes the one set when filing.
  Must(SetSuggestionPatch(doc, "s", std::nullopt, "c1", 20, "heads-2", {{4, "two", "II"}},
                          "Use a numeral"));
  // An empty summary leaves "c1" alone, and the next call rewrites it in place. That is why "c2"
  // and "c3" never appear and the edit time is 40.
  Must(SetSuggestionPatch(doc, "s", std::nullopt, "c2", 30, "heads-2", {{4, "two", "2"}}, ""));
  Must(SetSuggestionPatch(doc, "s", std::nullopt, "c3", 40, "heads-2", {{4, "two", "2"}},
                          "Use digits"));
  Must(SetSuggestionState(doc, "s", "declined", "bob", 50, false, "", std::nullopt));
  Thread t = Threads(doc)[0];
  EXPECT_FALSE(t.anchor);
  ASSERT_EQ(t.comments.size(), 1u);
  EXPECT_EQ(t.comments[0].id, "c1");
  EXPECT_EQ(t.comments[0].text, "Use digits");
  EXPECT_EQ(t.comments[0].edited, 40);
  const Suggestion& s = *t.suggestion;
  EXPECT_EQ(s.base, "heads-2");
  EXPECT_EQ(s.state, "declined");
  EXPECT_EQ(s.state_at, 50);
  // No numbers were passed, and the empty string stored for them reads back as nullopt.
  EXPECT_FALSE(s.accepted);
  ASSERT_TRUE(s.state_ops);
  EXPECT_EQ(s.state_ops->size(), 6u);

  // Replaces the earlier decision in full, with no need to reopen the suggestion first.
  Must(SetSuggestionState(doc, "s", "accepted", "cat", 60, true, "heads-3",
                          std::vector<int64_t>{0}));
  EXPECT_EQ(Threads(doc)[0].suggestion->accepted, std::vector<int64_t>{0});
  EXPECT_TRUE(Threads(doc)[0].suggestion->edited);

  Must(AddThread(doc, "plain", std::nullopt, "c9", "ann", 1, "just a comment"));
  // The calls run while this array is being built, on the document as left above. The patch of "s"
  // with no hunks is refused before its thread is looked up.
  struct Refused {
    base::Result<void> got;
    base::Error want;
  } refused[] = {
      {AddSuggestionVia(doc, "s2", std::nullopt, "c", "ann", 1, ProposedEdit{}),
       ErrNothingSuggested},
      {SetSuggestionPatch(doc, "s", std::nullopt, "c", 1, "", {}, ""), ErrNothingSuggested},
      {SetSuggestionPatch(doc, "none", std::nullopt, "c", 1, "", {{0, "", "x"}}, ""),
       ErrNoSuchThread},
      {SetSuggestionState(doc, "plain", "accepted", "bob", 1, false, "", std::nullopt),
       ErrNotASuggestion},
  };
  for (const Refused& r : refused) {
    ASSERT_FALSE(r.got.ok());
    EXPECT_EQ(r.got.error(), r.want);
  }
}

// The note moved on after the suggestion was filed: its hunks are applied to the text they were
// measured on, and that edit is carried to where the text stands now.
TEST(SuggestionsTest, DecidedAfterTheTextMoved) {
  const std::string base = "Intro.\n\nThe cat sat on the mat.\n\nEnd.";
  Doc doc = New(RandomActor(), base, "N.md", "").value();
  // Taken before filing, so that BodyAt can later return the very text the hunks were measured on.
  std::vector<crdt::ChangeHash> filed_at = doc.Heads();
  ProposedEdit edit{"v1", MakeHunks(base, "Intro.\n\nThe dog sat on the mat.\n\nEnd."), "dog", "",
                    "agent"};
  Must(AddSuggestionVia(doc, "s", NewAnchor(doc, 12, 15).value(), "c", "ann", 1, edit));
  Absorb(doc, "A new first paragraph.\n\nIntro.\n\nThe cat sat on the mat.\n\nEnd.").value();

  // The new paragraph is 22 code points plus 2 for the blank line, so the anchor moves from [12,
  // 15) to [36, 39).
  std::vector<Span> spans = ThreadSpans(doc, Threads(doc)).value();
  EXPECT_EQ(spans[0], (Span{36, 39, false}));  // the passage moved with the text
  Suggestion s = *Threads(doc)[0].suggestion;
  EXPECT_EQ(s.via, "agent");
  // The stored hunk still says offset 12, where the current body reads "par" and not "cat".
  // Applying it to the old text first and carrying the result over with Rebase avoids that
  // mismatch.
  std::string then = BodyAt(doc, filed_at).value();
  std::string accepted = ApplyHunks(then, s.hunks, std::nullopt).value();
  RebaseResult merged = Rebase(then, accepted, Body(doc).value());
  EXPECT_EQ(merged.missed, 0);
  Absorb(doc, merged.text).value();
  Must(SetSuggestionState(doc, "s", "accepted", "bob", 2, false, "v2", std::vector<int64_t>{0}));
  EXPECT_EQ(Body(doc).value(),
            "A new first paragraph.\n\nIntro.\n\nThe dog sat on the mat.\n\nEnd.");
  // The hunks no longer apply at their offsets in the current text.
  EXPECT_FALSE(ApplyHunks(Body(doc).value(), s.hunks, std::nullopt).ok());
}

}  // namespace
}  // namespace tavry::notedoc
