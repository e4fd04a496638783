// Presence in notes between devices of one vault in this process, in live sessions through the
// dev node over TLS with a private CA; each device's sync clock moves only when the test moves
// it, so that flush timers, the presence loop and the 45 s silence are stepped, not waited for.
#include "syncround/presence_in_notes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "membership/members_list.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "syncround/presence_test_util.h"
#include "vsync/ids/note_ids.h"

namespace tavry::syncround {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::Eventually;
using testing::PresenceTest;

// What each scope is sent of one message: the home scope all of it; a shared scope a departure
// without its note, and a position only on the note it carries.
TEST(PresenceFor, EachScopeHearsWhatItMaySee) {
  const vsync::ScopeID home{1}, shared{2}, other{3};
  const vsync::NoteID note{9}, elsewhere{8};
  const std::array<uint8_t, 16> user{5};
  const vsync::DeviceID device{6};
  auto built = [](const vsync::NoteID& on, bool gone) {
    PresenceMsg msg;
    std::copy(on.begin(), on.end(), msg.note.begin());
    msg.gone = gone;
    return msg;
  };
  struct Case {
    PresenceMsg msg;
    vsync::ScopeID scope;
    bool sent;
    vsync::NoteID note_sent;
  };
  const Case cases[] = {
      {built(note, false), home, true, note},
      {built(note, true), home, true, note},
      {built(note, false), shared, true, note},
      {built(note, true), shared, true, vsync::NoteID{}},
      {built(note, false), other, false, {}},
      {built(elsewhere, false), shared, false, {}},
      {built(vsync::NoteID{}, false), shared, false, {}},
  };
  for (const Case& c : cases) {
    std::optional<PresenceMsg> out =
        PresenceFor(c.msg, c.scope, home, user, device, note, {shared});
    ASSERT_EQ(out.has_value(), c.sent) << int(c.scope[0]) << " gone " << c.msg.gone;
    if (!out) continue;
    EXPECT_EQ(vsync::NoteID(out->note), c.note_sent);
    EXPECT_EQ(out->user, user);
    EXPECT_EQ(vsync::DeviceID(out->device), device);
  }
}

// Reports of device A as B hears them: an unchanged report arms nothing, a burst flushes once
// 150 ms after its last report, the loop re-announces after 20 s, and with publishing off only
// departures go out, the second switch-off sending none.
TEST_F(PresenceTest, FlushesAreGroupedAndDeparturesAlwaysGo) {
  ASSERT_NO_FATAL_FAILURE(Connect(2));
  PresenceInNotes& a = Presence(0);
  a.ReportPresence(Note(), 1, 1, "");
  Step(0, milliseconds(150));
  ASSERT_TRUE(Heard(1, 1));
  ASSERT_EQ(On(1).size(), 1u);
  EXPECT_EQ(On(1)[0].device, base::Hex(dev(0).id()));

  const auto first = a.LastOutForTesting();
  a.ReportPresence(Note(), 1, 1, "");
  Step(0, milliseconds(150));
  EXPECT_EQ(a.LastOutForTesting(), first);

  for (int k = 0; k < 50; ++k) {
    a.ReportPresence(Note(), k, k + 1, "");
    Step(0, milliseconds(100));
    ASSERT_EQ(a.LastOutForTesting(), first) << k;
  }
  Step(0, milliseconds(50));
  EXPECT_EQ(a.LastOutForTesting(), dev(0).clock->Now());
  ASSERT_TRUE(Heard(1, 2));

  // Twenty seconds without a flush: the loop, checking every 5 s, announces again.
  const auto burst = a.LastOutForTesting();
  Step(0, seconds(20));
  EXPECT_EQ(a.LastOutForTesting(), burst);
  Step(0, seconds(5));
  EXPECT_GT(a.LastOutForTesting(), burst);
  ASSERT_TRUE(Heard(1, 3));

  a.SetPublishPresence(false);
  ASSERT_TRUE(Heard(1, 4));
  EXPECT_TRUE(On(1).empty());
  a.SetPublishPresence(false);
  a.ReportPresence(Note(), 3, 3, "");
  Step(0, seconds(30));
  // Leaving again is the one message that goes out; what came before it went nowhere.
  a.LeavePresence();
  ASSERT_TRUE(Heard(1, 5));
  EXPECT_TRUE(On(1).empty());
}

// Without any live session a flush anchors nothing and sends nothing, yet it ran.
TEST_F(PresenceTest, AFlushWithoutSessionsSendsNothingButRuns) {
  manual_clocks_ = true;
  Make(1);
  ASSERT_TRUE(dev(0).vault->edits().CreateNote("Plan.md", "# Plan\n").ok());
  PresenceInNotes& a = Presence(0);
  const auto before = a.LastOutForTesting();
  a.ReportPresence(*NoteOf(0), 0, 0, "");
  Step(0, milliseconds(150));
  EXPECT_GT(a.LastOutForTesting(), before);
  EXPECT_EQ(a.PresencePeers(), 0);
}

// Peers as A holds them: a newcomer makes A announce within 150 ms, once; a caret end that does
// not resolve in A's copy reads -1; 46 s of silence drops the peer from NotePresence at once and
// from the record at the next sweep.
TEST_F(PresenceTest, PeersAreAnsweredOnceResolvedAndForgotten) {
  ASSERT_NO_FATAL_FAILURE(Connect(2));
  PresenceInNotes& a = Presence(0);
  PresenceInNotes& b = Presence(1);
  const vsync::VaultID home = dev(0).vault->VaultId();
  a.ReportPresence(Note(), 0, 0, "");
  Step(0, milliseconds(150));
  ASSERT_TRUE(Heard(1, 1));
  const auto announced = a.LastOutForTesting();

  b.ReportPresence(Note(), 0, 3, "");
  Step(1, milliseconds(150));
  ASSERT_TRUE(Heard(0, 1));
  ASSERT_EQ(On(0).size(), 1u);
  EXPECT_EQ(On(0)[0].device, base::Hex(dev(1).id()));
  EXPECT_EQ(On(0)[0].name, membership::Fingerprint(base::Hex(dev(1).id())));
  EXPECT_EQ(On(0)[0].anchor, 0);
  EXPECT_EQ(On(0)[0].head, 3);
  EXPECT_TRUE(a.PeerIsOn(home, dev(1).id(), Note()));
  EXPECT_EQ(a.LastOutForTesting(), announced);
  Step(0, milliseconds(150));
  EXPECT_GT(a.LastOutForTesting(), announced);
  ASSERT_TRUE(Heard(1, 2));

  // The same peer on the same note again, its caret at a place A's copy never had: no answer,
  // and that end reads -1.
  PresenceMsg moved;
  const vsync::DeviceID b_id = dev(1).id();
  std::copy(b_id.begin(), b_id.end(), moved.device.begin());
  const vsync::NoteID note = Note();
  std::copy(note.begin(), note.end(), moved.note.begin());
  moved.anchor = "s";
  moved.head = "nowhere";
  ASSERT_TRUE(
      dev(1).round().sessions().Get(home, dev(0).id())->SendEphemeral(*EncodePresence(moved)).ok());
  ASSERT_TRUE(Heard(0, 2));
  ASSERT_EQ(On(0).size(), 1u);
  EXPECT_EQ(On(0)[0].anchor, 0);
  EXPECT_EQ(On(0)[0].head, -1);
  const auto answered = a.LastOutForTesting();
  Step(0, milliseconds(150));
  EXPECT_EQ(a.LastOutForTesting(), answered);

  // A leaves, so that its own loop stays quiet, and B falls silent: at 45 s B is still on the
  // note, at 46 s no longer.
  a.LeavePresence();
  ASSERT_TRUE(Heard(1, 3));
  const int hooks = heard_[0]->load();
  const std::string b_user = On(0)[0].user;
  Step(0, seconds(45) - milliseconds(150));  // B was last heard before A's last 150 ms step
  EXPECT_EQ(a.PresentUsers(Note()), std::set<std::string>{b_user});
  Step(0, seconds(1));
  EXPECT_TRUE(a.PresentUsers(Note()).empty());
  EXPECT_TRUE(On(0).empty());
  EXPECT_FALSE(a.PeerIsOn(home, dev(1).id(), Note()));
  EXPECT_EQ(heard_[0]->load(), hooks);  // still in the record until the sweep
  Step(0, seconds(4));
  EXPECT_EQ(heard_[0]->load(), hooks + 1);
}

// A session's peer may speak only for itself: messages naming another device, no device or the
// receiver are dropped and change nothing.
TEST_F(PresenceTest, APeerCannotSpeakForAnotherDevice) {
  ASSERT_NO_FATAL_FAILURE(Connect(3));
  const vsync::VaultID home = dev(0).vault->VaultId();
  SessionPtr b_to_a = dev(1).round().sessions().Get(home, dev(0).id());
  ASSERT_NE(b_to_a, nullptr);
  auto as = [&](const vsync::DeviceID& device) {
    PresenceMsg msg;
    std::copy(device.begin(), device.end(), msg.device.begin());
    const vsync::NoteID note = Note();
    std::copy(note.begin(), note.end(), msg.note.begin());
    return *EncodePresence(msg);
  };
  for (const vsync::DeviceID& claimed : {dev(2).id(), vsync::DeviceID{}, dev(0).id()}) {
    ASSERT_TRUE(b_to_a->SendEphemeral(as(claimed)).ok());
  }
  ASSERT_TRUE(Heard(0, 3));
  EXPECT_TRUE(On(0).empty());
  EXPECT_EQ(heard_[0]->load(), 0);
  ASSERT_TRUE(b_to_a->SendEphemeral(as(dev(1).id())).ok());
  ASSERT_TRUE(Heard(0, 4));
  ASSERT_EQ(On(0).size(), 1u);
  EXPECT_EQ(On(0)[0].device, base::Hex(dev(1).id()));
}

}  // namespace
}  // namespace tavry::syncround
