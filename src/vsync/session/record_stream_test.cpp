/*
 * Feeds RecordReader scripted bytes: records from RecordWriter must come back equal and end
 * cleanly, and unreadable lengths must give the exact error.
 */
#include "vsync/session/record_stream.h"

#include <gtest/gtest.h>

#include <string>

#include "vsync/session/channel_test_util.h"
#include "vsync/session/session_records.h"

namespace tavry::vsync {
namespace {

using testing::ScriptConn;

TEST(RecordStream, ARecordLargerThanOnePieceReadsBackEqual) {
  wire::Message sent;
  sent.kind = "eph";
  // The payload alone fills three 64 KiB pieces and 8 KiB of a fourth. The pattern below repeats
  // every 1792 bytes, which does not divide 64 KiB, so misplaced pieces would show.
  sent.payload.assign(200 << 10, 0);
  for (size_t i = 0; i < sent.payload.size(); i += 7) sent.payload[i] = static_cast<uint8_t>(i);
  ScriptConn out;
  RecordWriter writer(out);
  ASSERT_TRUE(writer.Write(sent).ok());
  ASSERT_TRUE(writer.Write(sent).ok());
  EXPECT_EQ(out.writes(), 2u);

  ScriptConn in(out.written());
  RecordReader reader(in);
  for (int k = 0; k < 2; ++k) {
    auto got = reader.Read<wire::Message>();
    ASSERT_TRUE(got.ok()) << got.error().Text();
    EXPECT_TRUE(*got == sent);
  }
  EXPECT_TRUE(base::Is(reader.Read<wire::Message>().error(), base::ErrEndOfStream));
}

TEST(RecordStream, LengthsThatCannotBeRead) {
  // 0xfd is 253, so 256 - 253 = 3 length bytes follow, and 80 00 00 is exactly the limit: it is
  // accepted, and the case fails on the missing bytes instead. The explicit 4 keeps the zero bytes
  // in the string.
  const std::string kMax("\xfd\x80\x00\x00", 4);  // 8 MiB
  struct Case {
    const char* name;
    std::string input;
    std::string error;
  } cases[] = {
      {"nothing", "", base::ErrEndOfStream.Text()},
      {"one byte over 8 MiB", std::string("\xfd\x80\x00\x01", 4), ErrSessionMessageTooLarge.Text()},
      {"8 MiB claimed, five bytes sent", kMax + "abcde", base::ErrUnexpectedEnd.Text()},
      {"a length of nine bytes", std::string("\xf7") + std::string(9, '\0'),
       "vsync: a malformed session message length"},
      {"a length cut short", "\xfe\x01", base::ErrUnexpectedEnd.Text()},
  };
  for (const Case& c : cases) {
    ScriptConn in(c.input);
    RecordReader reader(in);
    auto got = reader.Read<wire::Message>();
    ASSERT_FALSE(got.ok()) << c.name;
    EXPECT_EQ(got.error().Text(), c.error) << c.name;
  }
}

}  // namespace
}  // namespace tavry::vsync
