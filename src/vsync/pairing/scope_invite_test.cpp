/*
 * Runs InviteAccept and InviteJoin against each other and checks what each end returns. Most tests
 * go through Exchange, which hands the grant and joiner to the two ends and records what the fill
 * callback saw. The tests then spoil one input at a time: the joiner, the grant or the code. The
 * last two call the functions directly on a pipe, to look at the connection itself after a refusal
 * or a timeout.
 */
#include "vsync/pairing/scope_invite.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "base/crypto.h"
#include "cloudmux/pipe_test_util.h"
#include "vident/identity.h"
#include "vsync/pairing/frames.h"
#include "vsync/pairing/pairing_test_util.h"

namespace tavry::vsync {
namespace {

using testing::JoiningPerson;
using testing::RunPair;

constexpr std::string_view kCode = "Q7 4K9 2MX";

// Holds two generations with gen at the higher one, so that erasing the key of gen still leaves a
// map that is not empty. Each call builds a fresh value that tests can spoil freely.
ScopeGrant Grant() {
  ScopeGrant g;
  g.scope.fill(0x51);
  g.gen = 2;
  g.keys[1].fill(1);
  g.keys[2].fill(2);
  g.name = "Trip";
  g.vault.fill(0x7A);
  g.founder.assign(32, 0xF0);
  g.bucket_admin.assign(32, 0xBA);
  g.bucket_admin_from = 1;
  return g;
}

// Both results are kept because one end may succeed while the other fails.
struct Outcome {
  base::Result<ScopeJoiner> accepted;
  base::Result<ScopeGrant> joined;
  std::vector<ScopeGrant> filled;  // the grants the fill function was handed
};

// The inviter always uses kCode; only the joiner's code can be varied. The callback notes each
// grant before answering, so an empty `filled` proves that it was never called.
Outcome Exchange(const ScopeGrant& grant, const ScopeJoiner& joiner,
                 std::string_view join_code = kCode) {
  std::vector<ScopeGrant> filled;
  auto [accepted, joined] = RunPair(
      [&](base::NetConn& c) { return InviteAccept(c, kCode, grant); },
      [&](base::NetConn& c) {
        return InviteJoin(c, join_code, [&](const ScopeGrant& g) -> base::Result<ScopeJoiner> {
          filled.push_back(g);
          return joiner;
        });
      });
  return {std::move(accepted), std::move(joined), std::move(filled)};
}

// The grant is compared both as returned and as the callback saw it, and the single element in
// `filled` shows that the callback ran once.
TEST(ScopeInvite, OneCodeHandsTheGrantOverAndTheJoinerBack) {
  const JoiningPerson joining(Grant().vault);
  Outcome out = Exchange(Grant(), joining.Record());
  ASSERT_TRUE(out.accepted.ok()) << out.accepted.error().Text();
  ASSERT_TRUE(out.joined.ok()) << out.joined.error().Text();
  EXPECT_EQ(*out.joined, Grant());
  EXPECT_EQ(out.filled, std::vector<ScopeGrant>{Grant()});
  EXPECT_EQ(*out.accepted, joining.Record());
}

// Each case breaks one thing that ties the joiner's device to its user. Both people are built for
// the same vault, so the values borrowed from `other` are well formed and wrong only in belonging
// to someone else.
TEST(ScopeInvite, TheInviterRefusesAJoinerItCannotTieToItsKey) {
  const JoiningPerson joining(Grant().vault), other(Grant().vault);
  struct Case {
    std::string name;
    std::function<void(ScopeJoiner&)> spoil;
  };
  const std::vector<Case> cases = {
      {"31-byte signing key", [](ScopeJoiner& j) { j.sign_pub.pop_back(); }},
      {"zero user", [](ScopeJoiner& j) { j.user = {}; }},
      {"another person's user id",
       [&](ScopeJoiner& j) { j.user = vident::UserIDFor(other.user.sign_pub).bytes; }},
      {"31-byte device key", [](ScopeJoiner& j) { j.device_sign.pop_back(); }},
      {"certificate by another user", [&](ScopeJoiner& j) { j.cert = other.Record().cert; }},
      {"certificate of another time", [](ScopeJoiner& j) { j.cert_at += 1; }},
      {"certificate of another box key", [](ScopeJoiner& j) { j.device_box_pub[0] ^= 1; }},
      {"no certificate", [](ScopeJoiner& j) { j.cert.clear(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh record each time keeps one case's damage out of the next.
    ScopeJoiner j = joining.Record();
    c.spoil(j);
    Outcome out = Exchange(Grant(), j);
    ASSERT_FALSE(out.accepted.ok());
    EXPECT_TRUE(out.accepted.error() == ErrMalformedScopeGrant) << out.accepted.error().Text();
    EXPECT_TRUE(out.joined.ok());  // the joiner's side has done its part
  }
}

TEST(ScopeInvite, TheJoinerRefusesAGrantWithoutScopeOrCurrentKeyAndSendsNothing) {
  const JoiningPerson joining(Grant().vault);
  // The unary plus turns each lambda into a plain function pointer; without it the two would have
  // different types and could not share one braced list.
  for (auto spoil :
       {+[](ScopeGrant& g) { g.keys.erase(g.gen); }, +[](ScopeGrant& g) { g.scope = {}; }}) {
    ScopeGrant grant = Grant();
    spoil(grant);
    Outcome out = Exchange(grant, joining.Record());
    ASSERT_FALSE(out.joined.ok());
    EXPECT_TRUE(out.joined.error() == ErrMalformedScopeGrant) << out.joined.error().Text();
    EXPECT_TRUE(out.filled.empty());
    ASSERT_FALSE(out.accepted.ok());
    // End of stream, rather than a frame that fails to open, shows that the joiner sent no answer
    // at all.
    EXPECT_TRUE(out.accepted.error() == base::ErrEndOfStream) << out.accepted.error().Text();
  }
}

// The codes differ in their last character only. The joiner is the first to read a sealed frame,
// so the exact error is expected there, and for the inviter only that it fails.
TEST(ScopeInvite, DifferentCodesOpenNoFrame) {
  const JoiningPerson joining(Grant().vault);
  Outcome out = Exchange(Grant(), joining.Record(), "Q7 4K9 2MY");
  ASSERT_FALSE(out.joined.ok());
  EXPECT_TRUE(out.joined.error() == ErrSealedFrameUnopened) << out.joined.error().Text();
  EXPECT_TRUE(out.filled.empty());
  EXPECT_FALSE(out.accepted.ok());
}

// Both ends can be called one after the other in a single thread because an empty code returns
// before any read that could block.
TEST(ScopeInvite, AnEmptyCodeIsRefusedBeforeAnythingIsSent) {
  auto [a, b] = cloudmux::Pipe();
  auto accepted = InviteAccept(*a, " \n", Grant());
  ASSERT_FALSE(accepted.ok());
  EXPECT_TRUE(accepted.error() == ErrEmptyInviteCode);
  auto joined = InviteJoin(*b, "", [](const ScopeGrant&) { return ScopeJoiner{}; });
  ASSERT_FALSE(joined.ok());
  EXPECT_TRUE(joined.error() == ErrEmptyInviteCode);
  (void)a->Close();
  std::array<char, 1> byte{};
  EXPECT_FALSE(b->Read(byte).ok());  // nothing was written before the close
}

// A peer that connects and then says nothing: each side gives up at its deadline (here a short
// one, as the 120 s of the program would hold the test) and clears it afterwards.
TEST(ScopeInvite, ASilentPeerEndsTheExchangeAtTheDeadline) {
  using std::chrono::steady_clock;
  // A function rather than a fixed time, because the loop runs twice and a deadline taken once
  // would already have passed for the second round.
  const auto soon = [] { return steady_clock::now() + std::chrono::milliseconds(20); };
  for (bool inviting : {true, false}) {
    SCOPED_TRACE(inviting ? "inviting" : "joining");
    auto [self, silent] = cloudmux::Pipe();
    if (!inviting) {
      // The joiner writes its opening message first; the inviter never answers it.
      auto joined = InviteJoin(
          *self, kCode, [](const ScopeGrant&) { return ScopeJoiner{}; }, soon());
      ASSERT_FALSE(joined.ok());
      EXPECT_TRUE(joined.error() == base::ErrDeadlineExceeded) << joined.error().Text();
    } else {
      auto accepted = InviteAccept(*self, kCode, Grant(), soon());
      ASSERT_FALSE(accepted.ok());
      EXPECT_TRUE(accepted.error() == base::ErrDeadlineExceeded) << accepted.error().Text();
    }
    // The byte is written after the deadline has passed, so the read below has data waiting and
    // can fail only if the old deadline is still set.
    ASSERT_TRUE(silent->Write("x").ok());
    std::array<char, 8> into{};
    auto read = self->Read(into);
    EXPECT_TRUE(read.ok()) << "the deadline outlived the exchange";
  }
}

}  // namespace
}  // namespace tavry::vsync
