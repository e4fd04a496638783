/*
 * Checks note catch-ups over an in-memory history, and the JSON form of the result. A test writes
 * versions through the fake source, asks for a catch-up and compares the runs listed; some then
 * look at the view state or the fake's read counters to see what was stored or came from the
 * cache. State carries over between asks: a catch-up can itself move the seen mark, so the order
 * of writes, asks and clock moves is part of what a test says.
 */
#include "reconcile/coordinator/catchup/catchups.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reconcile/coordinator/catchup/catchup_test_util.h"

namespace tavry::reconcile::testing {
namespace {

using Lines = std::vector<std::string>;

class NoteCatchupTest : public ::testing::Test, public CatchupFixture {
 protected:
  // The note as this person last saw it: written by them, caught up once.
  void Seen(const std::string& text) {
    src->Write("Plan.md", &kMe, now, text);
    // This ask sets the mark. Without it the test's next catch-up would be the first one, and
    // would be unseen with nothing listed.
    ASSERT_TRUE(catchups->Catchup("Plan.md")->unseen);
  }
  NoteCatchup Ask() {
    base::Result<NoteCatchup> c = catchups->Catchup("Plan.md");
    // The error text is streamed only when the check fails, so error() is not called on a good
    // result.
    EXPECT_TRUE(c.ok()) << c.error().Text();
    return c.ok() ? *c : NoteCatchup{};
  }
  void Write(const vsync::UserID16* by, const std::string& text) {
    // A second passes before each write, so versions have rising, distinct times: the first after
    // Seen() is at kNoon + 1000.
    now += 1000;
    src->Write("Plan.md", by, now, text);
  }
  // Only stores a version by this person, as if from another device. To count as typed in a window
  // here it needs a call to Typed() as well.
  void Type(const std::string& text) { Write(&kMe, text); }
  std::string Latest() { return base::Hex(src->NoteAt_("Plan.md").versions.back().hash); }
};

TEST_F(NoteCatchupTest, TheFirstIsUnseenAndTheSecondWaitsForAChange) {
  src->Write("Plan.md", &kAnn, now, "# Plan\nfirst\n");
  src->NoteAt_("Plan.md").title = "Plan";
  NoteCatchup first = Ask();
  EXPECT_TRUE(first.unseen);
  EXPECT_EQ(first.title, "Plan");
  EXPECT_TRUE(first.changes.empty());
  const std::string latest = base::Hex(src->NoteAt_("Plan.md").versions.back().hash);
  EXPECT_EQ(views->Seen(src->IdOf("Plan.md")).first, latest);

  NoteCatchup second = Ask();
  EXPECT_FALSE(second.unseen);
  EXPECT_EQ(second.seen, latest);
  EXPECT_EQ(second.seen_at, kNoon);
  EXPECT_TRUE(second.changes.empty());
  // A note with no recorded title takes it from its text.
  src->NoteAt_("Plan.md").title = "";
  // Clearing the title does not raise the note's revision; this write does, so the answer is
  // computed anew and the title read again.
  Write(&kBo, "# Plan\nfirst\nsecond\n");
  NoteCatchup third = Ask();
  EXPECT_EQ(third.title, "from the text");
  ASSERT_EQ(third.changes.size(), 1u);
  EXPECT_EQ(third.changes[0].Who(), "Bo");
  EXPECT_EQ(third.changes[0].added, Lines{"second"});
}

TEST_F(NoteCatchupTest, RunsByAuthorEachAgainstTheRunBefore) {
  Seen("a\n");
  Write(&kAnn, "a\nann 1\n");
  Write(&kAnn, "a\nann 1\nann 2\n");
  // Compared with the text at the end of Ann's run, not with the seen one: "ann 1" was never in
  // the seen text, yet it is listed as removed here.
  Write(&kBo, "a\nann 2\nbo\n");
  Write(&kMe, "a\nann 2\nbo\nmine\n");
  Write(nullptr, "a\nann 2\nbo\nmine\nunsigned\n");
  const int64_t t0 = kNoon + 1000;
  NoteCatchup c = Ask();
  ASSERT_EQ(c.changes.size(), 4u);
  struct Want {
    std::string who;
    int versions;
    int64_t from, to;
    Lines added, removed;
  };
  const Want want[] = {{"Ann", 2, t0, t0 + 1000, {"ann 1", "ann 2"}, {}},
                       {"Bo", 1, t0 + 2000, t0 + 2000, {"bo"}, {"ann 1"}},
                       {"you", 1, t0 + 3000, t0 + 3000, {"mine"}, {}},
                       {"someone", 1, t0 + 4000, t0 + 4000, {"unsigned"}, {}}};
  for (size_t i = 0; i < 4; ++i) {
    const CatchupChange& got = c.changes[i];
    EXPECT_EQ(got.Who(), want[i].who) << i;
    EXPECT_EQ(got.versions, want[i].versions) << i;
    EXPECT_EQ(got.from, want[i].from) << i;
    EXPECT_EQ(got.to, want[i].to) << i;
    EXPECT_EQ(got.added, want[i].added) << i;
    EXPECT_EQ(got.removed, want[i].removed) << i;
    EXPECT_FALSE(got.truncated) << i;
  }
  EXPECT_EQ(c.changes[0].author, base::Hex(kAnn));
  EXPECT_EQ(c.changes[3].author, "");
  EXPECT_EQ(c.changes[3].author_name, "");
}

TEST_F(NoteCatchupTest, WhatWasTypedHereIsNoNews) {
  Seen("a\n");
  const vsync::NoteID note = src->IdOf("Plan.md");
  Write(&kAnn, "a\nann\n");  // shown in the editor while the person types
  // Each typed version already holds Ann's line, so a mark on the last of them covers her change
  // too and nothing is left to list.
  for (const char* text : {"a\nann\nt", "a\nann\nty", "a\nann\ntyped\n"}) {
    Type(text);
    catchups->Typed(note, Latest());
  }
  const std::string typed = Latest();
  const int64_t typed_at = now;
  NoteCatchup c = Ask();
  EXPECT_TRUE(c.changes.empty());
  EXPECT_EQ(c.seen, typed);
  EXPECT_EQ(c.seen_at, typed_at);
  // The mark stands on the typing, heads and all, and is kept.
  EXPECT_EQ(views->Seen(note), (std::pair{typed, typed_at}));
  EXPECT_EQ(views->SeenHeads(note), typed);

  // What came after the typing is listed; an older or unknown typed version moves nothing back.
  Write(&kBo, "a\nann\ntyped\nbo\n");
  // No stored version has this hash. The mark the last ask stored stays where it was, and Bo's
  // change is listed after it.
  catchups->Typed(note, std::string(64, 'c'));
  c = Ask();
  EXPECT_EQ(c.seen, typed);
  ASSERT_EQ(c.changes.size(), 1u);
  EXPECT_EQ(c.changes[0].Who(), "Bo");
  EXPECT_EQ(c.changes[0].added, Lines{"bo"});
  catchups->Typed(note, "");
  EXPECT_EQ(Ask().changes.size(), 1u);
}

TEST_F(NoteCatchupTest, BlankLinesAloneListNothing) {
  Seen("a\nb\n");
  // Blank and whitespace-only lines do not count, so Ann's run has no added or removed line and is
  // dropped from the list.
  Write(&kAnn, "a\n\n\nb\n  \n");
  Write(&kBo, "a\n\n\nb\n  \n  c  \n");
  NoteCatchup c = Ask();
  ASSERT_EQ(c.changes.size(), 1u);
  EXPECT_EQ(c.changes[0].Who(), "Bo");
  EXPECT_EQ(c.changes[0].added, Lines{"c"});
  EXPECT_TRUE(c.changes[0].removed.empty());
}

TEST_F(NoteCatchupTest, EightyLinesInAllAndLongLinesCut) {
  Seen("");
  std::string ann, bo;
  for (int i = 0; i < 70; ++i) ann += "ann " + std::to_string(i) + "\n";
  Write(&kAnn, ann);
  for (int i = 0; i < 20; ++i) bo += "bo " + std::to_string(i) + "\n";
  // The budget of 80 lines is shared by the whole catch-up: Ann's 70 leave 10 of Bo's 20, "bo 0"
  // to "bo 9". The "late" run finds nothing left and is still listed, without lines but truncated.
  Write(&kBo, ann + bo);
  Write(&kAnn, ann + bo + "late\n");
  NoteCatchup c = Ask();
  ASSERT_EQ(c.changes.size(), 3u);
  EXPECT_EQ(c.changes[0].added.size(), 70u);
  EXPECT_FALSE(c.changes[0].truncated);
  ASSERT_EQ(c.changes[1].added.size(), 10u);
  EXPECT_EQ(c.changes[1].added.back(), "bo 9");
  EXPECT_TRUE(c.changes[1].truncated);
  EXPECT_TRUE(c.changes[2].added.empty());
  EXPECT_TRUE(c.changes[2].truncated);

  ASSERT_TRUE(catchups->MarkSeen("Plan.md").ok());
  Write(&kAnn, ann + bo + "late\n" + std::string(300, 'y') + "\n" + std::string(240, 'z') + "\n");
  c = Ask();
  ASSERT_EQ(c.changes.size(), 1u);
  // 300 characters are cut to 240 plus the ellipsis, while exactly 240 stay whole. Shortening a
  // line does not set `truncated`, which speaks of the line budget.
  EXPECT_EQ(c.changes[0].added, (Lines{std::string(240, 'y') + "…", std::string(240, 'z')}));
  EXPECT_FALSE(c.changes[0].truncated);
}

TEST_F(NoteCatchupTest, ShownOnAnEarlierDayCountsAsSeen) {
  Seen("a\n");
  Write(&kAnn, "a\nb\n");
  const std::string shown = base::Hex(src->NoteAt_("Plan.md").versions.back().hash);
  ASSERT_EQ(Ask().changes.size(), 1u);
  now += 3600 * 1000;  // later the same day: listed again
  ASSERT_EQ(Ask().changes.size(), 1u);
  // Written after the day's last ask, so it has not been shown: the next day's mark stops at Ann's
  // version and Bo's change is still news.
  Write(&kBo, "a\nb\nc\n");
  now += kDay;  // the next day: only what came after the showing
  NoteCatchup c = Ask();
  EXPECT_EQ(c.seen, shown);
  // The time is that of the ask which moved the mark, not of the version it stands on.
  EXPECT_EQ(c.seen_at, now);
  ASSERT_EQ(c.changes.size(), 1u);
  EXPECT_EQ(c.changes[0].Who(), "Bo");
  EXPECT_EQ(views->Seen(src->IdOf("Plan.md")).first, shown);
  now += kDay;
  EXPECT_TRUE(Ask().changes.empty());
}

TEST_F(NoteCatchupTest, AMarkFromAnotherDevicePlacedByTime) {
  src->Write("Plan.md", &kAnn, now, "a\n");
  Write(&kAnn, "a\nb\n");
  const vsync::NoteID note = src->IdOf("Plan.md");
  // A version this device never held, seen through the second one's time.
  ASSERT_TRUE(views->AdoptSeen(note, std::string(64, 'f'), now, now));
  Write(&kBo, "a\nb\nc\n");
  NoteCatchup c = Ask();
  EXPECT_FALSE(c.unseen);
  ASSERT_EQ(c.changes.size(), 1u);
  EXPECT_EQ(c.changes[0].added, Lines{"c"});
  // A mark that cannot be placed at all starts again from the latest version.
  ASSERT_TRUE(views->SetSeen(note, std::string(64, 'e'), "", 0, now).ok());
  // This ask marks the latest version again, so the next one finds nothing after it.
  EXPECT_TRUE(Ask().unseen);
  EXPECT_TRUE(Ask().changes.empty());
}

TEST_F(NoteCatchupTest, UnknownPathsAndMarkSeenAtTheFrontier) {
  base::Result<NoteCatchup> unknown = catchups->Catchup("Nowhere.md");
  ASSERT_TRUE(unknown.ok());
  NoteCatchup only_rel;
  only_rel.rel = "Nowhere.md";
  EXPECT_EQ(*unknown, only_rel);
  EXPECT_TRUE(catchups->MarkSeen("Nowhere.md").ok());

  Seen("a\n");
  Write(&kAnn, "a\nb\n");
  const uint64_t writes = views->Writes();
  ASSERT_TRUE(catchups->MarkSeen("Plan.md").ok());
  EXPECT_EQ(views->Writes(), writes + 1);
  // Read after the first MarkSeen. The second finds the mark at the frontier, so it neither writes
  // the view state nor reads the history.
  const int reads = src->history_reads;
  ASSERT_TRUE(catchups->MarkSeen("Plan.md").ok());
  EXPECT_EQ(views->Writes(), writes + 1);
  EXPECT_EQ(src->history_reads, reads);
  EXPECT_TRUE(Ask().changes.empty());
}

TEST_F(NoteCatchupTest, TheCacheMissesOnARevisionASeenMarkOrADay) {
  Seen("a\n");
  Write(&kAnn, "a\nb\n");
  ASSERT_EQ(Ask().changes.size(), 1u);
  int reads = src->history_reads;
  NoteCatchup again = catchups->Catchup("Plan.md").value();
  EXPECT_EQ(src->history_reads, reads);
  EXPECT_EQ(again.changes.size(), 1u);

  const vsync::NoteID note = src->IdOf("Plan.md");
  // The clock stays put, so the revision alone makes the cached answer stale. The recount costs
  // one history read and lists the same single change.
  src->Write("Plan.md", &kBo, now + 1, "", "comment");  // a new revision, no new version
  ASSERT_EQ(Ask().changes.size(), 1u);
  EXPECT_EQ(src->history_reads, ++reads);
  ASSERT_EQ(Ask().changes.size(), 1u);
  EXPECT_EQ(src->history_reads, reads);

  // Another device's mark moves past the change.
  const vsync::Version& last = src->NoteAt_("Plan.md").versions[1];
  // Revision and day are unchanged here; the moved mark is what makes the cached answer stale.
  ASSERT_TRUE(views->AdoptSeen(note, base::Hex(last.hash), last.time, now));
  EXPECT_TRUE(Ask().changes.empty());

  Write(&kAnn, "a\nb\nc\n");
  ASSERT_EQ(Ask().changes.size(), 1u);
  reads = src->history_reads;
  now += 60 * 1000;
  Ask();
  EXPECT_EQ(src->history_reads, reads);
  now += kDay;
  EXPECT_TRUE(Ask().changes.empty());  // and it counts as seen
  EXPECT_EQ(src->history_reads, reads + 1);
}

TEST_F(NoteCatchupTest, HundredsOfRunsLoadTheTextsOfFifty) {
  Seen("start\n");
  std::string text = "start\n";
  for (int i = 0; i < 400; ++i) {
    text += "line " + std::to_string(i) + "\n";
    // Alternating authors make every version a run of its own, 400 in all.
    Write(i % 2 == 0 ? &kAnn : &kBo, text);
  }
  const int before = src->word_reads;
  NoteCatchup c = Ask();
  // Fifty runs need 51 texts: the seen one and the end of each run, since a run's end is also the
  // next one's base.
  EXPECT_LE(src->word_reads - before, kCatchupDiffedRuns + 1);
  ASSERT_EQ(c.changes.size(), 400u);
  for (size_t i = 0; i < c.changes.size(); ++i) {
    EXPECT_EQ(c.changes[i].versions, 1) << i;
    // Run 49 is the last one diffed and run 50 the first without lines. This also relies on the
    // fifty small diffs finishing within kCatchupDiffTime.
    EXPECT_EQ(c.changes[i].truncated, i >= static_cast<size_t>(kCatchupDiffedRuns)) << i;
    EXPECT_EQ(c.changes[i].added.size(), i < static_cast<size_t>(kCatchupDiffedRuns) ? 1u : 0u)
        << i;
  }
}

TEST(CatchupJson, KeysAsThePageReadsThem) {
  NoteCatchup c;
  c.rel = "a.md";
  c.title = "A";
  c.seen = "ff";
  c.seen_at = 3;
  CatchupChange change;
  change.author = "aa";
  change.author_name = "Ann";
  change.from = 1;
  change.to = 2;
  change.versions = 2;
  change.added = {"x"};
  c.changes.push_back(change);
  base::JsonWriter w;
  WriteJson(w, c);
  // Compares the whole string, so renaming, reordering or adding a key fails here; false flags and
  // empty lists must be written out too.
  EXPECT_EQ(w.Finish().value(),
            R"({"rel":"a.md","title":"A","unseen":false,"seen":"ff","seenAt":3,"changes":[)"
            R"({"author":"aa","authorName":"Ann","isSelf":false,"from":1,"to":2,"versions":2,)"
            R"("added":["x"],"removed":[],"truncated":false}]})");
}

}  // namespace
}  // namespace tavry::reconcile::testing
