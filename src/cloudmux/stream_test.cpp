#include "cloudmux/stream.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "cloudmux/errors.h"
#include "cloudmux/fake_node_test_util.h"

namespace tavry::cloudmux {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

const Name kPeer{TestRendezvous(1), TestDevice(2)};

// Reads `total` bytes from `stream` in reads of at most `each`.
std::string ReadExactly(Stream& stream, size_t total, size_t each) {
  std::string out;
  std::vector<char> buffer(each);
  while (out.size() < total) {
    auto got = stream.Read(std::span<char>(buffer.data(), std::min(each, total - out.size())));
    if (!got.ok()) {
      ADD_FAILURE() << got.error().Text();
      break;
    }
    out.append(buffer.data(), *got);
  }
  return out;
}

// The payload sizes of the 'd' frames the node receives until `total` bytes came.
std::vector<size_t> DataFrames(FakeNode& node, uint64_t id, size_t total) {
  std::vector<size_t> sizes;
  size_t seen = 0;
  while (seen < total) {
    Frame frame = node.Next();
    if (frame.type != kData) {
      ADD_FAILURE() << "frame '" << static_cast<char>(frame.type) << "' among the data";
      break;
    }
    EXPECT_EQ(frame.stream, id);
    sizes.push_back(frame.payload.size());
    seen += frame.payload.size();
  }
  return sizes;
}

TEST(StreamWrite, ALargeWriteGoesOutInFramesOfAtMostTheLargestPayload) {
  SessionOnPipe link;
  std::shared_ptr<Stream> stream = link.node->AcceptOpen(*link.session, kPeer);
  ASSERT_TRUE(stream);
  ASSERT_TRUE(stream->Write(std::string(200000, 'w')).ok());
  EXPECT_EQ(DataFrames(*link.node, stream->id(), 200000),
            (std::vector<size_t>{65536, 65536, 65536, 3392}));
}

TEST(StreamRead, CreditIsGrantedOnceHalfAMebibyteHasBeenRead) {
  SessionOnPipe link;
  std::shared_ptr<Stream> stream = link.node->AcceptOpen(*link.session, kPeer);
  ASSERT_TRUE(stream);
  for (int i = 0; i < 9; ++i) link.node->Send(kData, stream->id(), std::string(65536, 'r'));
  EXPECT_EQ(ReadExactly(*stream, 524287, 4096).size(), 524287u);
  EXPECT_TRUE(link.node->Quiet());
  // The one byte that reaches the threshold sends all of it, and nothing more follows.
  EXPECT_EQ(ReadExactly(*stream, 1, 4096).size(), 1u);
  Frame credit = link.node->Next();
  EXPECT_EQ(credit.type, kCredit);
  EXPECT_EQ(credit.stream, stream->id());
  EXPECT_EQ(CreditAmount(credit.payload), 524288u);
  EXPECT_EQ(ReadExactly(*stream, 65536, 65536).size(), 65536u);
  EXPECT_TRUE(link.node->Quiet());
}

// Frames of a few bytes each, as many as the credit allows, all wait for a reader that is busy
// elsewhere; they read back in order, joined into frames' worth.
TEST(StreamRead, ManySmallFramesWaitWithinTheCredit) {
  SessionOnPipe link;
  std::shared_ptr<Stream> stream = link.node->AcceptOpen(*link.session, kPeer);
  ASSERT_TRUE(stream);
  std::string sent;
  for (int i = 0; i < 100000; ++i) {
    const std::string piece = std::to_string(i % 10);
    link.node->Send(kData, stream->id(), piece);
    sent += piece;
  }
  const std::string got = ReadExactly(*stream, sent.size(), kMaxPayload);
  EXPECT_EQ(got, sent);
  ASSERT_TRUE(stream->Write("still here").ok());
  Frame next = link.node->Next();
  while (next.type == kCredit) next = link.node->Next();
  EXPECT_EQ(next.type, kData);
  EXPECT_EQ(next.payload, "still here");
}

TEST(StreamRead, AReaderThatFallsBehindLosesItsStreamNotTheSession) {
  struct Case {
    const char* name;
    size_t payloads;
    size_t size;
  };
  for (const Case& c : {Case{"a byte past 2 MiB", kMaxQueuedBytes / kMaxPayload, kMaxPayload}}) {
    SCOPED_TRACE(c.name);
    SessionOnPipe link;
    std::shared_ptr<Stream> slow = link.node->AcceptOpen(*link.session, kPeer);
    ASSERT_TRUE(slow);
    for (size_t i = 0; i < c.payloads; ++i)
      link.node->Send(kData, slow->id(), std::string(c.size, 's'));
    EXPECT_TRUE(link.node->Quiet());  // full, but not over
    link.node->Send(kData, slow->id(), "s");
    Frame dropped = link.node->Next();
    EXPECT_EQ(dropped.type, kClose);
    EXPECT_EQ(dropped.stream, slow->id());
    // What was queued is still read, then the end.
    EXPECT_EQ(ReadExactly(*slow, c.payloads * c.size, kMaxPayload).size(), c.payloads * c.size);
    char byte;
    EXPECT_TRUE(base::Is(slow->Read({&byte, 1}).error(), base::ErrEndOfStream));
    // Data for the id now finds no stream; the session goes on.
    link.node->Send(kData, slow->id(), "late");
    std::shared_ptr<Stream> next = link.node->AcceptOpen(*link.session, kPeer);
    ASSERT_TRUE(next);
    ASSERT_TRUE(next->Write("still here").ok());
    EXPECT_EQ(link.node->Next().payload, "still here");
  }
}

TEST(StreamRead, DeadlinesEndAWaitingRead) {
  SessionOnPipe link;
  std::shared_ptr<Stream> stream = link.node->AcceptOpen(*link.session, kPeer);
  ASSERT_TRUE(stream);
  char buffer[8];
  stream->SetReadDeadline(Clock::now() + milliseconds(50));
  EXPECT_TRUE(base::Is(stream->Read(buffer).error(), base::ErrDeadlineExceeded));
  // A deadline set while a read waits applies to it.
  stream->SetReadDeadline(base::kNoDeadline);
  auto reading = std::async(std::launch::async, [&] { return stream->Read(buffer); });
  EXPECT_EQ(reading.wait_for(milliseconds(50)), std::future_status::timeout);
  stream->SetReadDeadline(Clock::now());
  EXPECT_TRUE(base::Is(reading.get().error(), base::ErrDeadlineExceeded));
  // 'w' frames of other lengths and data for unknown ids are ignored.
  link.node->Send(kCredit, stream->id(), "abc");
  link.node->Send(kData, stream->id() + 100, "lost");
  stream->SetReadDeadline(base::kNoDeadline);
  link.node->Send(kData, stream->id(), "ok");
  auto got = stream->Read(buffer);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(std::string(buffer, *got), "ok");
}

TEST(StreamClose, ClosingTwiceSendsOneClose) {
  SessionOnPipe link;
  std::shared_ptr<Stream> stream = link.node->AcceptOpen(*link.session, kPeer);
  ASSERT_TRUE(stream);
  ASSERT_TRUE(stream->Close().ok());
  ASSERT_TRUE(stream->Close().ok());
  Frame closed = link.node->Next();
  EXPECT_EQ(closed.type, kClose);
  EXPECT_EQ(closed.stream, stream->id());
  EXPECT_TRUE(link.node->Quiet());
  EXPECT_TRUE(base::Is(stream->Write("x").error(), ErrConnClosed));

  // Once the far end closed it, closing says nothing more.
  std::shared_ptr<Stream> other = link.node->AcceptOpen(*link.session, kPeer);
  ASSERT_TRUE(other);
  link.node->Send(kClose, other->id());
  char byte;
  EXPECT_TRUE(base::Is(other->Read({&byte, 1}).error(), base::ErrEndOfStream));
  ASSERT_TRUE(other->Close().ok());
  EXPECT_TRUE(link.node->Quiet());
}

class StreamCredit : public ::testing::Test {
 protected:
  // Long enough that a write waiting for it stands apart from one that did not, however slow
  // the machine.
  static constexpr auto kUngranted = std::chrono::seconds(2);

