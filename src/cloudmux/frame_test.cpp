#include "cloudmux/frame.h"

#include <gtest/gtest.h>

#include <string>

#include "cloudproto/fake_conn_test_util.h"

namespace tavry::cloudmux {
namespace {

using cloudproto::FakeConn;

TEST(Frame, HeaderAndPayloadGoOutAsTwoWritesAndReadBack) {
  struct Case {
    const char* name;
    size_t size;
  };
  for (const Case& c : {Case{"empty", 0}, Case{"one byte", 1}, Case{"the largest", 65536}}) {
    SCOPED_TRACE(c.name);
    std::string payload(c.size, 'q');
    FakeConn out;
    ASSERT_TRUE(WriteFrame(out, kData, 0x0102030405060708, payload).ok());
    ASSERT_EQ(out.writes().size(), c.size == 0 ? 1u : 2u);
    std::string header = out.writes()[0];
    ASSERT_EQ(header.size(), kHeaderSize);
    EXPECT_EQ(header.substr(0, 9), std::string("d\x01\x02\x03\x04\x05\x06\x07\x08", 9));
    EXPECT_EQ(header.substr(9), CreditPayload(static_cast<uint32_t>(c.size)));

    std::string appended = "before";
    ASSERT_TRUE(AppendFrame(appended, kData, 0x0102030405060708, payload).ok());
    EXPECT_TRUE(appended == "before" + out.Written());

    FakeConn in(out.Written());
    auto frame = ReadFrame(in);
    ASSERT_TRUE(frame.ok()) << frame.error().Text();
    EXPECT_EQ(frame->type, kData);
    EXPECT_EQ(frame->stream, 0x0102030405060708u);
    EXPECT_EQ(frame->payload, payload);
    EXPECT_TRUE(base::Is(ReadFrame(in).error(), base::ErrEndOfStream));
  }
}

TEST(Frame, OneByteOverTheLargestIsRefusedBothWays) {
  FakeConn out;
  auto sent = WriteFrame(out, kData, 1, std::string(65537, 'q'));
  ASSERT_FALSE(sent.ok());
  EXPECT_TRUE(base::Is(sent.error(), ErrFrameTooLarge));
  EXPECT_EQ(sent.error().Text(), "cloudmux: frame larger than the maximum: 65537 bytes");
  EXPECT_TRUE(out.writes().empty());
  std::string appended = "kept";
  EXPECT_TRUE(
      base::Is(AppendFrame(appended, kData, 1, std::string(65537, 'q')).error(), ErrFrameTooLarge));
  EXPECT_EQ(appended, "kept");

  // A header that claims 4 GiB is refused before anything is allocated or read.
  for (uint32_t claimed : {65537u, 0xffffffffu}) {
    FakeConn in(std::string("d\0\0\0\0\0\0\0\1", 9) + CreditPayload(claimed) + "abc");
    auto frame = ReadFrame(in);
    ASSERT_FALSE(frame.ok());
    EXPECT_TRUE(base::Is(frame.error(), ErrFrameTooLarge));
    EXPECT_EQ(in.read(), kHeaderSize);
  }
}

TEST(Frame, AStreamThatEndsInsideAFrameIsAnUnexpectedEnd) {
  std::string whole = std::string("c\0\0\0\0\0\0\0\7", 9) + CreditPayload(3) + "xyz";
  for (size_t cut : {size_t{1}, kHeaderSize - 1, kHeaderSize, whole.size() - 1}) {
    SCOPED_TRACE(cut);
    FakeConn in(whole.substr(0, cut));
    auto frame = ReadFrame(in);
    ASSERT_FALSE(frame.ok());
    EXPECT_TRUE(base::Is(frame.error(), base::ErrUnexpectedEnd));
  }
}

TEST(Frame, CreditAmountReadsOnlyFourBytes) {
  EXPECT_EQ(CreditAmount(CreditPayload(524288)), 524288u);
  EXPECT_EQ(CreditAmount(CreditPayload(0xfffffffe)), 0xfffffffeu);
  EXPECT_FALSE(CreditAmount("abc"));
  EXPECT_FALSE(CreditAmount("abcde"));
}

}  // namespace
}  // namespace tavry::cloudmux
