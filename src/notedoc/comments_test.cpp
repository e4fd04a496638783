/*
 * Exercises comment threads on real in-memory documents: quoting a passage and finding it again
 * after edits, reading back replies, reactions and resolution, and copying threads into another
 * document. Most tests build a note, write through the public calls, then compare what Threads and
 * ThreadSpans read from the document. Times are small integers chosen by the test, so the sort
 * order is fixed and no clock is involved. Values no writer would accept are put in with raw
 * operations and then committed, to check how the readers treat them.
 */
#include "notedoc/comments.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "canvas/element_test_util.h"
#include "notedoc/absorb.h"
#include "notedoc/board.h"
#include "notedoc/comment_store.h"
#include "notedoc/merge_test_util.h"
#include "notedoc/note.h"

namespace tavry::notedoc {
namespace {

using ::testing::ElementsAre;
using testing::Messages;

Doc NewNote(std::string_view body) { return New(RandomActor(), body, "N.md", "").value(); }

// ASSERT_TRUE returns from this helper only, so after a failed write the calling test carries on
// and may fail again further down.
void Must(const base::Result<void>& r) { ASSERT_TRUE(r.ok()) << r.error().Text(); }

// An equal count before and after a call shows that the call committed nothing.
size_t ChangeCount(const Doc& doc) { return doc.ChangeMetadata().size(); }

TEST(CommentsTest, NewAnchorClampsAndQuotes) {
  Doc doc = NewNote("Hello world");
  // The start -5 clamps to 0, so the passage is [0, 3) with nothing before it; the 8 characters
  // left after it fit the context whole.
  Anchor a = NewAnchor(doc, -5, 3).value();
  EXPECT_EQ(a.quote, "Hel");
  EXPECT_EQ(a.before, "");
  EXPECT_EQ(a.after, "lo world");
  // Three ways to end up with no passage: an empty range, a range wholly past the 11 characters of
  // the body, and a reversed one.
  for (auto [from, to] : {std::pair{4, 4}, {20, 30}, {5, 2}}) {
    base::Result<Anchor> bad = NewAnchor(doc, from, to);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), ErrCommentNeedsPassage);
  }
  // "é" takes two bytes but is one code point, so offset 1 is the first "x"; counted in bytes it
  // would split the letter. The passage has 600 code points and its quote stops at 500; of the 100
  // that follow it, 32 are kept.
  std::string long_text = "é" + std::string(700, 'x');
  Doc big = NewNote(long_text);
  Anchor wide = NewAnchor(big, 1, 601).value();
  EXPECT_EQ(wide.quote, std::string(500, 'x'));
  EXPECT_EQ(wide.before, "é");
  EXPECT_EQ(wide.after, std::string(32, 'x'));
  Must(AddThread(big, "t", wide, "c", "ann", 1, "long"));
  // The span covers all 600 code points although only 500 are quoted, because it comes from the
  // cursors and not from the quote.
  EXPECT_EQ(ThreadSpans(big, Threads(big)).value(), std::vector<Span>{(Span{1, 601, false})});
}

// Leading spaces survive while leading newlines and trailing blanks go. Text over 10000 characters
// is cut, not refused, and the last two cases sit on either side of that limit.
TEST(CommentsTest, CleanComment) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"  hi  \n\n", "  hi"},
      {"\n\nhi", "hi"},
      {"a\r\nb\r", "a\nb"},
      {std::string(10001, 'z'), std::string(10000, 'z')},
      {std::string(10000, 'z'), std::string(10000, 'z')},
  };
  for (const Case& c : cases) EXPECT_EQ(internal::CleanComment(c.in).value(), c.want);
  // U+3000, the ideographic space, counts as blank too, so a comment made only of it and newlines
  // is refused.
  for (std::string blank : {" \t ", "", "\n\u3000\n"}) {
    base::Result<std::string> got = internal::CleanComment(blank);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().Text(), "notedoc: a comment needs some text");
  }
}

