// Live pointers and the away state between devices of one vault in this process, in live
// sessions through the dev node; each device's sync clock moves only when the test moves it, so
// that the 50 ms flush, the 33 ms beat and the away delays are stepped, not waited for.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/crypto.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "syncround/presence_in_notes.h"
#include "syncround/presence_test_util.h"

namespace tavry::syncround {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::Eventually;
using testing::PresenceTest;

TEST(PointerInBounds, TakesOnlyBoundedPointers) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    bool cursor;
    double x, y;
    size_t ids, id_bytes;
    bool taken;
  };
  const Case cases[] = {
      {true, 0, 0, 0, 0, true},
      {true, 1e7, -1e7, 32, 64, true},
      {true, 1e7 + 1, 0, 0, 0, false},
      {true, 0, -1e7 - 1, 0, 0, false},
      {true, nan, 0, 0, 0, false},
      {true, 0, inf, 0, 0, false},
      {true, -inf, 0, 0, 0, false},
      {true, 0, 0, 33, 1, false},
      {true, 0, 0, 1, 65, false},
      // A message without a pointer is not judged by what its pointer fields hold.
      {false, nan, inf, 40, 100, true},
  };
  for (const Case& c : cases) {
    PresenceMsg msg;
    msg.has_cursor = c.cursor;
    msg.cur_x = c.x;
    msg.cur_y = c.y;
    msg.sel.assign(c.ids, std::string(c.id_bytes, 'a'));
    EXPECT_EQ(PointerInBounds(msg), c.taken)
        << c.x << "," << c.y << " " << c.ids << "x" << c.id_bytes;
  }
}

