/*
 * Checks how a new text of a note becomes edits of its document: computing splices, applying them,
 * committing them, and carrying edits over to a third text. The splice tests work on plain
 * strings, with positions counted in code points of the text as edited so far. The absorb tests go
 * through a real Doc and read back the body, title and commit messages, so an absorb that should
 * change nothing is also checked by the commit it must not leave. Concurrent cases fork one note,
 * edit both sides and compare the merged copies.
 */
#include "notedoc/absorb.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "base/sanitizer.h"
#include "crdt/errors.h"
#include "notedoc/merge_test_util.h"
#include "notedoc/note.h"
#include "textdiff/diff_test_util.h"

// The recorded editing sessions live in the shared data folder the tests are given.
#define TAVRY_SHARED_DIR std::getenv("TAVRY_SHARED")
#include "../../bench/editing_trace.h"
#include "../../bench/note_rewrite.h"

namespace tavry::notedoc {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::Messages;

Doc NoteWith(std::string_view body) { return New(RandomActor(), body, "n.md", "").value(); }

TEST(SplicesTest, ComputeSplices) {
  // A replacement is a deletion followed by an insertion at the same place: for "cat" to "cut",
  // {1, 1, ""} leaves "ct" and {1, 0, "u"} then fills the gap. In the second case the position is
  // 2 and not the byte offset 3, because the first letter takes two bytes.
  struct Case {
    std::string old_text, new_text;
    std::vector<Splice> want;
  } cases[] = {
      {"cat", "cut", {{1, 1, ""}, {1, 0, "u"}}},
      {"\xC3\xA9 b", "\xC3\xA9 c", {{2, 1, ""}, {2, 0, "c"}}},
      {"same", "same", {}},
      {"", "new", {{0, 0, "new"}}},
      {"gone", "", {{0, 4, ""}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ComputeSplices(c.old_text, c.new_text), c.want) << c.old_text;
    EXPECT_EQ(ApplySplices(c.old_text, c.want), c.new_text) << c.old_text;
  }
}

// Line by line: whatever changed, the splices make the new text; where few lines of many change,
// they change only the code points that differ, counted past multi-byte ones before them.
TEST(SplicesTest, ComputeLineSplices) {
  // One line in twenty differs, by a single digit (10 against 90), so 100 of the 2000 lines
  // change.
  std::string many, edited;
  for (int i = 0; i < 2000; i++) {
    many += "<rect id=\"e" + std::to_string(i) + "\" p=\"10,10\"/>\n";
    edited +=
        "<rect id=\"e" + std::to_string(i) + "\" p=\"" + (i % 20 == 0 ? "90" : "10") + ",10\"/>\n";
  }
  struct Case {
    std::string name, old_text, new_text;
  } cases[] = {
      {"equal", "a\nb\n", "a\nb\n"},
      {"one line", "\xC3\xA9\nab\nc\n", "\xC3\xA9\naX\nc\n"},
      {"lines added and gone", "a\nb\nc\nd\n", "a\nnew\nc\nd\nmore\n"},
      {"no last line feed", "a\nb", "a\nc"},
      {"from nothing", "", "a\nb\n"},
      {"to nothing", "a\nb\n", ""},
      {"all new", "a\nb\n", "x\ny\nz\n"},
      {"repeated lines", "x\nx\nx\n", "x\ny\nx\nx\n"},
      {"spread over many", many, edited},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Splice> got = ComputeLineSplices(c.old_text, c.new_text);
    EXPECT_EQ(ApplySplices(c.old_text, got), c.new_text);
    EXPECT_EQ(got.empty(), c.old_text == c.new_text);
  }
  EXPECT_EQ(ComputeLineSplices("\xC3\xA9\nab\nc\n", "\xC3\xA9\naX\nc\n"),
            (std::vector<Splice>{{3, 1, ""}, {3, 0, "X"}}));
  // Each of the 100 changed lines needs one deletion of "1" and one insertion of "9", hence 200
  // splices. Replacing whole lines would also reproduce the text, so the size of each splice is
  // checked too.
  std::vector<Splice> spread = ComputeLineSplices(many, edited);
  EXPECT_EQ(spread.size(), 200u);
  for (const Splice& s : spread) EXPECT_LE(s.del + s.ins.size(), 1u);
}

TEST(SplicesTest, ApplySplicesRefusesWhatDoesNotFit) {
  // Position 3 would still be the end of "abc"; 4 is past it. The next splice starts inside the
  // text but wants two code points where one is left. Either way the result is empty, not a partly
  // edited text.
  EXPECT_EQ(ApplySplices("abc", {{4, 0, "x"}}), "");
  EXPECT_EQ(ApplySplices("abc", {{2, 2, ""}}), "");
  // A later splice may reach back before an earlier one.
  EXPECT_EQ(ApplySplices("abcdef", {{4, 1, "X"}, {1, 1, "Y"}}), "aYcdXf");
}

// Consecutive revisions of one note: each absorbed as splices that reproduce it, one commit each.
void AbsorbRevisions(const std::vector<std::string>& revisions) {
  Doc doc = NoteWith(revisions.front());
  // The commit that created the note is the first one.
  size_t commits = 1;
  for (size_t i = 1; i < revisions.size(); i++) {
    const std::string& old_text = revisions[i - 1];
    const std::string& new_text = revisions[i];
    // The splices are tried on plain strings before the document is touched, so a wrong diff can
    // be told from a wrong write. A failed ASSERT returns from this helper only; the calling test
    // goes on.
    ASSERT_EQ(ApplySplices(old_text, ComputeSplices(old_text, new_text)), new_text) << i;
    bool changed = Absorb(doc, new_text).value();
    EXPECT_EQ(changed, old_text != new_text);
    if (changed) commits++;
    ASSERT_EQ(Body(doc).value(), new_text) << i;
  }
  EXPECT_EQ(doc.ChangeMetadata().size(), commits);
  // A save and load round trip shows that the last text is held by the stored changes and not just
  // by the live document.
  Doc loaded = Doc::Load(doc.Save().value()).value();
  EXPECT_EQ(Body(loaded).value(), revisions.back());
}

TEST(AbsorbTest, GeneratedRevisions) {
  // The seed is fixed and the raw output of mt19937 is defined by the standard, so a failing
  // revision comes back with the same index on the next run. The pieces mix code points of one to
  // four bytes, where byte and code point offsets drift apart.
  std::mt19937 rng(17);
  const std::vector<std::string> pieces = {
      "a", "b", " ", "\n", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "word ", "# "};
  std::vector<std::u32string> text(1);
  std::vector<std::string> revisions{""};
  std::string current;
  for (int rev = 0; rev < 200; rev++) {
    // Edits are made on code points, so that no cut lands inside a multi-byte character.
    std::u32string cps = textdiff::ToCodePoints(current);
    int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; e++) {
      size_t at = cps.empty() ? 0 : rng() % (cps.size() + 1);
      // Deletions are clipped to what is left after `at`. Edits may also delete and insert
      // nothing, which can repeat a revision; AbsorbRevisions then expects no commit for it.
      size_t del = std::min<size_t>(rng() % 5, cps.size() - at);
      std::u32string ins;
      for (size_t k = rng() % 6; k > 0; k--) {
        ins += textdiff::ToCodePoints(pieces[rng() % pieces.size()]);
      }
      cps.replace(at, del, ins);
    }
    current = textdiff::ToUTF8(cps);
    revisions.push_back(current);
  }
  AbsorbRevisions(revisions);
}

TEST(AbsorbTest, EditingTraceSnapshots) {
  if (std::getenv("TAVRY_SHARED") == nullptr) GTEST_SKIP() << "no shared data folder";
  for (const char* name : {"seph-blog1", "sveltecomponent"}) {
    const bench::Trace& trace = bench::EditingTrace(name);
    std::vector<std::string> revisions{trace.start};
    std::string text = trace.start;
    // A quarter as many revisions under the sanitizer, where each absorb costs ten times as much.
    const size_t revisions_wanted = base::kUnderAddressSanitizer ? 15 : 60;
    // The wanted number is only approximate: 1000 transactions with 60 wanted give a step of 16,
    // so 62 regular snapshots plus the last one. With fewer transactions than wanted the step
    // stays 1, as a step of 0 would make the modulo below undefined.
    size_t every = std::max<size_t>(1, trace.txns.size() / revisions_wanted);
    for (size_t i = 0; i < trace.txns.size(); i++) {
      for (const bench::Patch& p : trace.txns[i]) text.replace(p.pos, p.del, p.ins);
      if ((i + 1) % every == 0 || i + 1 == trace.txns.size()) revisions.push_back(text);
    }
    // Confirms that the patches were replayed correctly before anything is blamed on Absorb; this
    // needs the last transaction to be a snapshot whatever the step.
    ASSERT_EQ(revisions.back(), trace.end) << name;
    AbsorbRevisions(revisions);
  }
}

TEST(AbsorbTest, SameTextCommitsNothing) {
  Doc doc = NoteWith("# A\nline");
  EXPECT_FALSE(Absorb(doc, "# A\nline").value());
  // Line endings alone are no change: CRLF input compares equal to the body held with plain line
  // feeds.
  EXPECT_FALSE(Absorb(doc, "# A\r\nline").value());
  EXPECT_TRUE(Absorb(doc, "# A\nother line").value());
  EXPECT_EQ(ScalarStr(doc, "title"), "A");
  EXPECT_THAT(Messages(doc), ElementsAre("create", "absorb"));
}

TEST(AbsorbTest, OneWordEditIsAFewOps) {
  std::string body;
  for (int i = 0; i < 2000; i++) body += "line " + std::to_string(i) + " of the note\n";
  Doc doc = NoteWith(body);
  std::string edited = body;
  edited.replace(edited.find("line 1000 of"), 4, "verse");
  // Sums the operation counters of the actors; the growth between two calls is taken as the number
  // of operations an absorb added.
  auto ops = [](const Doc& d) {
    uint64_t n = 0;
    for (const auto& [actor, counter] : d.OpClock()) n += counter;
    return n;
  };
  uint64_t before = ops(doc);
  ASSERT_TRUE(Absorb(doc, edited).value());
  // Replacing "line" by "verse" outright costs at most 4 deletions and 5 insertions, which leaves
  // 3 for the title. Rewriting even the one line would exceed the limit.
  EXPECT_LE(ops(doc) - before, 12u);  // the changed letters and the title
}

// A base that is not the body's text makes a splice fail part-way: the document is left as its
// last commit left it, and the next unrelated commit carries nothing of the failed attempt.
TEST(AbsorbTest, FailedAbsorbLeavesNothingPending) {
  // The splices computed from `base` aim at positions 10 and 90, both past the end of this
  // five-character body.
  Doc doc = NoteWith("short");
  std::string base(100, 'x');
  std::string edited = base;
  edited[10] = 'y';
  edited[90] = 'z';
  base::Result<bool> got = AbsorbFrom(doc, base, edited);
  ASSERT_FALSE(got.ok());
  EXPECT_THAT(got.error().Text(), HasSubstr("out of range"));
  EXPECT_EQ(Body(doc).value(), "short");
  // An unrelated commit would pick up operations still pending from the failed absorb. The peer is
  // built from the changes alone, so it shows what was really committed.
  Tombstone(doc, 7);
  Doc peer = Doc::New();
  ASSERT_TRUE(peer.ApplyChangesOrdered(doc.Changes()).ok());
  EXPECT_EQ(Body(peer).value(), "short");
  EXPECT_EQ(ScalarStr(peer, "title"), "");
}

// A file with a stray Latin-1 byte: the note holds U+FFFD for it, and the file as it stands on
// disk keeps absorbing, with or without a base that holds the same byte.
TEST(AbsorbTest, StrayInvalidByteKeepsAbsorbing) {
  std::string file = "# Caf\xE9\n";
  for (int i = 0; file.size() < 3000; i++) file += "line " + std::to_string(i) + "\n";
  Doc doc = NoteWith(file);
  EXPECT_EQ(Body(doc).value(), base::ToValidUTF8(file));
  EXPECT_EQ(ScalarStr(doc, "title"), "Caf\uFFFD");
  // The raw file differs from the body byte for byte, yet must count as unchanged, because the
  // body already holds its converted form.
  EXPECT_FALSE(Absorb(doc, file).value());
  std::string edited = file + "a line 3,000 bytes away\n";
  EXPECT_TRUE(Absorb(doc, edited).value());
  // Here the base carries the stray byte as well. Its positions have to match those of the
  // converted body, so base and new text must be converted alike.
  EXPECT_TRUE(AbsorbFrom(doc, edited, edited + "\xFF").value());
  EXPECT_EQ(Body(doc).value(), base::ToValidUTF8(edited + "\xFF"));
  EXPECT_EQ(ScalarStr(doc, "title"), "Caf\uFFFD");
  EXPECT_THAT(Messages(doc), ElementsAre("create", "absorb", "absorb"));
}

TEST(AbsorbTest, MismatchNamesTheFirstDifference) {
  // The arguments are the text obtained, the old text and the text wanted. The difference is
  // reported at 3 although it lies at byte 4, since the accented letter is one code point.
  base::Error e = internal::MismatchError("ab\u00E9d", "abc", "ab\u00E9x");
  EXPECT_TRUE(base::Is(e, ErrSplicesMismatch));
  EXPECT_EQ(e.Text(),
            "notedoc: computed splices do not reproduce the incoming text (4 runes from 3, "
            "want 4; first difference at code point 3)");
}

uint64_t OpCount(const Doc& d) {
  uint64_t n = 0;
  for (const auto& [actor, counter] : d.OpClock()) n += counter;
  return n;
}

// Notes reworked by half absorb as edits of the lines that changed, not as the whole text deleted
// and written anew; a code-point diff runs out of time on them.
TEST(AbsorbTest, LargeRewritesAbsorbLineByLine) {
  for (size_t size : {25000, 100000}) {
    bench::NoteRewrite r = bench::MakeNoteRewrite(size);
    Doc doc = NoteWith(r.before);
    uint64_t before = OpCount(doc);
    ASSERT_TRUE(Absorb(doc, r.after).value());
    EXPECT_EQ(Body(doc).value(), r.after);
    // Correct text alone would not show a full rewrite, so the cost is bounded too: at most one
    // and a half operations per unit of change the generator reports.
    EXPECT_LE(static_cast<double>(OpCount(doc) - before), 1.5 * static_cast<double>(r.changed))
        << size;
  }
}

// One device reworks the note while another edits a paragraph the rewrite kept: merged either
// way, the edit stands once, in its paragraph.
TEST(AbsorbTest, EditSurvivesAConcurrentRewrite) {
  bench::NoteRewrite r = bench::MakeNoteRewrite(50000);
  ASSERT_FALSE(r.kept_line.empty());
  std::string line = r.kept_line;
  // Drops the line's last two characters and writes a longer ending, so the edited line does not
  // contain the old one whole.
  std::string edited_line = line.substr(0, line.size() - 2) + " and one more word.\n";
  // Takes the text by value and returns an edited copy. The kept line has to occur in it, as it
  // does in both `before` and `after`; otherwise replace would throw on npos.
  auto edit = [&](std::string text) {
    return text.replace(text.find(line), line.size(), edited_line);
  };
  Doc base = NoteWith(r.before);
  std::vector<Doc> copies = testing::MergedForks(
      base, [&](Doc& d) { ASSERT_TRUE(Absorb(d, r.after).value()); },
      [&](Doc& d) { ASSERT_TRUE(Absorb(d, edit(r.before)).value()); });
  ASSERT_EQ(copies.size(), 3u);
  for (const Doc& d : copies) {
    std::string body = Body(d).value();
    size_t at = body.find(edited_line);
    ASSERT_NE(at, std::string::npos);
    // A second match would mean that the merge kept the paragraph from both sides.
    EXPECT_EQ(body.find(edited_line, at + 1), std::string::npos);
    // Compared whole, without printing two notes of 100,000 code points.
    EXPECT_TRUE(body == edit(r.after));
  }
}

// Edits within the code-point diff's reach come out as they always did: as the plain semantically
// cleaned diff gives them.
TEST(SplicesTest, SmallEditsKeepTheCodePointDiff) {
  textdiff::RandomTexts texts(23);
  for (int i = 0; i < 12; i++) {
    std::string a = textdiff::ToUTF8(texts.Make(2000 + texts.Below(10000)));
    std::string b = textdiff::ToUTF8(texts.Edit(textdiff::ToCodePoints(a), 1 + i * 10));
    textdiff::Diffs plain = textdiff::DiffMain(textdiff::ToCodePoints(a), textdiff::ToCodePoints(b),
                                               {.check_lines = false});
    textdiff::DiffCleanupSemantic(plain);
    std::vector<Splice> want;
    // `p` follows the text as edited so far: equal and inserted runs move it on, deleted ones do
    // not. For "cat" to "cut" it is 1 at the deletion, still 1 at the insertion and 2 after it.
    uint64_t p = 0;
    for (const textdiff::Diff& d : plain) {
      if (d.op == textdiff::Op::kDelete) want.push_back({p, d.text.size(), ""});
      if (d.op == textdiff::Op::kInsert) want.push_back({p, 0, textdiff::ToUTF8(d.text)});
      if (d.op != textdiff::Op::kDelete) p += d.text.size();
    }
    EXPECT_EQ(ComputeSplices(a, b), want) << i;
  }
}

TEST(AbsorbTest, RewriteInnerFromTheEnd) {
  Doc doc = NoteWith("0123456789ABCDEFGH");
  // Ranges are half-open and both refer to the body before the call: [2, 4) is "23" and [10, 15)
  // is "ABCDE". The first replacement is two characters longer than what it replaces, yet the
  // second still hits its place.
  ASSERT_TRUE(RewriteInner(doc, {{2, 4, "xy z"}, {10, 15, "[[L]]"}}).ok());
  EXPECT_EQ(Body(doc).value(), "01xy z456789[[L]]FGH");
  ASSERT_TRUE(RewriteInner(doc, {}).ok());
  // The range at 0 would fit by itself, but the one at 50 lies past the 20 characters, and the
  // call must then change nothing. An empty list, just above, succeeds without a commit.
  EXPECT_FALSE(RewriteInner(doc, {{0, 1, "a"}, {50, 60, "b"}}).ok());
  EXPECT_FALSE(RewriteInner(doc, {{5, 3, "b"}}).ok());
  EXPECT_EQ(Body(doc).value(), "01xy z456789[[L]]FGH");
  EXPECT_THAT(Messages(doc), ElementsAre("create", "rewrite-links"));
}

TEST(AbsorbTest, CursorsFollowTheirCharacters) {
  Doc doc = NoteWith("hello world");
  // Positions at or before the start give the fixed cursor "s", and those at or past the length of
  // 11 give "e". Only 6, the "w", is tied to a character.
  std::vector<std::string> at = BodyCursors(doc, {-1, 0, 6, 11, 16}).value();
  EXPECT_EQ(at[0], "s");
  EXPECT_EQ(at[1], "s");
  EXPECT_EQ(at[2][0], '-');
  EXPECT_EQ(at[3], "e");
  EXPECT_EQ(at[4], "e");
  ASSERT_TRUE(Absorb(doc, "oh, hello big world").value());
  // The "w" moves from 6 to 14 as "oh, " and "big " arrive before it, while "e" follows the new
  // length of 19.
  EXPECT_EQ(BodyOffset(doc, at[2]).value(), 14u);
  EXPECT_EQ(BodyOffset(doc, "e").value(), 19u);
  EXPECT_EQ(BodyOffset(doc, "s").value(), 0u);
  base::Result<uint64_t> bad = BodyOffset(doc, "x");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().Text(), "invalid cursor format: \"x\"");