TEST(CommentsTest, PassageFollowsEditsAndDetachesWhenGone) {
  constexpr std::string_view kText = "Hello brave new world";
  struct Case {
    std::string name, edited;
    Span want;
  } cases[] = {
      {"untouched", std::string(kText), {6, 15, false}},
      {"text inserted before", "Oh! Hello brave new world", {10, 19, false}},
      {"text inserted inside", "Hello brave shiny new world", {6, 21, false}},
      {"first letter deleted", "Hello rave new world", {6, 14, false}},
      {"last letter deleted", "Hello brave ne world", {6, 14, false}},
      {"whole passage deleted", "Hello  world", {6, 6, true}},
      // The start cursor falls forward past the new words, the end cursor back before them.
      {"passage retyped", "Hello BRAVE NEW world", {15, 15, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Doc doc = NewNote(kText);
    // The passage [6, 15) is "brave new". Its anchor is made before the edit, so the cursors must
    // carry it through: "Oh! " in front adds 4 to both ends, " shiny" inside adds 6 to the end
    // only. Each case has its own document, so edits don't pile up.
    Must(AddThread(doc, "t", NewAnchor(doc, 6, 15).value(), "c", "ann", 1, "hm"));
    Absorb(doc, c.edited).value();
    EXPECT_EQ(ThreadSpans(doc, Threads(doc)).value(), std::vector<Span>{c.want});
  }
}

TEST(CommentsTest, SpansOfEveryKindOfThread) {
  // Element b is expected to read as gone although the board was made with it, so its thread comes
  // back detached just like the one about "zz", which the board was not given.
  Doc doc = NewWhiteboard(RandomActor(),
                          {canvas::MakeElement("a", "rect", "i", {{"p", "1,1"}}),
                           canvas::MakeElement("b", "rect", "k", {{"p", "2,2"}}, 5)},
                          "B.svg", false, {}, "")
                .value();
  Must(AddThread(doc, "note", std::nullopt, "c1", "ann", 1, "about all"));
  Must(AddElementThread(doc, "live", "a", "c2", "ann", 2, "this box"));
  Must(AddElementThread(doc, "gone", "b", "c3", "ann", 3, "that box"));
  Must(AddElementThread(doc, "never", "zz", "c4", "ann", 4, "no box"));
  // Neither empty cursors nor malformed ones may fail the whole call: each such thread gets {0, 0,
  // true} and the others keep their spans.
  Must(AddThread(doc, "blank", Anchor{"", "", "old words", "", ""}, "c5", "ann", 5, "lost"));
  Must(AddThread(doc, "junk", Anchor{"x", "y@zz", "q", "", ""}, "c6", "ann", 6, "junk"));
  EXPECT_EQ(ThreadSpans(doc, Threads(doc)).value(), (std::vector<Span>{{-1, -1, false},
                                                                       {-1, -1, false},
                                                                       {-1, -1, true},
                                                                       {-1, -1, true},
                                                                       {0, 0, true},
                                                                       {0, 0, true}}));
  base::Result<void> none = AddElementThread(doc, "t", "", "c", "ann", 7, "x");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), ErrCommentNeedsPassage);
}

