/*
 * Drives a Notifier against an in-memory vault whose clock and timer the test moves, so that
 * pacing, muting and the choice of a notice are checked without waiting. The rule tests put a
 * record in place, call Baseline, replace the record, then call NoteRemote and Flush; what reached
 * the file hook of the sources tells what was raised. Baseline has to come before the replacement,
 * because it takes the records as they stand as seen. Only the pacing test lets the armed timer do
 * the flushing; elsewhere Flush is called directly.
 */
#include "reconcile/coordinator/notices/notifier.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {
namespace {

const std::string kMe(32, 'e');  // this person
const std::string kBo(32, 'b');  // another person
// The first eight characters differ from one another, so the tests can tell which part of the id a
// short id shows and where it is split.
const std::string kCy = "3f2a9c01d4e5f60718293a4b5c6d7e8f";

// Ids differ in the last byte only. Tests number notes from 1, since Note(0) would be the all-zero
// id that SetShowing takes as no note.
vsync::NoteID Note(uint8_t n) {
  vsync::NoteID id{};
  id[15] = n;
  return id;
}

ThreadRecord Thread(std::string id, std::vector<std::string> participants, int64_t count,
                    int64_t last_at, std::vector<std::string> mentions = {}) {
  ThreadRecord t;
  t.id = std::move(id);
  t.open = true;
  // Has to be read before participants is moved from on the next line. The last participant counts
  // as the last writer: {kMe, kBo} gives kBo, an empty list gives "".
  t.last_by = participants.empty() ? "" : participants.back();
  t.participants = std::move(participants);
  t.count = count;
  t.last_at = last_at;
  t.mentions = std::move(mentions);
  return t;
}

// A vault as the notifier reads it, with a clock and a timer the test moves.
struct FakeVault {
  int64_t now = 1'000'000;
  // Empty while no timer is armed.
  std::optional<int64_t> due;
  std::vector<int64_t> flushes;  // when the timer fired, relative to `start`
  int64_t start = 1'000'000;
  std::map<vsync::NoteID, NoteRecord> records;
  std::map<vsync::NoteID, std::vector<std::string>> heads;  // authors of the current heads
  std::map<std::string, std::string> names;
  std::set<vsync::NoteID> watched;
  bool focused = false;
  std::string templates;
  std::vector<std::vector<Notice>> filed;

  // The lambdas hold `this`, so the vault must stay in place and outlive the notifier; the tests
  // declare it first for that reason.
  NotifierSources Sources() {
    NotifierSources s;
    s.now = [this] { return now; };
    // Arming again overwrites the due time, so there is one timer: due at 60 s and armed again at
    // 30 s with a delay of 60 s, it fires once, at 90 s.
    s.arm = [this](std::chrono::milliseconds d) { due = now + d.count(); };
    s.record = [this](const vsync::NoteID& n) -> std::optional<NoteRecord> {
      auto it = records.find(n);
      if (it == records.end()) return std::nullopt;
      return it->second;
    };
    s.records = [this] { return RecordMap(records.begin(), records.end()); };
    s.self_ids = [] { return std::set<std::string>{kMe}; };
    s.others_at_heads = [this](const std::set<std::string>& self, const vsync::NoteID& n) {
      std::vector<std::string> out;
      // Keeps the order given in `heads`, which the names of a notice are then expected to follow.
      // A note without an entry gets an empty one here and so has no other authors.
      for (const std::string& id : heads[n]) {
        if (!self.contains(id)) out.push_back(id);
      }
      return out;
    };
    s.clients_at_heads = [](const vsync::NoteID&) { return std::vector<std::string>{"cli"}; };
    s.name_of = [this](const std::string& id, const vsync::NoteID&) {
      auto it = names.find(id);
      return it == names.end() ? std::string() : it->second;
    };
    s.watched = [this](const vsync::NoteID& n) { return watched.contains(n); };
    s.window_focused = [this] { return focused; };
    s.templates_folder = [this] { return templates; };
    // One call makes one batch, so the size of `filed` counts deliveries and not notices.
    s.file = [this](std::vector<Notice> n) { filed.push_back(std::move(n)); };
    return s;
  }

  // Moves the clock to `t` (relative to `start`), firing the timer when it comes due.
  void AdvanceTo(int64_t t, Notifier& n) {
    // A flush due exactly at `t` runs before the caller does anything at `t`. The clock stands at
    // the due time during the flush, and `due` is emptied beforehand so that a timer armed by the
    // flush itself is kept and can fire in this same loop.
    while (due && *due <= start + t) {
      now = *due;
      due.reset();
      flushes.push_back(now - start);
      n.Flush();
    }
    now = start + t;
  }