  // In an empty body position 0 is both start and end; the start wins.
  Doc empty = NoteWith("");
  EXPECT_THAT(BodyCursors(empty, {0, 3}).value(), ElementsAre("s", "s"));
}

TEST(RebaseTest, CarriesEditsOver) {
  // `missed` counts changes that found no place in `other`. "abc" does not occur in "zzz", so that
  // text stays and one is missed; a text that already reads "abXc" is left alone and misses
  // nothing.
  struct Case {
    std::string base, changed, other, want;
    int missed;
  } cases[] = {
      {"abc", "abXc", "abc more", "abXc more", 0},
      {"abc", "abXc", "zzz", "zzz", 1},
      {"same", "same", "other", "other", 0},
      {"keep this old part", "", "before keep this old part after", "before  after", 0},
      {"abc", "abXc", "abXc", "abXc", 0},
      {"one two three", "one 2 three", "zero one two three four", "zero one 2 three four", 0},
  };
  for (const Case& c : cases) {
    RebaseResult got = Rebase(c.base, c.changed, c.other);
    EXPECT_EQ(got.text, c.want) << c.base << " -> " << c.changed;
    EXPECT_EQ(got.missed, c.missed) << c.base << " -> " << c.changed;
  }
}

TEST(RebaseTest, NearestAndAlreadyReads) {
  // "a" stands at 0, 2 and 4; 2 and 4 are equally near to 3 and the earlier one wins. An empty
  // needle fits anywhere, so its position is just clamped to the text's length.
  EXPECT_EQ(internal::Nearest("aXaXa", "a", 3), 2);
  EXPECT_EQ(internal::Nearest("aaa", "", 9), 3);
  EXPECT_EQ(internal::Nearest("abc", "z", 1), -1);
  EXPECT_TRUE(internal::AlreadyReads("xx abXc yy", "abc", "abXc"));
  // The new wording is there, but so is the old one, so the edit may still be due. An empty old
  // wording, as in the next check, must not count as still present.
  EXPECT_FALSE(internal::AlreadyReads("abc abXc", "abc", "abXc"));
  EXPECT_TRUE(internal::AlreadyReads("aaa", "", "a"));
}