TEST(CommentsTest, CommentsReactionsResolution) {
  Doc doc = NewNote("Some text");
  EXPECT_TRUE(Threads(doc).empty());
  Must(AddThread(doc, "t", std::nullopt, "c1", "ann", 10, "First"));
  // Written second but dated 5, so it must sort ahead of c1, dated 10.
  Must(AddComment(doc, "t", "c2", "bob", 5, "Earlier reply"));
  Must(AddComment(doc, "t", "c3", "bob", 20, "Reply"));
  size_t base = ChangeCount(doc);

  const std::string thumbs(kReactions[0]);
  const std::string heart(kReactions[3]);
  Must(SetReaction(doc, "t", "c1", "bob", thumbs, true, 30));
  Must(SetReaction(doc, "t", "c1", "bob", thumbs, true, 40));  // kept at 30
  Must(SetReaction(doc, "t", "c1", "ann", heart, true, 25));
  Must(SetReaction(doc, "t", "c1", "cat", thumbs, false, 50));  // nothing to remove
  Must(EditComment(doc, "t", "c3", "Reply  \n", 60));           // cleans to the same text
  Must(SetResolved(doc, "t", "ann", 0));                        // open already
  Must(SetResolved(doc, "t", "ann", 70));
  Must(SetResolved(doc, "t", "bob", 80));  // resolved already
  Must(DeleteComment(doc, "t", "c2"));
  Must(DeleteComment(doc, "t", "c2"));
  // Ten calls, four commits: bob's thumbs at 30, ann's heart, the resolution at 70 and the first
  // deletion. The other six find the document already as asked and write nothing.
  EXPECT_EQ(ChangeCount(doc), base + 4);

  std::vector<Thread> threads = Threads(doc);
  ASSERT_EQ(threads.size(), 1u);
  const Thread& t = threads[0];
  EXPECT_EQ(t.resolved_at, 70);
  EXPECT_EQ(t.resolved_by, "ann");
  ASSERT_EQ(t.comments.size(), 3u);
  // By time the order is c2 (5), c1 (10), c3 (20), so index 1 below is c1 with the reactions and
  // index 2 is c3, whose edit changed nothing.
  EXPECT_EQ(t.comments[0].id, "c2");
  EXPECT_TRUE(t.comments[0].gone);
  EXPECT_EQ(t.comments[0].text, "");
  EXPECT_EQ(t.comments[2].edited, 0);
  const std::vector<Reaction>& rx = t.comments[1].reactions;
  ASSERT_EQ(rx.size(), 2u);
  // The heart was added after the thumbs but is dated 25 against 30, so it comes first.
  EXPECT_EQ(rx[0].emoji, heart);
  EXPECT_EQ(rx[1].by, "bob");
  EXPECT_EQ(rx[1].at, 30);

  Must(SetReaction(doc, "t", "c1", "bob", thumbs, false, 90));
  EXPECT_EQ(Threads(doc)[0].comments[1].reactions.size(), 1u);

  // The calls run while the array is being built, before the first check. The bare heart lacks
  // U+FE0F and so differs from the listed one.
  struct Refused {
    std::string name;
    base::Result<void> got;
    base::Error want;
  } refused[] = {
      {"bare heart", SetReaction(doc, "t", "c1", "bob", "\u2764", true, 1), ErrNotAReaction},
      {"reply to nothing", AddComment(doc, "x", "c9", "bob", 1, "hi"), ErrNoSuchThread},
      {"blank reply", AddComment(doc, "t", "c9", "bob", 1, " "), ErrCommentNeedsText},
      {"edit of nothing", EditComment(doc, "t", "c9", "hi", 1), ErrNoSuchComment},
      {"edit of a deleted one", EditComment(doc, "t", "c2", "back", 1), ErrCommentDeleted},
      {"resolve nothing", SetResolved(doc, "x", "bob", 1), ErrNoSuchThread},
      {"anchor nothing", SetAnchor(doc, "x", Anchor{}), ErrNoSuchThread},
  };
  for (const Refused& r : refused) {
    ASSERT_FALSE(r.got.ok()) << r.name;
    EXPECT_EQ(r.got.error(), r.want) << r.name;
  }
  // Commits whatever a refused call might have left pending; the deleted comment must still read
  // empty afterwards.
  doc.Commit("after", 1);
  EXPECT_EQ(Threads(doc)[0].comments[0].text, "");
}

