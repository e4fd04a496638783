#include "assistvault/reply_pump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace tavry::assistvault {
namespace {

// A reply of `pieces` one-character deltas and a last one with usage; once `stop` is requested
// it ends as a cancelled reply does.
class Pieces : public assist::DeltaSource {
 public:
  Pieces(int pieces, std::stop_token stop, std::atomic<int>* read)
      : left_(pieces), stop_(std::move(stop)), read_(read) {}
  std::optional<assist::Delta> Next() override {
    if (stop_.stop_requested() || done_) return std::nullopt;
    ++*read_;
    assist::Delta d;
    if (left_-- > 0) {
      d.text = std::string(1, static_cast<char>('a' + left_ % 26));
      return d;
    }
    done_ = true;
    d.done = true;
    d.usage = assist::Usage{12, 3, 0, 0, 0, "stop"};
    return d;
  }

 private:
  int left_;
  std::stop_token stop_;
  std::atomic<int>* read_;
  bool done_ = false;
};

std::string Expected(int pieces) {
  std::string text;
  for (int left = pieces - 1; left >= 0; --left) text += static_cast<char>('a' + left % 26);
  return text;
}

// However the pieces join, the parts carry the text in order and end with done and usage.
TEST(ReplyPump, ThePartsCarryTheWholeReplyInOrder) {
  std::stop_source reading;
  std::atomic<int> read{0};
  assist::DeltaStream stream(std::make_unique<Pieces>(10000, reading.get_token(), &read));
  std::vector<assist::RelayDelta> parts;
  auto pumped = PumpReply(stream, reading, [&](const assist::RelayDelta& d) {
    parts.push_back(d);
    return base::Result<void>();
  });
  ASSERT_TRUE(pumped.ok());
  EXPECT_EQ(*pumped, 10000u);
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i) {
    text += parts[i].text;
    EXPECT_EQ(parts[i].done, i + 1 == parts.size()) << i;
    EXPECT_EQ(parts[i].usage.has_value(), i + 1 == parts.size()) << i;
  }
  EXPECT_EQ(text, Expected(10000));
  ASSERT_FALSE(parts.empty());
  EXPECT_EQ(parts.back().usage->completion_tokens, 3);
}

// A part the asking device can no longer take stops the reading of the reply.
TEST(ReplyPump, AFailedSendStopsTheReply) {
  std::stop_source reading;
  std::atomic<int> read{0};
  assist::DeltaStream stream(std::make_unique<Pieces>(1 << 30, reading.get_token(), &read));
  const base::Error gone = base::Error::New("the session ended");
  auto pumped = PumpReply(stream, reading,
                          [&](const assist::RelayDelta&) { return base::Result<void>(gone); });
  ASSERT_FALSE(pumped.ok());
  EXPECT_EQ(pumped.error(), gone);
  EXPECT_TRUE(reading.stop_requested());
  EXPECT_LT(read.load(), 1 << 30);
}

}  // namespace
}  // namespace tavry::assistvault