TEST(RebaseTest, HunksJoinNearbyEdits) {
  textdiff::Diffs diffs = {{textdiff::Op::kEqual, U"0123456789012345678901234567890123456789"},
                           {textdiff::Op::kDelete, U"a"},
                           {textdiff::Op::kEqual, U"mid"},
                           {textdiff::Op::kInsert, U"b"},
                           {textdiff::Op::kEqual, U"tail"}};
  std::vector<internal::Hunk> hunks = internal::HunksOf(diffs);
  ASSERT_EQ(hunks.size(), 1u);
  // Up to 32 characters of context are kept on each side, so the hunk starts at 40 - 32 = 8. Only
  // "mid" separates the two edits, less than the context, so they share one hunk; "tail" is
  // shorter than the limit and is taken whole.
  EXPECT_EQ(hunks[0].before, "89012345678901234567890123456789amidtail");
  EXPECT_EQ(hunks[0].after, "89012345678901234567890123456789midbtail");
  EXPECT_EQ(hunks[0].at, 8u);
}

// Two devices edit the same body: every copy that merged both reads the same text.
TEST(AbsorbTest, ConflictingCopiesFold) {
  struct Case {
    std::string base, a, b;
  } cases[] = {
      {"# T\none two three", "# T\none 2 three", "# T\none two 3"},
      {"# T\nsame", "# A\nsame", "# B\nsame"},
      {"x", "", "xy"},
  };
  // Which title wins between "A" and "B" is left open; only agreement between the copies is
  // required.
  for (const Case& c : cases) {
    Doc base = NoteWith(c.base);
    std::vector<Doc> copies = testing::MergedForks(
        base, [&](Doc& d) { (void)Absorb(d, c.a); }, [&](Doc& d) { (void)Absorb(d, c.b); });
    ASSERT_EQ(copies.size(), 3u);
    for (const Doc& d : copies) {
      EXPECT_EQ(Body(d).value(), Body(copies[0]).value()) << c.base;
      EXPECT_EQ(ScalarStr(d, "title"), ScalarStr(copies[0], "title")) << c.base;
    }
  }
  Doc base = NoteWith("one two three");
  std::vector<Doc> copies = testing::MergedForks(
      base, [](Doc& d) { (void)Absorb(d, "one 2 three"); },
      [](Doc& d) { (void)Absorb(d, "one two 3"); });
  // The two edits touch different words, so agreement is not enough here: both must survive.
  EXPECT_EQ(Body(copies[0]).value(), "one 2 3");
}

}  // namespace
}  // namespace tavry::notedoc