TEST(CommentsTest, ReactionKeysOfOtherKindsAreSkipped) {
  Doc doc = NewNote("x");
  Must(AddThread(doc, "t", std::nullopt, "c", "ann", 1, "hi"));
  Must(SetReaction(doc, "t", "c", "bob", kReactions[2], true, 5));
  ObjId c = *internal::CommentObj(doc, "t", "c");
  ObjId rx = MapObj(doc, c, "rx", false).value().obj;
  // An unlisted emoji, no separator, an empty emoji, and the heart without U+FE0F: each is skipped
  // on reading, and the valid reaction beside them still shows.
  for (std::string key : {"x|bob", "nobar", "|bob", "\u2764|bob"})
    doc.Put(rx, key, crdt::NewInt(1));
  doc.Commit("odd", 1);
  std::vector<Reaction> got = Threads(doc)[0].comments[0].reactions;
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].emoji, kReactions[2]);
}

TEST(CommentsTest, ThreadsOpenedApartAreBothListed) {
  // The base has no thread when it forks, so each side opens its first one without knowing of the
  // other.
  Doc base = NewNote("Shared text");
  std::vector<Doc> copies = testing::MergedForks(
      base, [](Doc& d) { Must(AddThread(d, "ta", std::nullopt, "ca", "ann", 20, "from a")); },
      [](Doc& d) {
        Must(AddThread(d, "tb", NewAnchor(d, 0, 6).value(), "cb", "bob", 10, "from b"));
      });
  ASSERT_EQ(copies.size(), 3u);
  for (const Doc& d : copies) {
    std::vector<Thread> threads = Threads(d);
    ASSERT_EQ(threads.size(), 2u);
    // Time decides the order, 10 before 20, so each copy lists the threads alike.
    EXPECT_EQ(threads[0].id, "tb");
    EXPECT_EQ(threads[1].id, "ta");
    EXPECT_EQ(ThreadSpans(d, threads).value()[0], (Span{0, 6, false}));
  }
}

TEST(CommentsTest, CopyCarriesThreadsIntoAFreshDocument) {
  Doc source = NewNote("Alpha beta gamma");
  Must(AddThread(source, "t1", NewAnchor(source, 6, 10).value(), "c1", "ann", 1, "beta?"));
  Must(AddThread(source, "t2", NewAnchor(source, 11, 16).value(), "c2", "bob", 2, "gamma"));
  Must(EditComment(source, "t1", "c1", "beta!", 3));
  Must(SetReaction(source, "t1", "c1", "bob", kReactions[1], true, 4));
  Must(SetResolved(source, "t2", "ann", 5));
  // Each letter of "beta" is replaced, so t1 detaches, while t2's "gamma" is untouched.
  Absorb(source, "Alpha BETA gamma").value();  // t1's passage is gone
  // t2 ends where the body ends, so this insertion lands right at its end cursor. The last check
  // compares with the source's own span instead of fixed numbers.
  Absorb(source, "Alpha BETA gamma!").value();

  // The target must hold the source's text before the copy, since passages are anchored again by
  // position. CopyComments doesn't commit, hence the explicit Commit.
  Doc target = NewNote(Body(source).value());
  Must(CopyComments(target, source));
  target.Commit("copy", 1);
  std::vector<Thread> was = Threads(source), now = Threads(target);
  ASSERT_EQ(now.size(), 2u);
  EXPECT_EQ(now[0].anchor->start, "");
  EXPECT_EQ(now[0].anchor->quote, "beta");
  EXPECT_EQ(now[0].comments[0].text, "beta!");
  EXPECT_EQ(now[0].comments[0].edited, 3);
  EXPECT_EQ(now[0].comments[0].reactions.size(), 1u);
  EXPECT_EQ(now[1].resolved_at, 5);
  // A detached passage keeps its words but no cursors; an attached one covers the same text.
  EXPECT_EQ(ThreadSpans(source, was).value()[0], (Span{10, 10, true}));
  // t1 stands at {10, 10} in the source but reads {0, 0} in the copy: without cursors its place is
  // not carried over.
  EXPECT_EQ(ThreadSpans(target, now).value(),
            (std::vector<Span>{{0, 0, true}, ThreadSpans(source, was).value()[1]}));
}

}  // namespace
}  // namespace tavry::notedoc

