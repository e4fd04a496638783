/*
 * Checks which key a handshake settles on and how it fails, then the record layer's wire format,
 * ordering and buffering. The channel tests run both roles against each other through Handshakes,
 * or one role against a scripted connection. The stream tests skip the handshake: FixedHandshake
 * gives both ends the same nonces and key, so records from one SecureStream can be cut up,
 * rearranged and fed to another. Two tests seal with libsodium directly, so those bytes do not
 * come from the code under test.
 */
#include "vsync/session/secure_channel.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <future>
#include <string>
#include <thread>

#include "base/crypto.h"
#include "cloudmux/pipe_test_util.h"
#include "vsync/session/channel_test_util.h"

namespace tavry::vsync {
namespace {

using testing::FilledKey;
using testing::RingWith;
using testing::ScriptConn;

// The vault's id doubles as its home scope's id, which is why the tests dial the home scope with
// kVault.
const VaultID kVault = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
const ScopeID kShared1 = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
const ScopeID kShared2 = {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3};

struct Outcome {
  base::Result<Channel> initiator = base::Error::New("not run");
  base::Result<Channel> responder = base::Error::New("not run");
};

// Both handshakes over a pipe; the responder closes its end when it fails, as its caller does.
Outcome Handshakes(const ScopeAuth& dialled, const Keyring& responder) {
  auto [a, b] = cloudmux::Pipe();
  Outcome out;
  // The responder needs its own thread because each side blocks reading what the other has yet to
  // write. The two threads fill different members of out, and the join comes before either is
  // returned.
  std::thread serve([&, conn = b.get()] {
    out.responder = SecureChannel(*conn, responder, false, std::nullopt);
    if (!out.responder.ok()) (void)conn->Close();
  });
  out.initiator = SecureChannel(*a, responder, true, dialled);
  serve.join();
  return out;
}

// The wire carries nonces and tags but no scope, so the responder must try its keys. A dial with
// key 27 fails against the home key 40 before it matches kShared2.
TEST(SecureChannel, TheResponderFindsTheScopeFromTheProofAlone) {
  KeyringPtr ring = RingWith(kVault, {{4, FilledKey(40)}},
                             {{kShared1, {{0, FilledKey(10)}}}, {kShared2, {{7, FilledKey(27)}}}});
  struct Case {
    const char* name;
    ScopeAuth dialled;
  } cases[] = {
      {"home", {kVault, FilledKey(40)}},
      {"first shared", {kShared1, FilledKey(10)}},
      {"second shared", {kShared2, FilledKey(27)}},
  };
  for (const Case& c : cases) {
    Outcome out = Handshakes(c.dialled, *ring);
    ASSERT_TRUE(out.initiator.ok()) << c.name << ": " << out.initiator.error().Text();
    ASSERT_TRUE(out.responder.ok()) << c.name;
    EXPECT_EQ(out.responder->handshake.proven.scope, c.dialled.scope) << c.name;
    EXPECT_EQ(out.initiator->handshake.ni, out.responder->handshake.ni) << c.name;
    EXPECT_EQ(out.initiator->handshake.nr, out.responder->handshake.nr) << c.name;
  }
}

TEST(SecureChannel, AProofUnderNoHeldKeyGetsNoReplyAtAll) {
  KeyringPtr ring = RingWith(kVault, {{0, FilledKey(40)}}, {{kShared1, {{0, FilledKey(10)}}}});
  Outcome out = Handshakes({kShared1, FilledKey(11)}, *ring);
  ASSERT_FALSE(out.responder.ok());
  EXPECT_TRUE(base::Is(out.responder.error(), ErrSyncAuthFailed));
  // The initiator reads the end of the stream where the responder's proof would be.
  ASSERT_FALSE(out.initiator.ok());
  EXPECT_TRUE(base::Is(out.initiator.error(), base::ErrEndOfStream));
}

// The ring stands at generation 4. Key 3 becomes a candidate only in the rotating case; key 4 is
// accepted in both.
TEST(SecureChannel, TheGenerationBeforeTheCurrentOneOpensOnlyDuringARotation) {
  testing::KeyChain chain = {{3, FilledKey(3)}, {4, FilledKey(4)}};
  struct Case {
    bool rotating;
    uint8_t dialled;
    bool accepted;
  } cases[] = {
      {false, 4, true},
      {false, 3, false},
      {true, 4, true},
      {true, 3, true},
  };
  for (const Case& c : cases) {
    KeyringPtr ring = RingWith(kVault, chain, {}, c.rotating);
    Outcome out = Handshakes({kVault, FilledKey(c.dialled)}, *ring);
    EXPECT_EQ(out.responder.ok(), c.accepted) << "rotating " << c.rotating << " gen " << +c.dialled;
    if (out.responder.ok()) {
      EXPECT_EQ(out.responder->handshake.proven.scope, kVault);
    }
  }
}

// The script supplies 32 bytes as the nonce and 32 as the proof, all 0x07. The initiator has
// already sent its own 64 bytes by the time it checks the proof.
TEST(SecureChannel, AResponderProofUnderAnotherKeyFailsTheInitiator) {
  std::string reply(64, '\x07');  // nR, then a proof made under no key the initiator holds
  ScriptConn conn(reply);
  auto got = InitiatorHandshake(conn, {kVault, FilledKey(1)});
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(base::Is(got.error(), ErrSyncAuthFailed));
  EXPECT_EQ(conn.written().size(), 64u);  // nI and its own proof
}

TEST(SecureChannel, ADiallerWithoutAKeySendsNothing) {
  KeyringPtr ring = RingWith(kVault, {});
  ScriptConn conn;
  auto got = SecureChannel(conn, *ring, true, ring->AuthFor(kShared1));
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(base::Is(got.error(), ErrSyncAuthFailed));
  EXPECT_EQ(conn.writes(), 0u);
}

Handshake FixedHandshake() {
  Handshake h;
  h.ni.fill(0x11);
  h.nr.fill(0x22);
  h.proven = {kVault, FilledKey(9)};
  return h;
}

uint32_t LengthAt(const std::string& wire, size_t at) {
  // The cast to uint8_t comes first because a signed char of 0x80 or more would otherwise spread
  // ones into the higher bytes.
  auto b = [&](size_t k) { return uint32_t(uint8_t(wire[at + k])); };
  return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

// Each length is the plain size plus the 16-byte tag: 65537 bytes split into 65536 and 1, giving
// 65552 and 17. Zero bytes give no record.
TEST(SecureStream, RecordsHoldAtMost64KiBAndEachGoesOutInOneWrite) {
  struct Case {
    size_t bytes;
    std::vector<uint32_t> lengths;
  } cases[] = {
      {0, {}},
      {1, {17}},
      {65536, {65552}},
      {65537, {65552, 17}},
  };
  for (const Case& c : cases) {
    ScriptConn conn;
    SecureStream stream(conn, true, FixedHandshake());
    ASSERT_TRUE(stream.Write(std::string(c.bytes, 'x')).ok());
    EXPECT_EQ(conn.writes(), c.lengths.size()) << c.bytes;
    std::vector<uint32_t> lengths;
    // Steps over the 4-byte length and the sealed body. For 65537 bytes the records start at 0 and
    // 65556, and the wire ends at 65577.
    for (size_t at = 0; at < conn.written().size(); at += 4 + lengths.back()) {
      lengths.push_back(LengthAt(conn.written(), at));
    }
    EXPECT_EQ(lengths, c.lengths) << c.bytes;
  }
}

// The expected 21 bytes come straight from libsodium: 5 of text and 16 of tag, with no associated
// data and a 12-byte nonce of zeros for record 0. The length field is cut off before the
// comparison.
TEST(SecureStream, TheFirstRecordOfEachDirectionUsesTheZeroNonceUnderItsOwnKey) {
  Handshake h = FixedHandshake();
  for (bool initiator : {true, false}) {
    ScriptConn conn;
    SecureStream stream(conn, initiator, h);
    ASSERT_TRUE(stream.Write("hello").ok());
    base::Key32 key = base::HmacSha256(
        h.proven.key, {base::Bytes(initiator ? "key-init" : "key-resp"), h.ni, h.nr});
    std::array<uint8_t, 12> nonce{};
    std::string expected(5 + 16, '\0');
    crypto_aead_chacha20poly1305_ietf_encrypt(reinterpret_cast<uint8_t*>(expected.data()), nullptr,
                                              reinterpret_cast<const uint8_t*>("hello"), 5, nullptr,
                                              0, nullptr, nonce.data(), key.data());
    EXPECT_EQ(conn.written().substr(4), expected) << initiator;
  }
}

// The records `count` writes of the initiator put on the wire, one text per record.
std::vector<std::string> Records(int count) {
  ScriptConn conn;
  // One stream writes them all, so record k is sealed under nonce k. With a one-digit k each takes
  // 4 + 8 + 16 = 28 bytes.
  SecureStream stream(conn, true, FixedHandshake());
  std::vector<std::string> out;
  for (int k = 0; k < count; ++k) {
    size_t before = conn.written().size();
    EXPECT_TRUE(stream.Write("record " + std::to_string(k)).ok());
    out.push_back(conn.written().substr(before));
  }
  return out;
}

// What the responder reads from `wire` until the first error.
std::string ReadAll(const std::string& wire, base::Error* error) {
  ScriptConn conn(wire);
  SecureStream stream(conn, false, FixedHandshake());
  std::string out;
  char buffer[64];
  for (;;) {
    auto n = stream.Read(buffer);
    if (!n.ok()) {
      *error = n.error();
      return out;
    }
    out.append(buffer, *n);
  }
}

// The nonce is not sent; the reader counts for itself. In the dropped case r[2] was sealed under
// nonce 2 but is opened under nonce 1, and in the swapped case r[1] already fails as the first
// record.
TEST(SecureStream, RecordsReplayedDroppedOrSwappedFailToOpen) {
  auto r = Records(3);
  struct Case {
    const char* name;
    std::string wire;
    std::string opened;
  } cases[] = {
      {"in order", r[0] + r[1] + r[2], "record 0record 1record 2"},
      {"replayed", r[0] + r[0], "record 0"},
      {"dropped", r[0] + r[2], "record 0"},
      {"swapped", r[1] + r[0], ""},
  };
  for (const Case& c : cases) {
    base::Error error = base::Error::New("none");
    EXPECT_EQ(ReadAll(c.wire, &error), c.opened) << c.name;
    if (std::string_view(c.name) == "in order") {
      EXPECT_TRUE(base::Is(error, base::ErrEndOfStream)) << error.Text();
    } else {
      EXPECT_TRUE(base::Is(error, ErrFrameOpen)) << c.name << ": " << error.Text();
    }
  }
  // A changed byte of the sealed part fails as well.
  std::string changed = r[0];
  changed.back() ^= 1;
  base::Error error = base::Error::New("none");
  EXPECT_EQ(ReadAll(changed, &error), "");
  EXPECT_TRUE(base::Is(error, ErrFrameOpen));
  // Nor does its text show in the reader's buffer, though only the tag changed.
  ScriptConn conn(changed);
  SecureStream stream(conn, false, FixedHandshake());
  // The 64-byte buffer has room for the 8-byte record, so the open targets the caller's memory
  // directly; the z fill gives it known contents beforehand.
  std::string buffer(64, 'z');
  ASSERT_FALSE(stream.Read(buffer).ok());
  EXPECT_EQ(buffer.find("record"), std::string::npos);
}

TEST(SecureStream, ALengthAboveTheLimitIsRefusedBeforeItsBodyIsRead) {
  // 65553 is one above the limit of 65552, and 15 is one below the tag size. All 100 body bytes
  // staying unread shows that only the 4-byte head was consumed.
  for (uint32_t length : {65553u, 0xffffffffu, 15u}) {
    auto head = base::BigEndian32(length);
    ScriptConn conn(std::string(head.begin(), head.end()) + std::string(100, 'x'));
    SecureStream stream(conn, false, FixedHandshake());
    char buffer[8];
    auto n = stream.Read(buffer);
    ASSERT_FALSE(n.ok());
    EXPECT_TRUE(base::Is(n.error(), ErrFrameOpen)) << length;
    EXPECT_EQ(conn.unread(), 100u) << length;
  }
}

TEST(SecureStream, ASmallBufferDrainsOneRecordWithoutReadingFurther) {
  ScriptConn out;
  SecureStream writer(out, true, FixedHandshake());
  std::string text(100, '\0');
  // The letters repeat every 26 bytes, so the ten 10-byte pieces all start differently and a lost
  // or repeated piece would show.
  for (size_t k = 0; k < text.size(); ++k) text[k] = char('a' + k % 26);
  ASSERT_TRUE(writer.Write(text).ok());
  ASSERT_TRUE(writer.Write("").ok());

  ScriptConn in(out.written());
  SecureStream reader(in, false, FixedHandshake());
  std::string got;
  char buffer[10];
  for (int k = 0; k < 10; ++k) {
    size_t reads_before = in.reads();
    auto n = reader.Read(buffer);
    ASSERT_TRUE(n.ok());
    EXPECT_EQ(*n, 10u);
    // Only the first call may touch the connection; the nine after it are served from the opened
    // record.
    if (k > 0) {
      EXPECT_EQ(in.reads(), reads_before) << k;
    }
    got.append(buffer, *n);
  }
  EXPECT_EQ(got, text);
}

TEST(SecureStream, AnEmptyRecordYieldsNothingAndTheNextIsRead) {
  // An empty record is what another build may send; this one never writes one.
  Handshake h = FixedHandshake();
  base::Key32 ki = base::HmacSha256(h.proven.key, {base::Bytes("key-init"), h.ni, h.nr});
  std::array<uint8_t, 12> nonce{};
  std::string empty(4 + 16, '\0');
  // The length field reads 0, 0, 0, 16: a tag and no text.
  empty[3] = 16;
  crypto_aead_chacha20poly1305_ietf_encrypt(reinterpret_cast<uint8_t*>(empty.data() + 4), nullptr,
                                            nullptr, 0, nullptr, 0, nullptr, nonce.data(),
                                            ki.data());
  ScriptConn second;
  SecureStream writer(second, true, h);
  ASSERT_TRUE(writer.Write("zero").ok());
  ASSERT_TRUE(writer.Write("one").ok());
  // The writer's second record is sealed under nonce 1, as the record after the empty one is.
  std::string wire = empty + second.written().substr(4 + 4 + 16);
  base::Error error = base::Error::New("none");
  EXPECT_EQ(ReadAll(wire, &error), "one");
}

}  // namespace
}  // namespace tavry::vsync