  static Options Quick() {
    Options options;
    options.ungranted_wait = kUngranted;
    options.stalled_credit = milliseconds(300);
    return options;
  }

  void SetUp() override {
    stream_ = link_.node->AcceptOpen(*link_.session, kPeer);
    ASSERT_TRUE(stream_);
    // The whole first credit goes without waiting.
    ASSERT_TRUE(stream_->Write(std::string(kInitialCredit, 'c')).ok());
    EXPECT_EQ(DataFrames(*link_.node, stream_->id(), kInitialCredit).size(), 16u);
  }

  SessionOnPipe link_{Quick()};
  std::shared_ptr<Stream> stream_;
};

TEST_F(StreamCredit, APeerThatNeverGrantsCostsOneStallThenNoLimit) {
  Clock::time_point start = Clock::now();
  ASSERT_TRUE(stream_->Write("x").ok());
  EXPECT_GE(Clock::now() - start, kUngranted);
  EXPECT_EQ(link_.node->Next().payload, "x");
  start = Clock::now();
  ASSERT_TRUE(stream_->Write(std::string(3 * kInitialCredit, 'c')).ok());
  EXPECT_LT(Clock::now() - start, kUngranted);
  EXPECT_EQ(DataFrames(*link_.node, stream_->id(), 3 * kInitialCredit).size(), 48u);
}

TEST_F(StreamCredit, APeerThatGrantedIsWaitedForUntilCreditDeadlineOrGiveUp) {
  link_.node->Send(kCredit, stream_->id(), CreditPayload(10));
  auto writing =
      std::async(std::launch::async, [&] { return stream_->Write(std::string(20, 'c')); });
  EXPECT_EQ(writing.wait_for(milliseconds(150)), std::future_status::timeout);
  link_.node->Send(kCredit, stream_->id(), CreditPayload(10));
  ASSERT_TRUE(writing.get().ok());
  EXPECT_EQ(link_.node->Next().payload.size(), 20u);

  // With a write deadline the deadline bounds the wait, however long, and the stream stays.
  stream_->SetWriteDeadline(Clock::now() + milliseconds(500));
  Clock::time_point start = Clock::now();
  EXPECT_TRUE(base::Is(stream_->Write("x").error(), base::ErrDeadlineExceeded));
  EXPECT_GE(Clock::now() - start, milliseconds(500));
  EXPECT_FALSE(stream_->closed());

  // Without one, a peer that stops granting loses the stream after the give-up time.
  stream_->SetWriteDeadline(base::kNoDeadline);
  EXPECT_TRUE(base::Is(stream_->Write("x").error(), ErrCreditStalled));
  Frame closed = link_.node->Next();
  EXPECT_EQ(closed.type, kClose);
  EXPECT_EQ(closed.stream, stream_->id());
  EXPECT_TRUE(stream_->closed());
}

TEST_F(StreamCredit, AWriterWaitingForCreditEndsWithItsStream) {
  link_.node->Send(kCredit, stream_->id(), CreditPayload(1));
  link_.node->Send(kCredit, stream_->id(), CreditPayload(1));
  auto writing =
      std::async(std::launch::async, [&] { return stream_->Write(std::string(3, 'c')); });
  EXPECT_EQ(writing.wait_for(milliseconds(100)), std::future_status::timeout);
  link_.node->Send(kClose, stream_->id());
  EXPECT_TRUE(base::Is(writing.get().error(), ErrConnClosed));
  EXPECT_TRUE(link_.node->Quiet());
}

}  // namespace
}  // namespace tavry::cloudmux
