/*
 * Runs the keyring fetch between the two devices of a test vault, a serving and b asking. Where
 * both sides are honest they run against each other through RunPair; where one side must
 * misbehave, its frame is built by hand or replayed from a recording through a fake connection.
 */
#include "vsync/pairing/keyring_fetch.h"

#include <gtest/gtest.h>

#include "cloudproto/fake_conn_test_util.h"
#include "vsync/pairing/frames.h"
#include "vsync/pairing/pairing_test_util.h"
#include "vsync/person/box.h"

namespace tavry::vsync {
namespace {

using cloudproto::FakeConn;
using testing::RunPair;
using testing::VaultPair;

// The asking side against a server whose reply is fixed.
base::Result<KeyringFile> FetchAgainst(const Keyring& asker, const DeviceID& asked,
                                       std::vector<uint8_t> reply) {
  // The first connection only serves to put the length prefix on the reply; the second plays those
  // bytes back, whatever was asked.
  FakeConn peer_reply;
  EXPECT_TRUE(WritePairingFrame(peer_reply, reply).ok());
  FakeConn conn(peer_reply.Written());
  return FetchKeyring(conn, asker, asked);
}

TEST(KeyringFetch, AListedDeviceGetsTheShareableFile) {
  VaultPair v;
  ScopeKeys home = v.a->HomeKeys();
  // A home generation set apart from the key generation shows that the answer takes the larger of
  // the two.
  home.gen = 5;
  home.keys[5] = base::Key32();
  v.a->SetHomeKeys(home);
  auto [fetched, served] =
      RunPair([&](base::Conn& conn) { return FetchKeyring(conn, *v.b, v.a->device_id()); },
              [&](base::Conn& conn) { return ServeKeyring(conn, *v.a); });
  ASSERT_TRUE(served.ok()) << served.error().Text();
  ASSERT_TRUE(fetched.ok()) << fetched.error().Text();
  KeyringFile want = v.a->File().Shareable();
  want.home_gen = 5;
  // Comparing the marshalled text covers the whole file at once, not just chosen fields.
  EXPECT_EQ(MarshalKeyring(*fetched), MarshalKeyring(want));
}

TEST(KeyringFetch, AskingItselfOrAnUnlistedDeviceFailsBeforeWriting) {
  VaultPair v;
  // The own id is in the ring and is refused for being the asker's; the other id is simply not
  // listed.
  for (const DeviceID& asked : {v.b->device_id(), DeviceID{7}}) {
    FakeConn conn;
    auto fetched = FetchKeyring(conn, *v.b, asked);
    ASSERT_FALSE(fetched.ok());
    EXPECT_TRUE(base::Is(fetched.error(), ErrAskedNotListed));
    EXPECT_TRUE(conn.writes().empty());
  }
}

TEST(KeyringFetch, AsksThatDoNotCheckOutGetAnEmptyFrame) {
  VaultPair v;
  // Has a valid key pair of its own, but the ring of the serving device does not list it.
  DeviceFile outsider = *NewDeviceFile();
  const DeviceID a = v.a->device_id(), b = v.b->device_id();
  // An ask as FetchKeyring builds it, from `from` (whose private key boxes it) to `to`.
  auto ask = [&](const DeviceID& claimed, const base::Key32& priv, const DeviceID& asker,
                 const DeviceID& asked, size_t challenge = kKeyringChallengeSize) {
    // The claimed id goes in front in the clear, while asker and asked go inside the box, so each
    // case can lie in one place and keep the rest right. The box is addressed to a in every case.
    const uint8_t zero = 0;
    std::vector<uint8_t> challenge_bytes(challenge, 3);
    std::vector<uint8_t> plain =
        base::Concat({base::Bytes("tavry/keyring-ask/v1"), base::ByteSpan(&zero, 1), asker, asked,
                      challenge_bytes});
    return base::Concat({claimed, SealBox(plain, v.a->PublicKey(), priv)});
  };
  const base::Key32& b_priv = v.b_device.priv;
  // The rejected asks fail at different steps: the id lookup, the opening of the box, the size, or
  // the comparison of the ids inside. Leaving out the challenge gives a plaintext of 53 bytes
  // instead of 85.
  struct Case {
    const char* name;
    std::vector<uint8_t> payload;
    bool answered;
  } cases[] = {
      {"a good ask", ask(b, b_priv, b, a), true},
      {"from a device the ring does not list",
       ask(outsider.device_id, outsider.priv, outsider.device_id, a), false},
      {"claiming the serving device's own id", ask(a, b_priv, a, a), false},
      {"naming another asked device", ask(b, b_priv, b, b), false},
      {"naming another asker inside", ask(b, b_priv, outsider.device_id, a), false},
      {"boxed by another key", ask(b, outsider.priv, b, a), false},
      {"without the challenge", ask(b, b_priv, b, a, 0), false},
      {"only an id", std::vector<uint8_t>(b.begin(), b.end()), false},
      {"empty", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeConn frame;
    ASSERT_TRUE(WritePairingFrame(frame, c.payload).ok());
    FakeConn conn(frame.Written());
    // A rejected ask is no error for the server: it succeeds and writes one frame, which is just
    // the 4-byte header.
    ASSERT_TRUE(ServeKeyring(conn, *v.a).ok());
    ASSERT_EQ(conn.writes().size(), 1u);
    EXPECT_EQ(conn.Written().size() > 4, c.answered);
  }
}

TEST(KeyringFetch, AListedAskerTheRefusalNamesGetsAnEmptyFrame) {
  VaultPair v;
  // The second round refuses an id that is not asking, which shows that the refusal looks at the
  // asker and does not shut out everyone.
  for (const DeviceID& refused : {v.b->device_id(), DeviceID{7}}) {
    const bool is_b = refused == v.b->device_id();
    SCOPED_TRACE(is_b ? "the asker refused" : "another device refused");
    auto [fetched, served] =
        RunPair([&](base::Conn& conn) { return FetchKeyring(conn, *v.b, v.a->device_id()); },
                [&](base::Conn& conn) {
                  return ServeKeyring(conn, *v.a, [&](const DeviceID& d) { return d == refused; });
                });
    ASSERT_TRUE(served.ok()) << served.error().Text();
    EXPECT_EQ(fetched.ok(), !is_b);
    if (is_b) {
      EXPECT_TRUE(base::Is(fetched.error(), ErrKeyringRefused)) << fetched.error().Text();
    }
  }
}

TEST(KeyringFetch, AReplayedAnswerARefusalAndAnOlderFileAreRefused) {
  VaultPair v;
  // A first fetch, recorded as a node in the middle would see it.
  FakeConn recorded_ask;
  // With nothing to read, the fetch fails after its ask is written, which leaves a genuine ask in
  // the recording.
  ASSERT_FALSE(FetchKeyring(recorded_ask, *v.b, v.a->device_id()).ok());
  FakeConn server_side(recorded_ask.Written());
  ASSERT_TRUE(ServeKeyring(server_side, *v.a).ok());
  const std::string answer_frame = server_side.Written();
  // Drops the length prefix, since FetchAgainst frames the reply again.
  std::vector<uint8_t> answer(answer_frame.begin() + 4, answer_frame.end());
  // The server marshals the shareable file, not this one; the padding makes the sizes agree as
  // long as both fall in the same number of blocks.
  ASSERT_EQ(answer.size(), KeyringAnswerSize(MarshalKeyring(v.a->File()).size()) + kBoxOverhead);

  // The recorded answer is boxed with the right keys and still opens, but this fetch drew a new
  // challenge, so the start of the plaintext does not match.
  auto replayed = FetchAgainst(*v.b, v.a->device_id(), answer);
  ASSERT_FALSE(replayed.ok());
  EXPECT_TRUE(base::Is(replayed.error(), ErrKeyringAnswerUnopened));

  auto refused = FetchAgainst(*v.b, v.a->device_id(), {});
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(base::Is(refused.error(), ErrKeyringRefused));

  // b moved on to a rotated ring; a still serves the file from before.
  RingChange rotated = *v.b->Rotate();
  // Opened with the same device file, so b's box key is unchanged and a's answer still opens. The
  // fetch gets as far as comparing generations, and the server sees nothing wrong.
  KeyringPtr newer = *Open(rotated.file, v.b_device);
  auto [older, served] =
      RunPair([&](base::Conn& conn) { return FetchKeyring(conn, *newer, v.a->device_id()); },
              [&](base::Conn& conn) { return ServeKeyring(conn, *v.a); });
  ASSERT_TRUE(served.ok());
  ASSERT_FALSE(older.ok());
  EXPECT_TRUE(base::Is(older.error(), ErrKeyringAnswerOlder)) << older.error().Text();
}

TEST(KeyringFetch, AnswersArePaddedToWholeBlocks) {
  struct Case {
    size_t json;
    // With the 92-byte header, 8,100 fills the first block exactly and 8,101 spills one byte into
    // the second; an empty JSON still takes a whole block.
    size_t plain;
  } cases[] = {{100, 8192}, {8100, 8192}, {8101, 16384}, {0, 8192}};
  for (const Case& c : cases) EXPECT_EQ(KeyringAnswerSize(c.json), c.plain) << c.json;
}

}  // namespace
}  // namespace tavry::vsync
