/*
 * Checks how codes are cut, how secrets are drawn, and how host and joiner talk to a node played
 * by ScriptedNode. The node's answers are queued before the call under test and the device's
 * messages are read after it, so no test needs a second thread. Where the called code takes over a
 * connection and destroys it, its closing can still be seen in the log that ScriptedNode keeps.
 */
#include "cloudproto/pairing.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/log.h"
#include "cloudproto/node_test_util.h"
#include "cloudproto/pair_records.h"

namespace tavry::cloudproto {
namespace {

TEST(PairingSlot, TheTrimmedUpperCasedCodeUpToItsFirstDashAndTheSecretAfterIt) {
  struct Case {
    const char* code;
    const char* slot;  // null: invalid
    const char* secret;
  };
  // The first code has two dashes, and only the first of them splits it.
  const Case cases[] = {
      {" ab12-xy-z \n", "AB12", "XY-Z"}, {"Q-1", "Q", "1"},         {"-abc", nullptr, nullptr},
      {"abc-", nullptr, nullptr},        {"abc", nullptr, nullptr}, {"  ", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    auto slot = PairingSlot(c.code);
    auto secret = PairingSecret(c.code);
    std::optional<PairCode> split = SplitPairCode(c.code);
    EXPECT_EQ(split.has_value(), c.slot != nullptr);
    // A failed EXPECT does not stop the test, so an unexpectedly empty result must not be
    // dereferenced.
    if (split) {
      EXPECT_EQ(split->slot, c.slot);
      EXPECT_EQ(split->secret, c.secret);
    }
    if (c.slot == nullptr) {
      ASSERT_FALSE(slot.ok());
      EXPECT_TRUE(slot.error() == ErrInvalidPairingCode);
      EXPECT_EQ(slot.error().Text(), "invalid pairing code");
      EXPECT_FALSE(secret.ok());
    } else {
      ASSERT_TRUE(slot.ok() && secret.ok());
      EXPECT_EQ(*slot, c.slot);
      EXPECT_EQ(*secret, c.secret);
    }
  }
}

TEST(PairingSecret, SixCharactersOfTheAlphabetEachOftenEnough) {
  std::map<char, int> seen;
  for (int i = 0; i < 10000; ++i) {
    std::string secret = RandomSecret();
    ASSERT_EQ(secret.size(), kPairSecretLength);
    for (char c : secret) {
      ASSERT_NE(kPairSecretAlphabet.find(c), std::string_view::npos) << secret;
      ++seen[c];
    }
  }
  // 60,000 draws of 32 characters: each is expected 1,875 times; 1,500 is far in the tail.
  ASSERT_EQ(seen.size(), 32u);
  // A count has a standard deviation of about 43, the square root of 60,000 * 1/32 * 31/32, so
  // 1,500 lies almost nine deviations below the mean.
  for (const auto& [c, n] : seen) EXPECT_GT(n, 1500) << c;
}

TEST(Pairing, TheHostsSlotOrTheNodesErrWhichClosesTheConnection) {
  ScriptedNode given;
  given.Answer(PairHostResp{"K7Q", ""});
  auto slot = ReadPairHost(given.recorded);
  ASSERT_TRUE(slot.ok());
  EXPECT_EQ(*slot, "K7Q");
  // The connection must stay open on success, because the invites arrive on it next.
  EXPECT_FALSE(given.log().closed);

  ScriptedNode refused;
  refused.Answer(PairHostResp{"", "no slots left"});
  auto none = ReadPairHost(refused.recorded);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().Text(), "no slots left");
  EXPECT_TRUE(refused.log().closed);
}

TEST(Pairing, TheHostTriesEachInviteUntilOnePairsAndLogsThoseThatDoNot) {
  ScriptedNode host;
  host.Answer(PairInvite{41});
  host.Answer(PairInvite{42});
  host.Answer(PairInvite{43});
  std::vector<std::unique_ptr<ScriptedNode>> accepts;
  // Each dial makes a new node and gives away only the device's end; the node's end and the log
  // stay in accepts for the checks below.
  Dial dial = [&]() -> base::Result<std::unique_ptr<base::NetConn>> {
    accepts.push_back(std::make_unique<ScriptedNode>());
    return accepts.back()->TakeRecorded();
  };
  int runs = 0;
  PairSide host_side = [&](base::NetConn&) -> base::Result<void> {
    if (++runs == 1) return base::Error::New("wrong password");
    return base::Ok();
  };
  std::vector<std::string> lines;
  base::SetLogSink([&](std::string_view line) { lines.emplace_back(line); });
  auto served = ServePairInvites(host.recorded, dial, host_side);
  // Removed before an ASSERT can leave the test, since the sink refers to the local lines.
  base::SetLogSink(nullptr);
  ASSERT_TRUE(served.ok()) << served.error().Text();
  // The second pairing succeeds, so the invite for session 43 is not taken up.
  EXPECT_EQ(runs, 2);
  EXPECT_TRUE(host.log().closed);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("[pair] a device did not pair: wrong password"), std::string::npos);
  ASSERT_EQ(accepts.size(), 2u);
  for (size_t k = 0; k < accepts.size(); ++k) {
    char code = 0;
    // The service code is a bare byte ahead of the first message and has to be taken off before
    // Received reads a length.
    ASSERT_TRUE(base::ReadFull(accepts[k]->node(), std::span<char>(&code, 1)).ok());
    EXPECT_EQ(code, 'K');
    EXPECT_EQ(accepts[k]->Received<PairAcceptReq>().session, 41 + k);
    EXPECT_TRUE(accepts[k]->log().closed);
  }
}

TEST(Pairing, TheThirdFailedPairingEndsTheHosting) {
  ScriptedNode host;
  // Four invites are queued, so the hosting ends because of the failure count and not for want of
  // another invite.
  for (uint64_t session = 1; session <= 4; ++session) host.Answer(PairInvite{session});
  std::vector<std::unique_ptr<ScriptedNode>> accepts;
  Dial dial = [&]() -> base::Result<std::unique_ptr<base::NetConn>> {
    accepts.push_back(std::make_unique<ScriptedNode>());
    return accepts.back()->TakeRecorded();
  };
  int runs = 0;
  PairSide host_side = [&](base::NetConn&) -> base::Result<void> {
    ++runs;
    return base::Error::New("wrong password");
  };
  base::SetLogSink([](std::string_view) {});
  auto served = ServePairInvites(host.recorded, dial, host_side);
  base::SetLogSink(nullptr);
  ASSERT_FALSE(served.ok());
  EXPECT_TRUE(served.error() == ErrPairingTriesUsed);
  EXPECT_EQ(runs, kMaxPairingTries);
  EXPECT_TRUE(host.log().closed);
}

TEST(Pairing, AHostConnectionThatEndsEndsTheTaskWithItsError) {
  ScriptedNode host;
  (void)host.node().Close();
  // ServePairInvites would log and count an error from dial, not return it, so the error checked
  // below can only come from reading the host connection.
  auto served = ServePairInvites(
      host.recorded,
      [] { return base::Result<std::unique_ptr<base::NetConn>>(base::ErrEndOfStream); },
      [](base::NetConn&) { return base::Result<void>(base::Ok()); });
  ASSERT_FALSE(served.ok());
  EXPECT_TRUE(served.error() == base::ErrEndOfStream);
  EXPECT_TRUE(host.log().closed);
}

TEST(Pairing, AJoinTheNodeTurnsDownFailsWithItsText) {
  ScriptedNode node;
  node.Answer(PairJoinResp{"no host under that slot"});
  auto joined = JoinPairing(node.recorded, "K7Q");
  ASSERT_FALSE(joined.ok());
  EXPECT_EQ(joined.error().Text(), "no host under that slot");
  // The request is still in the pipe and can be read after the join has failed.
  EXPECT_EQ(node.Received<PairJoinReq>().slot, "K7Q");
}

}  // namespace
}  // namespace tavry::cloudproto