namespace tavry::notedoc {
namespace {

// What another device wrote with raw operations is read no larger than a writer may write it.
TEST(CommentsTest, ReadsAreHeldToWhatAWriterMayStore) {
  Doc doc = NewNote("Hello world");
  Must(AddThread(doc, "t", NewAnchor(doc, 0, 5).value(), "c", "ann", 1, "hi"));
  Must(AddSuggestionVia(doc, "s", std::nullopt, "sc", "ann", 2,
                        ProposedEdit{"v", {{0, "Hello", "Hi"}}, "", "", ""}));
  const ObjId thread = *internal::ThreadObj(doc, "t");
  const ObjId comment = *internal::CommentObj(doc, "t", "c");
  const ObjId suggestion = *internal::ThreadObj(doc, "s");
  const std::string wide = "é" + std::string(10050, 'w');
  // PutStr bypasses the cleaning and cutting done by the writers, so the limits checked below are
  // those of the readers.
  internal::PutStr(doc, comment, "t", wide);
  internal::PutStr(doc, thread, "q", std::string(600, 'q'));
  internal::PutStr(doc, thread, "b", "é" + std::string(40, 'b'));
  internal::PutStr(doc, thread, "a", std::string(40, 'a') + "é");
  doc.Commit("raw", 3);
  const Thread t = Threads(doc).at(0).id == "t" ? Threads(doc).at(0) : Threads(doc).at(1);
  // The cut is at 10000 code points: "é" and 9999 "w", which make 10001 bytes.
  EXPECT_EQ(t.comments.at(0).text, wide.substr(0, 10001)) << "é is two bytes, one code point";
  EXPECT_EQ(t.anchor->quote, std::string(500, 'q'));
  // The "é" sits at the far end of each context, so it must be the part dropped: the text before
  // keeps its last 32 characters, the text after its first 32.
  EXPECT_EQ(t.anchor->before, std::string(32, 'b')) << "the context nearest the passage";
  EXPECT_EQ(t.anchor->after, std::string(32, 'a'));

  // Overwrites the stored hunks and reads them back. The fallback has one hunk, a size no case
  // wants, so a missing thread can't pass for an empty list.
  auto hunks_of = [&](const std::string& p) {
    internal::PutStr(doc, suggestion, "p", p);
    doc.Commit("raw", 4);
    for (const Thread& read : Threads(doc)) {
      if (read.id == "s") return read.suggestion->hunks;
    }
    return std::vector<Hunk>{{-1, "missing", ""}};
  };
  std::string many = "[";
  // Makes 4097 hunks, one over the limit; the wanted result is none at all, not the first 4096.
  for (int i = 0; i < 4097; ++i)
    many += std::string(i ? "," : "") + R"({"at":1,"del":"","ins":"x"})";
  many += "]";
  // Exactly 16 MiB; the extra "x" in the last case takes the text one byte over.
  const std::string huge(size_t{16} << 20, 'h');
  const struct {
    const char* name;
    std::string p;
    size_t want;
  } cases[] = {
      {"in bounds", R"([{"at":0,"del":"a","ins":"b"},{"at":4,"del":"","ins":"c"}])", 2},
      {"more than 4096", many, 0},
      {"offsets going back", R"([{"at":4,"del":"","ins":"c"},{"at":0,"del":"a","ins":"b"}])", 0},
      {"an offset below 0", R"([{"at":-1,"del":"","ins":"c"}])", 0},
      {"more than 16 MiB of text", R"([{"at":0,"del":"","ins":")" + huge + R"(x"}])", 0},
  };
  // A list is read whole or not at all: the case with offsets going back holds the same two hunks
  // as the first, only swapped, and yields nothing.
  for (const auto& c : cases) EXPECT_EQ(hunks_of(c.p).size(), c.want) << c.name;
}

}  // namespace
}  // namespace tavry::notedoc