// Which heard pointers a note shows: those on the note, live, heard within 45 s, on the home
// scope or a scope that carries the note.
TEST(CursorsOn, ListsLivePointersFromScopesThatCarryTheNote) {
  const vsync::ScopeID home{1}, carrier{2}, stranger{3};
  const vsync::NoteID note{9}, elsewhere{8};
  const auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(10);
  struct Case {
    vsync::ScopeID scope;
    vsync::NoteID on;
    bool cursor, gone;
    std::chrono::seconds ago;
    bool listed;
  };
  const Case cases[] = {
      {home, note, true, false, seconds(45), true},
      {home, note, true, false, seconds(46), false},
      {carrier, note, true, false, seconds(0), true},
      {stranger, note, true, false, seconds(0), false},
      {home, elsewhere, true, false, seconds(0), false},
      {home, note, false, false, seconds(0), false},
      {home, note, true, true, seconds(0), false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    HeardPeer peer;
    const vsync::DeviceID device{static_cast<uint8_t>(i + 1)};
    std::copy(device.begin(), device.end(), peer.msg.device.begin());
    std::copy(c.on.begin(), c.on.end(), peer.msg.note.begin());
    peer.msg.has_cursor = c.cursor;
    peer.msg.gone = c.gone;
    peer.msg.cur_x = 3;
    peer.msg.cur_y = 4;
    peer.msg.sel = {"b1"};
    peer.seen = now - c.ago;
    const HeardPeers peers{{PeerKey{c.scope, device}, peer}};
    const std::vector<CursorInfo> listed = CursorsOn(peers, note, now, home, {carrier});
    ASSERT_EQ(listed.size(), c.listed ? 1u : 0u) << "case " << i;
    if (c.listed) {
      EXPECT_EQ(listed[0], (CursorInfo{base::Hex(device), 3, 4, {"b1"}}));
    }
  }
}

// Answers one scope of its own for every note; asked about `slow`, it first runs `meanwhile`, as
// a report for another note arriving while the lookup runs would.
class CarriageStub : public reconcile::HomeOnlyCarriage {
 public:
  std::vector<vsync::ScopeID> ScopesCarrying(const vsync::NoteID& note,
                                             const vsync::ScopeID&) override {
    std::function<void()> run;
    {
      std::lock_guard<std::mutex> guard(mu_);
      if (note == slow) run = std::exchange(meanwhile, nullptr);
    }
    if (run) run();
    return {ScopeFor(note)};
  }
  static vsync::ScopeID ScopeFor(const vsync::NoteID& note) {
    vsync::ScopeID scope{};
    scope[0] = note[0] ^ 0x5a;
    scope[1] = 1;
    return scope;
  }
  vsync::NoteID slow{};
  std::function<void()> meanwhile;

 private:
  std::mutex mu_;
};

TEST_F(PresenceTest, ANewNotesReportKeepsOnlyItsOwnCarriers) {
  auto stub = std::make_shared<CarriageStub>();
  attach_more_ = [stub](reconcile::Coordinator&, reconcile::VaultSeams& seams, testing::Device&) {
    seams.carriage = stub;
  };
  manual_clocks_ = true;
  Make(1);
  ASSERT_TRUE(dev(0).vault->edits().CreateNote("One.md", "# One\n").ok());
  ASSERT_TRUE(dev(0).vault->edits().CreateNote("Two.md", "# Two\n").ok());
  const vsync::NoteID one = *NoteAt(0, "One.md"), two = *NoteAt(0, "Two.md");
  PresenceInNotes& a = Presence(0);
  stub->slow = one;
  stub->meanwhile = [&] { a.ReportCursor(two, 1, 1, {}); };
  a.ReportCursor(one, 5, 5, {});
  const auto [carried, carriers] = a.CarriedForTesting();
  EXPECT_EQ(carried, two);
  EXPECT_EQ(carriers, std::set<vsync::ScopeID>{CarriageStub::ScopeFor(two)});
}

// A's pointer as B sees it: flushed 50 ms after the report even while a caret's 150 ms flush is
// armed, and withdrawn at once; withdrawing with no pointer on sends nothing.
TEST_F(PresenceTest, APointerGoesOutSoonAndItsEndAtOnce) {
  ASSERT_NO_FATAL_FAILURE(Connect(2));
  PresenceInNotes& a = Presence(0);
  PresenceInNotes& b = Presence(1);
  const auto quiet = a.LastOutForTesting();
  a.ClearCursor();
  EXPECT_EQ(a.LastOutForTesting(), quiet);

  a.ReportPresence(Note(), 0, 0, "");
  a.ReportCursor(Note(), 12.5, 0, {"b1"});
  Step(0, milliseconds(50));
  ASSERT_TRUE(Eventually([&] { return b.NoteCursors(Note()).size() == 1; }));
  EXPECT_EQ(b.NoteCursors(Note())[0], (CursorInfo{base::Hex(dev(0).id()), 12.5, 0, {"b1"}}));

  a.ClearCursor();
  ASSERT_TRUE(Eventually([&] { return b.NoteCursors(Note()).empty(); }));
  EXPECT_EQ(On(1).size(), 1u);  // still on the note, only without a pointer
  const auto cleared = a.LastOutForTesting();
  a.ClearCursor();
  EXPECT_EQ(a.LastOutForTesting(), cleared);
}

// The emitting task on A: no hook starts none; with one it hands B's pointers on A's note every
// 33 ms, ends 2 s after the last pointer arrived, and the next pointer starts it again.
TEST_F(PresenceTest, PointersAreHandedOnWhileTheyArrive) {
  ASSERT_NO_FATAL_FAILURE(Connect(2));
  PresenceInNotes& a = Presence(0);
  PresenceInNotes& b = Presence(1);
  a.ReportPresence(Note(), 0, 0, "");
  auto point = [&](double x) {
    const int heard = a.HeardForTesting();
    b.ReportCursor(Note(), x, 0, {});
    Step(1, milliseconds(50));
    return Eventually([&] { return a.HeardForTesting() > heard; });
  };
  ASSERT_TRUE(point(1));
  EXPECT_FALSE(a.EmittingForTesting());

  // Outlives the test's frame: the hook may still be held while the devices close.
  struct Calls {
    std::mutex mu;
    std::vector<std::pair<vsync::NoteID, std::vector<CursorInfo>>> got;
  };
  auto calls = std::make_shared<Calls>();
  auto count = [calls] {
    std::lock_guard<std::mutex> guard(calls->mu);
    return calls->got.size();
  };
  auto last = [calls] {
    std::lock_guard<std::mutex> guard(calls->mu);
    return calls->got.back();
  };
  a.SetCursorHook([calls](const vsync::NoteID& note, std::vector<CursorInfo> pointers) {
    std::lock_guard<std::mutex> guard(calls->mu);
    calls->got.emplace_back(note, std::move(pointers));
  });
  ASSERT_TRUE(point(2));
  EXPECT_TRUE(a.EmittingForTesting());
  Step(0, milliseconds(33));
  ASSERT_EQ(count(), 1u);
  EXPECT_EQ(last().first, Note());
  ASSERT_EQ(last().second.size(), 1u);
  EXPECT_EQ(last().second[0].device, base::Hex(dev(1).id()));
  EXPECT_EQ(last().second[0].x, 2);

  // One list a beat until 2 s after the pointer arrived.
  Step(0, milliseconds(1967));
  EXPECT_EQ(count(), 60u);
  Step(0, milliseconds(33));
  EXPECT_FALSE(a.EmittingForTesting());
  Step(0, seconds(1));
  EXPECT_EQ(count(), 60u);

  ASSERT_TRUE(point(3));
  EXPECT_TRUE(a.EmittingForTesting());
  Step(0, milliseconds(33));
  ASSERT_EQ(count(), 61u);
  EXPECT_EQ(last().second.at(0).x, 3);
}

// Hidden at t and unfocused at t + 10 s goes away at t + 90 s; an away device that only moves its
// pointer keeps telling A it left, and focus and visibility back announce it at once.
TEST_F(PresenceTest, AHiddenDeviceGoesAwayAndComesBackAtOnce) {
  ASSERT_NO_FATAL_FAILURE(Connect(2));
  PresenceInNotes& a = Presence(0);
  PresenceInNotes& b = Presence(1);
  b.ReportPresence(Note(), 0, 0, "");
  Step(1, milliseconds(150));
  ASSERT_TRUE(Eventually([&] { return On(0).size() == 1; }));

  b.SetPresenceVisible(false);
  Step(1, seconds(10));
  b.PresenceFocused(false);
  Step(1, seconds(80) - milliseconds(1));
  EXPECT_FALSE(b.AwayForTesting());
  Step(1, milliseconds(1));
  EXPECT_TRUE(b.AwayForTesting());
  ASSERT_TRUE(Eventually([&] { return On(0).empty(); }));

  const int heard = a.HeardForTesting();
  b.ReportCursor(Note(), 4, 4, {});
  Step(1, milliseconds(50));
  ASSERT_TRUE(Eventually([&] { return a.HeardForTesting() > heard; }));
  EXPECT_TRUE(On(0).empty());
  EXPECT_TRUE(a.NoteCursors(Note()).empty());

  b.SetPresenceVisible(true);
  EXPECT_TRUE(b.AwayForTesting());  // still unfocused
  b.PresenceFocused(true);
  EXPECT_FALSE(b.AwayForTesting());
  ASSERT_TRUE(Eventually([&] { return a.NoteCursors(Note()).size() == 1; }));
  EXPECT_EQ(On(0).size(), 1u);
}

// The hidden time is taken anew on each change: shown again before the delay never goes away,
// hidden again counts from then, and a repeated report does not move the mark. The delay is the
// pacing's.
TEST_F(PresenceTest, EachChangeOfAttentionRestartsTheCount) {
  manual_clocks_ = true;
  Make(1);
  ASSERT_TRUE(dev(0).vault->edits().CreateNote("Plan.md", "# Plan\n").ok());
  PresenceInNotes& a = Presence(0);
  a.ReportPresence(*NoteOf(0), 0, 0, "");
  a.SetPresenceVisible(false);
  Step(0, seconds(50));
  a.SetPresenceVisible(true);
  Step(0, seconds(10));
  a.SetPresenceVisible(false);  // t + 60
  Step(0, seconds(40));
  a.SetPresenceVisible(false);  // t + 100, still hidden since t + 60
  Step(0, seconds(49));
  EXPECT_FALSE(a.AwayForTesting());
  Step(0, seconds(1));
  EXPECT_TRUE(a.AwayForTesting());

  reconcile::Pacing pacing = *dev(0).vault->sync().pacing().Pace();
  pacing.presence_hidden = seconds(2);
  dev(0).vault->sync().pacing().Set(pacing);
  a.SetPresenceVisible(true);
  EXPECT_FALSE(a.AwayForTesting());
  a.SetPresenceVisible(false);
  Step(0, seconds(2));
  EXPECT_TRUE(a.AwayForTesting());
}

}  // namespace
}  // namespace tavry::syncround
