/*
 * Checks the list functions on hand-made records, without a vault or a notifier. Small builders
 * make threads, suggestions and notes that would be listed by default, and each test then alters
 * one property to see the thread left out, marked or counted. Threads reduces the rows to their
 * thread ids, so a single comparison covers both the choice and the order.
 */
#include "reconcile/coordinator/notices/comment_lists.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {
namespace {

// Ids are compared as whole text, and these two already differ in their first character.
const std::string kMe(32, 'e');
const std::string kBo(32, 'b');

vsync::NoteID Note(uint16_t n) {
  vsync::NoteID id{};
  // The number goes into the last two bytes, high byte first, so each value gets its own map key:
  // 300 gives 1 and 44.
  id[14] = static_cast<uint8_t>(n >> 8);
  id[15] = static_cast<uint8_t>(n);
  return id;
}

ThreadRecord Thread(std::string id, std::vector<std::string> participants, int64_t last_at) {
  ThreadRecord t;
  t.id = std::move(id);
  t.open = true;
  t.count = 1;
  t.last_at = last_at;
  // Has to come before the move below, which empties the parameter. `participants` must hold at
  // least one id, as back() is read; the last one is also the last writer.
  t.last_by = participants.back();
  t.participants = std::move(participants);
  return t;
}

ThreadRecord Suggestion(std::string id, const std::string& by, int64_t at, std::string batch) {
  // The single participant is both proposer and last writer, and SuggestionsIn reads the proposer
  // from the front of that list.
  ThreadRecord t = Thread(std::move(id), {by}, at);
  t.suggestion = true;
  t.batch = std::move(batch);
  return t;
}

NoteRecord At(std::string path, std::vector<ThreadRecord> threads) {
  NoteRecord r;
  // The path doubles as the title, copied here before it is moved into the record.
  r.title = path;
  r.path = std::move(path);
  r.threads = std::move(threads);
  return r;
}

ListSources Sources(std::string role = "writer") {
  // The role is the same for every path, so a test picks it by argument. The name "?" would reveal
  // a lookup for an id other than kBo.
  return ListSources{
      .self = {kMe},
      .templates = "Templates",
      .name = [](const std::string& id, const vsync::NoteID&) { return id == kBo ? "Bo" : "?"; },
      .role = [role](const std::string&) { return role; }};
}

std::vector<std::string> Threads(const std::vector<CommentRef>& rows) {
  std::vector<std::string> out;
  for (const CommentRef& r : rows) out.push_back(r.thread);
  return out;
}

TEST(CommentLists, CommentsForMeAreThreadsIMayAnswer) {
  ThreadRecord mentioned = Thread("a-mention", {kBo}, 50);
  mentioned.mentions = {kMe};
  ThreadRecord taken_part = Thread("b-took-part", {kMe, kBo}, 40);
  // My only comment was deleted since: I still took part.
  ThreadRecord deleted_mine = Thread("c-deleted-mine", {kMe, kBo}, 30);
  // Open and with this person in it, so the zero count is the one thing that keeps it out.
  ThreadRecord emptied = Thread("d-all-deleted", {kMe}, 0);
  emptied.count = 0;
  ThreadRecord resolved = Thread("e-resolved", {kMe}, 60);
  resolved.open = false;
  ThreadRecord last_mine = Thread("f-last-mine", {kBo, kMe}, 20);
  RecordMap records{
      {Note(1), At("A.md", {mentioned, taken_part, emptied, resolved, last_mine})},
      {Note(2), At("B.md", {deleted_mine, Thread("g-others-only", {kBo}, 70)})},
      {Note(3), At("Templates/T.md", {Thread("h-template", {kMe}, 80)})},
  };
  // Its time of 90 is the latest of all, so it would head the list if deleted notes were not
  // skipped.
  NoteRecord gone = At("C.md", {Thread("i-deleted-note", {kMe}, 90)});
  gone.deleted = true;
  records[Note(4)] = gone;

  const std::vector<CommentRef> rows = CommentsIn(records, Sources());
  EXPECT_EQ(Threads(rows), (std::vector<std::string>{"a-mention", "b-took-part", "c-deleted-mine",
                                                     "f-last-mine"}));
  EXPECT_TRUE(rows[0].mentioned);
  EXPECT_FALSE(rows[1].mentioned);
  EXPECT_EQ(rows[0].last_by, "Bo");
  EXPECT_EQ(rows[3].last_by, "");  // I wrote last
  EXPECT_EQ(rows[0].note, vsync::NoteHex(Note(1)));
  EXPECT_EQ(rows[0].rel, "A.md");
}

TEST(CommentLists, OnlyTheHundredLatestAreKeptTiesByThreadId) {
  RecordMap records;
  for (int i = 0; i < 150; ++i) {
    // Threads 0 to 119 share time 5, and 120 to 149 have their own number as time. The zero-padded
    // ids make text order agree with number order, which the tie-break needs.
    records[Note(static_cast<uint16_t>(i))] =
        At(fmt::format("n{}.md", i), {Thread(fmt::format("t{:03}", i), {kMe}, i < 120 ? 5 : i)});
  }
  const std::vector<CommentRef> rows = CommentsIn(records, Sources());
  ASSERT_EQ(rows.size(), kForMeLimit);
  EXPECT_EQ(rows.front().thread, "t149");
  // The 30 threads with later times fill rows 0 to 29, newest first, which leaves 70 rows for the
  // tied ones: t000 to t069.
  EXPECT_EQ(rows[29].thread, "t120");
  // Of the 120 at one time, the lowest ids fill the rest.
  EXPECT_EQ(rows[30].thread, "t000");
  EXPECT_EQ(rows.back().thread, "t069");
}

TEST(CommentLists, SuggestionsForMeAreOthersOrAnAgentsWhereICanDecide) {
  // Same proposer as "s-mine" below; `via` is what makes this one wait for a decision while the
  // other is left out despite its later time.
  ThreadRecord by_agent = Suggestion("s-agent", kMe, 40, "");
  by_agent.via = "agent-cli";
  ThreadRecord decided = Suggestion("s-decided", kBo, 50, "");
  decided.state = "accepted";
  RecordMap records{
      {Note(1), At("A.md", {Suggestion("s-bo", kBo, 30, "b1"), Suggestion("s-mine", kMe, 60, ""),
                            by_agent, decided})},
      {Note(2), At("Templates/T.md", {Suggestion("s-template", kBo, 70, "b1")})},
  };
  std::vector<CommentRef> rows = SuggestionsIn(records, Sources());
  EXPECT_EQ(Threads(rows), (std::vector<std::string>{"s-agent", "s-bo"}));
  EXPECT_EQ(rows[1].last_by, "Bo");
  EXPECT_EQ(rows[1].batch, "b1");
  EXPECT_EQ(rows[0].via, "agent-cli");
  // A commenter or reader decides nothing.
  EXPECT_TRUE(SuggestionsIn(records, Sources("commenter")).empty());
  EXPECT_TRUE(SuggestionsIn(records, Sources("")).empty());

  // A batch lists its templates too, oldest first.
  records[Note(3)] = At("B.md", {Suggestion("s-later", kBo, 80, "b1")});
  // The times are 30, 70 and 80, so the order is the reverse of the personal lists, and the
  // template that SuggestionsIn left out is present.
  EXPECT_EQ(Threads(BatchIn(records, "b1")),
            (std::vector<std::string>{"s-bo", "s-template", "s-later"}));
  EXPECT_TRUE(BatchIn(records, "").empty());
}

TEST(CommentLists, CountsOfANoteForTheSearch) {
  ThreadRecord resolved = Thread("r", {kMe}, 1);
  resolved.open = false;
  ThreadRecord mentioned = Thread("m", {kBo}, 1);
  mentioned.mentions = {kMe};
  // Two threads, one resolved with this person in it and one open without, so each count is 1 and
  // `mine` has to stay false.
  const CommentCounts a = CountsOf(At("A.md", {resolved, Thread("o", {kBo}, 1)}), {kMe});
  EXPECT_EQ(a.open, 1);
  EXPECT_EQ(a.resolved, 1);
  EXPECT_FALSE(a.mine);  // I took part only in a resolved thread
  // A mention in an open thread is enough for `mine`, without having taken part.
  EXPECT_TRUE(CountsOf(At("B.md", {mentioned}), {kMe}).mine);
}

}  // namespace
}  // namespace tavry::reconcile