  // Flattens the batches in filing order, as "watched" or, with a thread, "reply@t1".
  std::vector<std::string> Kinds() const {
    std::vector<std::string> out;
    for (const auto& batch : filed) {
      for (const Notice& n : batch)
        out.push_back(n.kind + (n.thread.empty() ? "" : "@" + n.thread));
    }
    return out;
  }
};

// The body number stands for the content: two records with the same number have an unchanged body.
// The path lies in "Notes", which the templates case relies on.
NoteRecord Rec(uint8_t body, std::vector<ThreadRecord> threads = {},
               std::vector<std::string> mentions = {}) {
  NoteRecord r;
  r.path = "Notes/N.md";
  r.title = "N";
  r.body_hash[0] = body;
  r.updated_at = 500;
  r.threads = std::move(threads);
  r.mentions = std::move(mentions);
  // A mention inside a comment also counts as one of the note, as the rule cases expect.
  // Duplicates stay: two threads that mention kMe list that id twice.
  for (const ThreadRecord& t : r.threads) {
    for (const std::string& m : t.mentions) r.mentions.push_back(m);
  }
  return r;
}

TEST(NotifierPacing, AFlushComesQuietAfterTheLastChangeButNoLaterThanTheCeiling) {
  struct Case {
    std::string name;
    bool fast;
    int changes;
    int64_t every;  // ms between changes
    std::vector<int64_t> flushes;
  };
  // Normal pacing, changes at 0, 30, ... 270 s: the quiet spell would end at 270 + 60 = 330 s, so
  // the ceiling at 300 s comes first. A single change at 0 meets only the quiet spell, at 60 s or,
  // when fast, 5 s.
  const std::vector<Case> cases = {
      {"ten changes 30 s apart", false, 10, 30'000, {300'000}},
      {"one change", false, 1, 0, {60'000}},
      {"fast, one change", true, 1, 0, {5'000}},
      {"fast, a stream one second apart", true, 40, 1'000, {30'000, 44'000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeVault v;
    Notifier n(v.Sources());
    n.Baseline(false);
    n.SetFastNotices(c.fast);
    for (int i = 0; i < c.changes; ++i) {
      // Time moves before the change is made, so a flush due at that moment leaves the change out.
      // In the fast stream the flush at 30 s precedes the change at 30 s, which opens a second
      // batch; its last change at 39 s puts the next flush at 44 s.
      v.AdvanceTo(i * c.every, n);
      n.NoteRemote(Note(1));
    }
    // An hour is far beyond either ceiling, so the comparison also fails on a flush too many.
    v.AdvanceTo(3'600'000, n);
    EXPECT_EQ(v.flushes, c.flushes);
  }
}

TEST(NotifierMuting, AFirstDownloadRaisesNothingUntilTheVaultCaughtUp) {
  FakeVault v;
  Notifier n(v.Sources());
  n.Baseline(/*muted=*/true);
  // Set after the baseline, so unmuted this would be news twice over: a new mention and a changed
  // watched note.
  v.records[Note(1)] = Rec(1, {}, {kMe});
  v.heads[Note(1)] = {kBo};
  v.watched.insert(Note(1));
  n.NoteRemote(Note(1));
  n.Flush();
  EXPECT_TRUE(v.filed.empty());
  // The batch waits through flushes while muted, and is taken as seen at unmuting.
  n.Unmute();
  n.Flush();
  EXPECT_TRUE(v.filed.empty());
  // Later changes are news again.
  v.records[Note(1)] = Rec(2, {}, {kMe});
  n.NoteRemote(Note(1));
  n.Flush();
  // Not "mention": unmuting took the mention as seen, so only the body going from 1 to 2 is left
  // to report.
  EXPECT_EQ(v.Kinds(), std::vector<std::string>{"watched"});
}

// One note examined after one remote change: what it raises, if anything.
struct RuleCase {
  std::string name;
  // `before` is in place at the baseline, `after` at the flush.
  NoteRecord before, after;
  std::vector<std::string> others = {kBo};
  bool watched = false;
  bool showing_focused = false;
  std::string templates;
  std::vector<std::string> kinds;
};

TEST(NotifierRules, TheFirstMatchingRuleMakesTheNotice) {
  const ThreadRecord mine = Thread("t1", {kMe}, 1, 100);
  const ThreadRecord replied = Thread("t1", {kMe, kBo}, 2, 200);
  const ThreadRecord theirs = Thread("t2", {kBo}, 1, 100);
  const ThreadRecord theirs_grown = Thread("t2", {kBo, kCy}, 2, 300);
  // A suggestion with no comments yet: the count of 0 must not keep it from being news.
  ThreadRecord suggestion = Thread("s1", {kBo}, 0, 250);
  suggestion.suggestion = true;
  // Of the two threads that mention kMe, t4 is expected, with a last time of 95 against 90 for t3.
  // In the last case kBo wrote the reply but only kCy is at the heads, so the reply raises
  // nothing.
  const std::vector<RuleCase> cases = {
      {"a new mention", Rec(1), Rec(2, {}, {kMe}), {kBo}, false, false, "", {"mention"}},
      {"a mention in a comment names its thread",
       Rec(1),
       Rec(1, {Thread("t3", {kBo}, 1, 90, {kMe}), Thread("t4", {kBo}, 1, 95, {kMe})}),
       {kBo},
       false,
       false,
       "",
       {"mention@t4"}},
      {"a mention the note already had",
       Rec(1, {}, {kMe}),
       Rec(2, {}, {kMe}),
       {kBo},
       false,
       false,
       "",
       {}},
      {"mention wins over reply",
       Rec(1, {mine}),
       Rec(2, {replied}, {kMe}),
       {kBo},
       false,
       false,
       "",
       {"mention"}},
      {"a reply in my thread",
       Rec(1, {mine}),
       Rec(1, {replied}),
       {kBo},
       false,
       false,
       "",
       {"reply@t1"}},
      {"a reply in a thread I never joined",
       Rec(1, {theirs}),
       Rec(1, {theirs_grown}),
       {kBo, kCy},
       false,
       false,
       "",
       {}},
      {"a new comment on a note nobody watches",
       Rec(1),
       Rec(1, {theirs}),
       {kBo},
       false,
       false,
       "",
       {}},
      {"a new comment on a watched note",
       Rec(1),
       Rec(1, {theirs}),
       {kBo},
       true,
       false,
       "",
       {"comment@t2"}},
      {"a new suggestion on a watched note",
       Rec(1),
       Rec(1, {suggestion}),
       {kBo},
       true,
       false,
       "",
       {"suggestion@s1"}},
      {"a watched note whose body changed", Rec(1), Rec(2), {kBo}, true, false, "", {"watched"}},
      {"a watched note whose body did not change", Rec(1), Rec(1), {kBo}, true, false, "", {}},
      {"the note on screen with focus", Rec(1), Rec(2, {}, {kMe}), {kBo}, true, true, "", {}},
      {"a note in the templates folder",
       Rec(1),
       Rec(2, {}, {kMe}),
       {kBo},
       true,
       false,
       "Notes",
       {}},
      {"heads written only by my own devices", Rec(1), Rec(2, {}, {kMe}), {}, true, false, "", {}},
      {"a thread last written by somebody whose change is not at the heads",
       Rec(1, {mine}),
       Rec(1, {replied}),
       {kCy},
       false,
       false,
       "",
       {}},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeVault v;
    v.records[Note(1)] = c.before;
    Notifier n(v.Sources());
    n.Baseline(false);
    v.records[Note(1)] = c.after;
    v.heads[Note(1)] = c.others;
    if (c.watched) v.watched.insert(Note(1));
    v.templates = c.templates;
    // Both halves are needed to silence the note: it is on screen and a window has focus.
    if (c.showing_focused) {
      n.SetShowing(Note(1));
      v.focused = true;
    }
    n.NoteRemote(Note(1));
    n.Flush();
    // The whole list is compared, so a second notice for the same change fails the case as well.
    EXPECT_EQ(v.Kinds(), c.kinds);
  }
}

TEST(NotifierRules, AMentionIsNewsOnceAndAgainOnlyAfterItWasRemoved) {
  FakeVault v;
  v.records[Note(1)] = Rec(1);
  v.heads[Note(1)] = {kBo};
  Notifier n(v.Sources());
  n.Baseline(false);
  // The note is not watched, so the changing body raises nothing and the mention alone decides.
  auto change = [&](NoteRecord r) {
    v.records[Note(1)] = std::move(r);
    n.NoteRemote(Note(1));
    n.Flush();
  };
  // Bodies 2 and 5 bring the mention in and are news; 3 merely keeps it, and 4 takes it away,
  // which makes the one in 5 new again.
  change(Rec(2, {}, {kMe}));
  change(Rec(3, {}, {kMe}));
  change(Rec(4));
  change(Rec(5, {}, {kMe}));
  EXPECT_EQ(v.Kinds(), (std::vector<std::string>{"mention", "mention"}));
}

TEST(NotifierRules, WhatWasSeenOnScreenOrMadeHereIsNotReportedLater) {
  FakeVault v;
  v.records[Note(1)] = Rec(1);
  v.heads[Note(1)] = {kBo};
  v.watched.insert(Note(1));
  Notifier n(v.Sources());
  n.Baseline(false);
  n.SetShowing(Note(1));
  v.focused = true;
  v.records[Note(1)] = Rec(2);
  n.NoteRemote(Note(1));
  n.Flush();
  // Leaving the note: the change seen there stays seen.
  n.SetShowing(vsync::NoteID{});
  n.NoteRemote(Note(1));
  n.Flush();
  // A change committed here moves the snapshot too.
  v.records[Note(1)] = Rec(3);
  // The heads still name kBo, so the silence that follows comes from the moved snapshot and not
  // from who wrote the change.
  n.ObserveLocalCommit(Note(1));
  n.NoteRemote(Note(1));
  n.Flush();
  EXPECT_TRUE(v.filed.empty());
}

TEST(NotifierRaise, NoticesAreFilledNamedAndFiledNewestFirst) {
  FakeVault v;
  v.records[Note(1)] = Rec(1);
  v.records[Note(2)] = Rec(1);
  Notifier n(v.Sources());
  n.Baseline(false);
  v.names[kBo] = "Bo";
  NoteRecord watched = Rec(2);
  watched.updated_at = 700;
  watched.title = "Plan";
  v.records[Note(1)] = watched;
  v.records[Note(2)] = Rec(2, {}, {kMe});
  // Later than the 700 of note 1, so this notice must come first although its note joined the
  // batch second.
  v.records[Note(2)].updated_at = 900;
  v.heads[Note(1)] = {kBo, kCy};
  v.heads[Note(2)] = {kCy};
  v.watched.insert(Note(1));
  n.NoteRemote(Note(1));
  n.NoteRemote(Note(2));
  n.Flush();
  ASSERT_EQ(v.filed.size(), 1u);
  const std::vector<Notice>& got = v.filed[0];
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].kind, "mention");
  EXPECT_EQ(got[0].at, 900);
  const Notice& w = got[1];
  // The key is the kind and the note's hex id, with ":" between.
  EXPECT_EQ(w.key, "watched:" + vsync::NoteHex(Note(1)));
  EXPECT_EQ(w.note, vsync::NoteHex(Note(1)));
  EXPECT_EQ(w.title, "Plan");
  // A self-given name carries the short id, so nobody passes as another by their name.
  EXPECT_EQ(w.by, (std::vector<std::string>{"Bo (bbbb bbbb)", "3f2a 9c01"}));
  EXPECT_EQ(w.at, 700);
  EXPECT_EQ(w.count, 1);
  EXPECT_EQ(w.via, std::vector<std::string>{"cli"});
  EXPECT_EQ(w.changed, 700);
}

TEST(NotifierNames, IdsWithoutANameAreShortened) {
  // Eight characters are shown in two groups of four; an id of seven is too short to split and
  // stays whole.
  EXPECT_EQ(ShortID(kCy), "3f2a 9c01");
  EXPECT_EQ(ShortID("1234567"), "1234567");
  EXPECT_EQ(ShortID("12345678"), "1234 5678");
  EXPECT_EQ(ShownName("", kCy), "3f2a 9c01");
  EXPECT_EQ(ShownName("Ana", kCy), "Ana (3f2a 9c01)");
}

TEST(NotifierSelfIDs, IdsLearnedLaterDoNotMakeOldMentionsNews) {
  FakeVault v;
  const std::string member(32, 'f');
  v.records[Note(1)] = Rec(1, {}, {member});
  v.heads[Note(1)] = {kBo};
  Notifier n(v.Sources());
  n.Baseline(false);
  // The lambda refers to `member`, which is declared before the notifier and so outlives the hook.
  // At the baseline only kMe was known, so without the marking done here the next change would
  // look like a new mention.
  n.SetSelfIDs([&] { return std::set<std::string>{kMe, member}; });
  v.records[Note(1)] = Rec(2, {}, {member});
  n.NoteRemote(Note(1));
  n.Flush();
  EXPECT_TRUE(v.filed.empty());
}

}  // namespace
}  // namespace tavry::reconcile
