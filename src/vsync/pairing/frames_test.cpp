/*
 * Checks the framing and the sealing against an in-memory connection that records what was written
 * and how many bytes were read. Frames are made either by the writer or by hand with Header, which
 * can announce a length that the body does not have.
 */
#include "vsync/pairing/frames.h"

#include <gtest/gtest.h>

#include <string>

#include "cloudproto/fake_conn_test_util.h"

namespace tavry::vsync {
namespace {

using cloudproto::FakeConn;
using namespace std::string_literals;

std::string Header(uint32_t n) {
  auto be = base::BigEndian32(n);
  return std::string(be.begin(), be.end());
}

base::Key32 TestKey(uint8_t fill) {
  std::array<uint8_t, 32> bytes;
  bytes.fill(fill);
  return base::Key32(bytes);
}

TEST(PairingFrame, WrittenFramesReadBackAndTheWriterRefusesAboveTheLimit) {
  // Covers the empty frame, an ordinary one, the largest allowed and the first size refused. The
  // refused one must leave the connection untouched.
  for (size_t size : {size_t{0}, size_t{5}, kMaxPairingFrame, kMaxPairingFrame + 1}) {
    SCOPED_TRACE(size);
    std::vector<uint8_t> payload(size, 0x5a);
    FakeConn out;
    auto written = WritePairingFrame(out, payload);
    if (size > kMaxPairingFrame) {
      ASSERT_FALSE(written.ok());
      EXPECT_TRUE(base::Is(written.error(), ErrPairingFrameTooLarge));
      EXPECT_EQ(out.Written(), "");
      continue;
    }
    ASSERT_TRUE(written.ok());
    // Counting the writes pins the single write of header and body, which comparing the bytes
    // alone would not show.
    EXPECT_EQ(out.writes().size(), 1u);
    FakeConn in(out.Written());
    auto back = ReadPairingFrame(in);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, payload);
  }
}

TEST(PairingFrame, ReaderCases) {
  // The read count shows where the reader stopped: for a length above the limit it is 4, so "xyz"
  // stays unread, and for 3 bytes of an announced 10 it is 7. The header cut short needs the s
  // suffix, because a plain literal of zero bytes would convert to an empty string.
  struct Case {
    const char* name;
    std::string input;
    const base::Error* error;  // null: read
    size_t read;               // bytes taken from the input
  } cases[] = {
      {"announcing one byte above the limit", Header(kMaxPairingFrame + 1) + "xyz",
       &ErrPairingFrameTooLarge, 4},
      {"announcing the largest length",
       Header(kMaxPairingFrame) + std::string(kMaxPairingFrame, 'a'), nullptr,
       4 + kMaxPairingFrame},
      {"empty", Header(0), nullptr, 4},
      {"nothing at all", "", &base::ErrEndOfStream, 0},
      {"a header cut short", "\0\0"s, &base::ErrUnexpectedEnd, 2},
      {"a body cut short", Header(10) + "abc", &base::ErrUnexpectedEnd, 7},
      {"a body missing", Header(10), &base::ErrUnexpectedEnd, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeConn in(c.input);
    auto frame = ReadPairingFrame(in);
    EXPECT_EQ(in.read(), c.read);
    if (c.error) {
      ASSERT_FALSE(frame.ok());
      EXPECT_TRUE(base::Is(frame.error(), *c.error)) << frame.error().Text();
    } else {
      ASSERT_TRUE(frame.ok()) << frame.error().Text();
      // A successful case has taken the 4-byte header and exactly the payload, so the rest of the
      // count is the payload's size.
      EXPECT_EQ(frame->size(), c.read - 4);
    }
  }
}

TEST(SealedFrame, RoundTripsAndRefusesWhatDoesNotOpen) {
  const base::Key32 key = TestKey(1);
  FakeConn out;
  ASSERT_TRUE(WriteSealedFrame(out, key, base::Bytes("hello")).ok());
  const std::string frame = out.Written();
  // Length prefix, nonce, the five bytes of "hello" and the tag: 49 bytes.
  ASSERT_EQ(frame.size(), 4 + 24 + 5 + 16u);
  {
    FakeConn in(frame);
    auto plain = ReadSealedFrame(in, key);
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(std::string(plain->begin(), plain->end()), "hello");
  }
  std::string flipped = frame;
  // The ciphertext starts at 4 + 24 = 28, so index 30 is its third byte; length and nonce stay
  // intact and only authentication can fail.
  flipped[30] ^= 1;
  // 23 and 24 bytes sit on either side of the nonce check: the first is malformed, while the
  // second is a whole nonce with nothing after it and fails in the opening.
  struct Case {
    const char* name;
    std::string input;
    base::Key32 key;
    const base::Error& error;
  } cases[] = {
      {"shorter than the nonce", Header(23) + std::string(23, 'n'), key, ErrMalformedSealedFrame},
      {"a nonce and no tag", Header(24) + std::string(24, 'n'), key, ErrSealedFrameUnopened},
      {"a changed byte", flipped, key, ErrSealedFrameUnopened},
      {"another key", frame, TestKey(2), ErrSealedFrameUnopened},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeConn in(c.input);
    auto plain = ReadSealedFrame(in, c.key);
    ASSERT_FALSE(plain.ok());
    EXPECT_TRUE(base::Is(plain.error(), c.error)) << plain.error().Text();
  }
}

}  // namespace
}  // namespace tavry::vsync
