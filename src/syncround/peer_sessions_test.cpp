/*
 * Checks the session table from device B's side: the tie-break and the merging of news as plain
 * lists of cases, then the table itself over pairs of dialled sessions. Pair makes a session
 * dialled by either side and OnB picks B's end of it. A session's end reaches the table through
 * its watch, so after a Close the tests wait with Eventually for the count to fall instead of
 * checking it at once.
 */
#include "syncround/peer_sessions.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "reconcile/coordinator/eventually_test_util.h"
#include "vsync/session/session_test_util.h"

namespace tavry::syncround {
namespace {

using reconcile::Eventually;
using vsync::testing::DialledPair;
using vsync::testing::kTestVault;
using vsync::testing::TwoDevices;

class PeerSessionsTest : public ::testing::Test {
 protected:
  // A session on B's side with A: dialled by A (B served it) or by B.
  std::unique_ptr<DialledPair> Pair(bool a_dials) {
    auto pair = a_dials ? std::make_unique<DialledPair>(*keys_.a, keys_.a->device_id(), *keys_.b,
                                                        keys_.b->device_id(), kTestVault)
                        : std::make_unique<DialledPair>(*keys_.b, keys_.b->device_id(), *keys_.a,
                                                        keys_.a->device_id(), kTestVault);
    EXPECT_TRUE(pair->dialled.ok());
    return pair;
  }
  // B holds the served end when A dialled and the dialled end otherwise, so a_dialled must match
  // the a_dials given to Pair.
  static SessionPtr OnB(DialledPair& pair, bool a_dialled) {
    return a_dialled ? pair.served : *pair.dialled;
  }
  vsync::DeviceID A() const { return keys_.a->device_id(); }
  vsync::DeviceID B() const { return keys_.b->device_id(); }

  TwoDevices keys_;
};

TEST(TieBreak, KnownBeatsUnknownAndTheSmallerInitiatorStays) {
  const vsync::DeviceID none{}, small{1}, large{2};
  struct Case {
    vsync::DeviceID held, added;
    bool replaces;
  } cases[] = {{none, none, true},    {none, small, true},  {small, none, false},
               {small, large, false}, {large, small, true}, {small, small, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(NewReplacesHeld(c.held, c.added), c.replaces) << int(c.held[0]) << int(c.added[0]);
  }
}

// Consecutive ids that differ in the first byte, so ranges overlap as their numbers do: Notes(0,
// 2) and Notes(1, 2) share id 1.
std::vector<vsync::NoteID> Notes(int first, int count) {
  std::vector<vsync::NoteID> out;
  for (int i = first; i < first + count; ++i) out.push_back(vsync::NoteID{uint8_t(i)});
  return out;
}

TEST(PendingNews, MoreThanThirtyTwoNotesOrNoneAskForAWholeRound) {
  struct Case {
    std::vector<std::vector<vsync::NoteID>> messages;
    bool full;
    size_t notes;
  } cases[] = {
      {{Notes(0, 20), Notes(20, 15)}, true, 0},
      {{Notes(0, 20), Notes(0, 20)}, false, 20},
      {{Notes(0, 20), Notes(10, 12)}, false, 22},
      {{{}}, true, 0},
      {{{}, Notes(0, 3)}, true, 0},
  };
  // A fresh PendingNews takes a case's messages in order. Ids 0 to 19 and 10 to 21 share ten,
  // which leaves 22; an empty message first keeps the state full, whatever follows.
  for (const Case& c : cases) {
    PendingNews news;
    for (const auto& m : c.messages) news.Merge(m);
    EXPECT_EQ(news.full, c.full) << c.messages.size();
    EXPECT_EQ(news.notes.size(), c.notes);
  }
}

// One answer per armed entry; a session that ended leaves a whole round to answer.
TEST_F(PeerSessionsTest, NewsIsArmedOnceAndTakenWholeAndASessionsEndDropsIt) {
  PeerSessions table;
  auto pair = Pair(true);
  SessionPtr s = OnB(*pair, true);
  table.Add(s, A());
  EXPECT_TRUE(table.ArmNews(s.get(), Notes(0, 2)));
  // Ids 0 and 1 are pending already and 1 and 2 arrive, so the merged entry is 0, 1, 2 in that
  // order.
  EXPECT_FALSE(table.ArmNews(s.get(), Notes(1, 2)));
  PendingNews taken = table.TakeNews(s.get());
  EXPECT_FALSE(taken.full);
  EXPECT_EQ(taken.notes, Notes(0, 3));
  // Taking erased the entry, so the next news arms again.
  EXPECT_TRUE(table.ArmNews(s.get(), Notes(5, 1)));
  s->Close();
  ASSERT_TRUE(Eventually([&] { return table.Count() == 0; }));
  EXPECT_TRUE(table.TakeNews(s.get()).full);
}

// Whichever of the two sessions arrives first, the one the smaller id dialled is kept, the other
// ended; the end of the replaced one leaves its successor in the table.
TEST_F(PeerSessionsTest, TwoDialsAtOnceKeepTheSmallerIdsSessionInEitherOrder) {
  const vsync::DeviceID smaller = std::min(A(), B());
  for (bool a_first : {true, false}) {
    PeerSessions table;
    auto first = Pair(a_first), second = Pair(!a_first);
    SessionPtr one = OnB(*first, a_first), two = OnB(*second, !a_first);
    SessionPtr kept_first = table.Add(one, A());
    // In the first pass A's session is already held: if A has the smaller id this gives back
    // `one`, and if B has it `two` replaces it. The second pass turns the arrival round.
    SessionPtr kept = table.Add(two, A());
    EXPECT_EQ(kept_first, one);
    EXPECT_EQ(kept->Initiator(), smaller);
    EXPECT_EQ(table.Get(kTestVault, A()), kept);
    SessionPtr loser = kept == one ? two : one;
    // The table ends the held session it replaced; a new one that lost is the caller's to end.
    loser->Close();
    ASSERT_TRUE(loser->WaitDone(std::chrono::seconds(30)));
    EXPECT_EQ(table.Get(kTestVault, A()), kept);
    EXPECT_EQ(table.Count(), 1);
    kept->Close();
    EXPECT_TRUE(Eventually([&] { return table.Count() == 0; }));
    EXPECT_EQ(table.Get(kTestVault, A()), nullptr);
  }
}

TEST_F(PeerSessionsTest, AnAnonymousSessionIsCountedListedAfterTheNamedAndNeverGiven) {
  PeerSessions table;
  auto named = Pair(true), anon = Pair(false);
  table.Add(OnB(*named, true), A());
  table.Add(OnB(*anon, false), vsync::DeviceID{});
  EXPECT_EQ(table.Count(), 2);
  EXPECT_EQ(table.Get(kTestVault, vsync::DeviceID{}), nullptr);
  const auto by_scope = table.ByScope();
  ASSERT_EQ(by_scope.at(kTestVault).size(), 2u);
  EXPECT_EQ(by_scope.at(kTestVault)[1], OnB(*anon, false));
  table.CloseAll();
  EXPECT_EQ(table.Count(), 0);
  // The session is ended as well as dropped from the table, which the count of zero alone would
  // not show.
  EXPECT_TRUE(OnB(*anon, false)->WaitDone(std::chrono::seconds(30)));
  table.CloseAll();  // an empty table: nothing
}

}  // namespace
}  // namespace tavry::syncround
