/*
 * Exercises a Session over a pipe whose other end the test plays as the relay node, reading the
 * frames the session sends and choosing the answers. Calls that block on the node's answer run in
 * std::async, which leaves the test thread free to act as the node meanwhile. The session handles
 * incoming frames one after another on its read loop, so an answer to a later frame shows that the
 * earlier ones have been handled. Callbacks run on the session's own tasks, hence the mutexes,
 * atomics and latches around what they share with the test body. BreakableConn wraps the pipe
 * where a test must see write deadlines or make writes fail.
 */
#include "cloudmux/session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "cloudmux/errors.h"
#include "cloudmux/fake_node_test_util.h"
#include "cloudmux/pipe_test_util.h"

namespace tavry::cloudmux {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The two names share a rendezvous and differ only in the device, so a lookup that ignored the
// device would confuse them.
const Name kPeer{TestRendezvous(1), TestDevice(2)};
const Name kMine{TestRendezvous(1), TestDevice(3)};
// The top bit marks an id as minted by the node; without it HandleIncomingOpen refuses the open.
// Adding 1 to 3 changes only the low bits (7 becomes 8, 9 or 10), so the ids derived below stay
// valid node ids.
constexpr uint64_t kNodeId = (uint64_t{1} << 63) | 7;

TEST(SessionOpen, OpensAreAnsweredRefusedOrGivenUp) {
  SessionOnPipe link;
  std::shared_ptr<Stream> first = link.node->AcceptOpen(*link.session, kPeer);
  ASSERT_TRUE(first);
  // The counter starts at 0 and is raised before use, so 1 is the first id and 0 stays free for
  // frames that belong to no stream.
  EXPECT_EQ(first->id(), 1u);
  EXPECT_EQ(first->RemoteAddr(), "pipe:b");

  // Open returns only once the answer is in, and that answer comes from this thread, so a direct
  // call here would wait out its whole limit.
  auto refused = std::async(std::launch::async, [&] {
    return link.session->Open(kPeer.rendezvous, kPeer.device, seconds(30));
  });
  Frame open = link.node->Next();
  EXPECT_EQ(open.stream, 2u);
  link.node->Send(kOpenFailed, open.stream, "no device under that name");
  EXPECT_EQ(refused.get().error().Text(), "cloudmux: no device under that name");

  // The node's own service on a rendezvous is the name with an all-zero device.
  auto unanswered = std::async(std::launch::async, [&] {
    return link.session->OpenService(kPeer.rendezvous, milliseconds(50));
  });
  open = link.node->Next();
  EXPECT_EQ(open.payload, (Name{kPeer.rendezvous, DeviceID{}}).Wire());
  EXPECT_TRUE(base::Is(unanswered.get().error(), ErrOpenUnanswered));
  // FinishOpen drops the stream and sends the close before it returns the error, so the frame is
  // already written when the future is ready.
  Frame forget = link.node->Next();
  EXPECT_EQ(forget.type, kClose);
  EXPECT_EQ(forget.stream, open.stream);
  // A late answer finds nothing waiting and is ignored.
  link.node->Send(kOpened, open.stream);
  EXPECT_TRUE(link.node->Quiet());

  // The far end's data and close heard before the answer: opened, read out, then the end.
  auto closed_at_once = std::async(std::launch::async, [&] {
    return link.session->Open(kPeer.rendezvous, kPeer.device, seconds(30));
  });
  open = link.node->Next();
  // The stream is filed in the table before its open is sent, so data that overtakes the answer
  // finds it and is queued.
  link.node->Send(kData, open.stream, "a here");
  link.node->Send(kClose, open.stream);
  auto stream = closed_at_once.get();
  ASSERT_TRUE(stream.ok()) << stream.error().Text();
  char buffer[16];
  auto got = (*stream)->Read(buffer);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(std::string(buffer, *got), "a here");
  EXPECT_TRUE(base::Is((*stream)->Read(buffer).error(), base::ErrEndOfStream));
  // The close already took the entry out of the pending table, so the real answer, coming last,
  // has nothing left to complete.
  link.node->Send(kOpened, open.stream);
  EXPECT_TRUE(link.node->Quiet());
}

// What is written on a stream opened ahead follows the open at once; its first read waits for the
// node's answer and fails as Open would have: refused, or unanswered (the node told to forget it).
TEST(SessionOpen, AnOpenAheadSendsAtOnceAndItsFirstReadAwaitsTheAnswer) {
  SessionOnPipe link;
  char buffer[16];
  auto answered = link.session->OpenServiceAhead(kPeer.rendezvous, seconds(30));
  ASSERT_TRUE(answered.ok());
  // The open was written before the stream was handed out, so this data can't get ahead of it on
  // the connection.
  ASSERT_TRUE((*answered)->Write("P?").ok());
  Frame open = link.node->Next();
  EXPECT_EQ(open.type, kOpen);
  Frame ask = link.node->Next();
  EXPECT_EQ(ask.type, kData);
  EXPECT_EQ(ask.stream, open.stream);
  EXPECT_EQ(ask.payload, "P?");
  link.node->Send(kOpened, open.stream);
  link.node->Send(kData, open.stream, "ok");
  auto got = (*answered)->Read(buffer);
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_EQ(std::string(buffer, *got), "ok");

  auto refused = link.session->OpenServiceAhead(kPeer.rendezvous, seconds(30));
  ASSERT_TRUE(refused.ok());
  open = link.node->Next();
  link.node->Send(kOpenFailed, open.stream, "no service here");
  // The answer is taken from the pending table once, so the second pass checks that the refusal is
  // kept for later reads too.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ((*refused)->Read(buffer).error().Text(), "cloudmux: no service here");
  }
  // Only reads report the node's reason. The first read dropped the refused stream, and a write on
  // a stream that is shut down gives ErrConnClosed.
  EXPECT_TRUE(base::Is((*refused)->Write("x").error(), ErrConnClosed));

  // A read deadline before the open's limit leaves the open awaited.
  auto unanswered = link.session->OpenServiceAhead(kPeer.rendezvous, milliseconds(50));
  ASSERT_TRUE(unanswered.ok());
  open = link.node->Next();
  (*unanswered)->SetReadDeadline(base::Deadline::clock::now());
  // FinishOpen reports the read deadline only while the open's own 50 ms are still running, so
  // this read has to fall within them; later the result would be ErrOpenUnanswered.
  EXPECT_TRUE(base::Is((*unanswered)->Read(buffer).error(), base::ErrDeadlineExceeded));
  (*unanswered)->SetReadDeadline(base::kNoDeadline);
  // With no read deadline, the earlier of the two limits is the open's, so this read waits out
  // what is left of the 50 ms and then gives the open up.
  EXPECT_TRUE(base::Is((*unanswered)->Read(buffer).error(), ErrOpenUnanswered));
  Frame forget = link.node->Next();
  EXPECT_EQ(forget.type, kClose);
  EXPECT_EQ(forget.stream, open.stream);
}

TEST(SessionOpen, AtMostAThousandAndTwentyFourStreams) {
  SessionOnPipe link;
  std::vector<std::shared_ptr<Stream>> streams;
  for (size_t i = 0; i < kMaxStreams; ++i) {
    streams.push_back(link.node->AcceptOpen(*link.session, kPeer));
    ASSERT_TRUE(streams.back());
  }
  // StartOpen refuses before it files or sends anything. That the next frame the node sees is the
  // register below confirms that no open went out.
  auto more = link.session->Open(kPeer.rendezvous, kPeer.device, seconds(30));
  EXPECT_TRUE(base::Is(more.error(), ErrTooManyStreams));

  std::atomic<int> handed{0};
  ASSERT_TRUE(
      link.session
          ->Register(kMine.rendezvous, kMine.device, [&](std::shared_ptr<Stream>) { ++handed; })
          .ok());
  EXPECT_EQ(link.node->Next().type, kRegister);
  // Opens from the node count against the same table of 1024, but here the refusal is a close
  // frame to the node, and the handler is not called.
  link.node->Send(kOpen, kNodeId, kMine.Wire());
  Frame refused = link.node->Next();
  EXPECT_EQ(refused.type, kClose);
  EXPECT_EQ(refused.stream, kNodeId);

  // A closed stream makes room again.
  ASSERT_TRUE(streams.front()->Close().ok());
  EXPECT_EQ(link.node->Next().type, kClose);
  // The same id can be used again because the refused open was never filed in the table.
  link.node->Send(kOpen, kNodeId, kMine.Wire());
  EXPECT_TRUE(link.node->Quiet());
  EXPECT_EQ(handed.load(), 1);
}

TEST(SessionIncoming, OnlyWellFormedNodeOpensToARegisteredNameReachTheHandler) {
  SessionOnPipe link;
  // Guards the vector, which the handler fills on the read loop while the test thread reads it.
  base::Mutex mu;
  std::vector<std::shared_ptr<Stream>> taken;
  ASSERT_TRUE(link.session
                  ->Register(kMine.rendezvous, kMine.device,
                             [&](std::shared_ptr<Stream> stream) {
                               base::MutexLock lock(mu);
                               taken.push_back(std::move(stream));
                             })
                  .ok());
  Frame registered = link.node->Next();
  EXPECT_EQ(registered.type, kRegister);
  EXPECT_EQ(registered.stream, 0u);
  EXPECT_EQ(registered.payload, kMine.Wire());

  // This valid open has to come first: it puts kNodeId in the table, which the "an id in use" case
  // relies on.
  link.node->Send(kOpen, kNodeId, kMine.Wire());
  struct Refused {
    const char* name;
    uint64_t id;
    std::string payload;
  };
  // Each case breaks one condition and meets the others, so its refusal can't come from another
  // check. Id 9 lacks the top bit, and the short name is 47 bytes instead of 48.
  for (const Refused& c : {
           Refused{"an unknown name", kNodeId + 1, kPeer.Wire()},
           Refused{"an id in use", kNodeId, kMine.Wire()},
           Refused{"a device's id", 9, kMine.Wire()},
           Refused{"a short name", kNodeId + 2, kMine.Wire().substr(1)},
       }) {
    SCOPED_TRACE(c.name);
    link.node->Send(kOpen, c.id, c.payload);
    Frame answer = link.node->Next();
    EXPECT_EQ(answer.type, kClose);
    EXPECT_EQ(answer.stream, c.id);
  }
  std::shared_ptr<Stream> stream;
  {
    base::MutexLock lock(mu);
    // No wait is needed: the handler runs on the read loop, which went on to answer four later
    // opens. A size of 1 also shows that none of those four reached the handler.
    ASSERT_EQ(taken.size(), 1u);
    stream = taken[0];
  }
  EXPECT_EQ(stream->id(), kNodeId);
  link.node->Send(kData, kNodeId, "hello");
  char buffer[16];
  auto got = stream->Read(buffer);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(std::string(buffer, *got), "hello");
  ASSERT_TRUE(stream->Write("back").ok());
  Frame data = link.node->Next();
  EXPECT_EQ(data.type, kData);
  EXPECT_EQ(data.stream, kNodeId);
  EXPECT_EQ(data.payload, "back");

  link.session->Unregister(kMine.rendezvous, kMine.device);
  Frame unregistered = link.node->Next();
  EXPECT_EQ(unregistered.type, kUnregister);
  EXPECT_EQ(unregistered.payload, kMine.Wire());
  // A fresh node id and a well-formed name leave the missing registration as the only ground for
  // refusal.
  link.node->Send(kOpen, kNodeId + 3, kMine.Wire());
  EXPECT_EQ(link.node->Next().type, kClose);
}

TEST(SessionPublish, PayloadLayoutAndLimits) {
  SessionOnPipe link;
  std::vector<DeviceID> targets;
  EXPECT_TRUE(link.session->Publish(kMine.rendezvous, kMine.device, targets, "m").ok());
  EXPECT_TRUE(link.node->Quiet());

  targets = {TestDevice(7), TestDevice(8)};
  ASSERT_TRUE(link.session->Publish(kMine.rendezvous, kMine.device, targets, "msg").ok());
  Frame sent = link.node->Next();
  EXPECT_EQ(sent.type, kPublish);
  EXPECT_EQ(sent.stream, 0u);
  // The layout is the 48-byte name, a zero byte, the target count, 16 bytes for each target, then
  // the message: 48 + 2 + 32 + 3 = 85 bytes here. The explicit length 2 keeps the string from
  // ending at its leading zero, and '\10' is octal for 8.
  std::string want = kMine.Wire() + std::string("\0\2", 2) + std::string(16, '\7') +
                     std::string(16, '\10') + "msg";
  EXPECT_EQ(sent.payload, want);

  // One over the limit, 129 targets; the count is checked before the size, so the short message
  // plays no part.
  std::vector<DeviceID> many(kMaxPublishTargets + 1, TestDevice(9));
  EXPECT_TRUE(base::Is(link.session->Publish(kMine.rendezvous, kMine.device, many, "m").error(),
                       ErrTooManyTargets));
  many.pop_back();
  // Fills the frame exactly: 65536 less 48 for the name, 2 for the zero and the count, and 128 *
  // 16 = 2048 for the targets leaves 63438 bytes of message.
  std::string at_limit(kMaxPayload - kNameSize - 2 - 16 * many.size(), 'z');
  ASSERT_TRUE(link.session->Publish(kMine.rendezvous, kMine.device, many, at_limit).ok());
  EXPECT_EQ(link.node->Next().payload.size(), kMaxPayload);
  EXPECT_TRUE(
      base::Is(link.session->Publish(kMine.rendezvous, kMine.device, many, at_limit + "z").error(),
               ErrFrameTooLarge));
  EXPECT_TRUE(link.node->Quiet());
}

TEST(SessionNotices, PokesFoldPerRendezvousAndPublishesArriveWhole) {
  SessionOnPipe link;
  // Holds the first poke inside its callback. Callbacks run one at a time, so what arrives
  // meanwhile has to wait in the queue, where pokes can fold.
  std::latch release(1);
  base::Mutex mu;
  std::vector<uint8_t> poked;
  std::vector<std::string> published;
  std::atomic<int> delivered{0};
  link.session->OnPoke([&](const Rendezvous& rendezvous) {
    {
      base::MutexLock lock(mu);
      poked.push_back(rendezvous[0]);
    }
    // The wait is outside the lock's scope; inside it, the loop below could never take the mutex
    // to see that the poke has arrived.
    release.wait();
    ++delivered;
  });
  link.session->OnPublished(
      [&](const Rendezvous& rendezvous, const DeviceID& sender, std::string_view message) {
        base::MutexLock lock(mu);
        published.push_back(std::to_string(rendezvous[0]) + "/" + std::to_string(sender[0]) + "/" +
                            std::string(message));
        ++delivered;
      });
  std::string r1(32, '\1'), r2(32, '\2');
  link.node->Send(kPoke, 0, r1);  // held in the callback until released
  // The first poke must have left the queue before more are sent. Were it still waiting, the next
  // three would fold into it and the result would be 1, 2 instead of 1, 1, 2.
  for (;;) {
    {
      base::MutexLock lock(mu);
      if (!poked.empty()) break;
    }
    std::this_thread::yield();
  }
  for (int i = 0; i < 3; ++i) link.node->Send(kPoke, 0, r1);
  link.node->Send(kPoke, 0, r2);
  link.node->Send(kPoke, 0, r1.substr(1));                // not 32 bytes: ignored
  link.node->Send(kPublished, 0, std::string(47, '\1'));  // under 48 bytes: ignored
  link.node->Send(kPublished, 0, r2 + std::string(16, '\5') + "hi");
  link.node->Send(kPublished, 0, r2 + std::string(16, '\6'));  // an empty message
  link.node->Send('?', 0, "a frame of a newer node");
  // The read loop handles frames in order: once an open is answered, all of the above is queued.
  ASSERT_TRUE(link.node->AcceptOpen(*link.session, kPeer));
  release.count_down();
  // Two pokes for 1 (the one held, and the three after it as one), one for 2, two messages.
  while (delivered.load() < 5) std::this_thread::yield();
  EXPECT_TRUE(link.node->Quiet());
  base::MutexLock lock(mu);
  // The folded poke keeps the place of the first of the three, ahead of the one for rendezvous 2.
  EXPECT_EQ(poked, (std::vector<uint8_t>{1, 1, 2}));
  EXPECT_EQ(published, (std::vector<std::string>{"2/5/hi", "2/6/"}));
}

TEST(SessionNotices, AFloodWaitsInABoundedQueue) {
  SessionOnPipe link;
  std::latch release(1);
  std::atomic<int> delivered{0};
  link.session->OnPublished([&](const Rendezvous&, const DeviceID&, std::string_view) {
    release.wait();
    ++delivered;
  });
  // Exactly a name with an empty message, the shortest payload HandlePublished accepts.
  std::string message(48, '\1');
  for (size_t i = 0; i < kMaxNotices + 100; ++i) link.node->Send(kPublished, 0, message);
  // The read loop is not held up: the session still answers.
  auto stream = link.node->AcceptOpen(*link.session, kPeer);
  ASSERT_TRUE(stream);
  // The latch has to open before the session is destroyed, because the destructor waits for the
  // task that is blocked on it.
  release.count_down();
  ASSERT_TRUE(stream->Close().ok());
  EXPECT_EQ(link.node->Next().type, kClose);
  // Once the destructor returns no callback can run, so the count is final and the locals the
  // callback refers to are no longer in use.
  link.session.reset();
  // One in the callback when the flood came, at most kMaxNotices behind it.
  EXPECT_LE(delivered.load(), static_cast<int>(kMaxNotices) + 1);
}

TEST(SessionEnd, ADeadConnectionFailsEveryStreamAndOpen) {
  SessionOnPipe link;
  std::shared_ptr<Stream> a = link.node->AcceptOpen(*link.session, kPeer);
  std::shared_ptr<Stream> b = link.node->AcceptOpen(*link.session, kPeer);
  ASSERT_TRUE(a && b);
  link.node->Send(kData, a->id(), "queued");
  auto waiting = std::async(std::launch::async, [&] {
    return link.session->Open(kPeer.rendezvous, kPeer.device, seconds(30));
  });
  // Seeing the open frame proves that the open is already filed as pending, so the hangup meets an
  // open in progress, not one yet to start.
  EXPECT_EQ(link.node->Next().type, kOpen);
  auto reading = std::async(std::launch::async, [&] {
    char buffer[8];
    return b->Read(buffer);
  });
  // The read loop doesn't record a plain end of stream as the reason, so Close fills in
  // ErrConnClosed, which Err gives below.
  link.node->Hangup();

  EXPECT_TRUE(base::Is(waiting.get().error(), ErrConnClosed));
  EXPECT_TRUE(base::Is(reading.get().error(), base::ErrEndOfStream));
  ASSERT_TRUE(link.session->WaitDone(base::Deadline::clock::now() + seconds(30)));
  EXPECT_TRUE(base::Is(link.session->Err(), ErrConnClosed));
  // What came before the end is still read, then the end.
  char buffer[16];
  auto got = a->Read(buffer);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(std::string(buffer, *got), "queued");
  EXPECT_TRUE(base::Is(a->Read(buffer).error(), base::ErrEndOfStream));
  EXPECT_TRUE(base::Is(a->Write("x").error(), ErrConnClosed));
  EXPECT_TRUE(base::Is(link.session->Open(kPeer.rendezvous, kPeer.device, seconds(1)).error(),
                       ErrConnClosed));
  EXPECT_TRUE(base::Is(
      link.session->Register(kMine.rendezvous, kMine.device, [](std::shared_ptr<Stream>) {})
          .error(),
      ErrConnClosed));
  // The read loop closed the session first, so this second Close does nothing and succeeds.
  EXPECT_TRUE(link.session->Close().ok());
}

TEST(SessionEnd, AnOversizeFrameEndsTheSessionWithThatError) {
  SessionOnPipe link;
  std::shared_ptr<Stream> stream = link.node->AcceptOpen(*link.session, kPeer);
  ASSERT_TRUE(stream);
  // Builds a header by hand: the type, stream id 1 as eight bytes with the highest first, and a
  // length of 65537, for which CreditPayload serves as the encoder.
  std::string header = std::string(1, kData) + std::string(7, '\0') + '\1' + CreditPayload(65537);
  link.node->Send(kData, stream->id(), std::string(kMaxPayload, 'a'));  // the largest is fine
  // A header the node end writes raw, claiming one byte more than any frame may hold.
  link.node->SendRaw(header);
  ASSERT_TRUE(link.session->WaitDone(base::Deadline::clock::now() + seconds(30)));
  // The read loop records the error before it calls Close, and Close keeps a reason that is
  // already set.
  EXPECT_TRUE(base::Is(link.session->Err(), ErrFrameTooLarge));
  EXPECT_TRUE(base::Is(link.session->Open(kPeer.rendezvous, kPeer.device, seconds(1)).error(),
                       ErrFrameTooLarge));
  std::string all;
  char buffer[kMaxPayload];
  for (;;) {
    auto got = stream->Read(buffer);
    if (!got.ok()) break;
    all.append(buffer, *got);
  }
  EXPECT_EQ(all.size(), kMaxPayload);
}

// A connection whose writes start failing at the test's word, and which tells the write
// deadline in force at each write.
// How far ahead a frame's write deadline lay: from the end of the write before, which the frame's
// send began after, and from the moment the frame is written.
struct Ahead {
  // A delay before the write makes at_write smaller but leaves from_last_write no smaller, so the
  // first suits an upper bound and the second a lower one.
  base::Deadline::duration from_last_write, at_write;
};

class BreakableConn : public base::NetConn {
 public:
  // `broken` is held by reference so that the test can flip it after the session has taken the
  // connection; it must outlive the session. Without `deadlines` nothing is recorded.
  BreakableConn(std::unique_ptr<base::NetConn> conn, std::atomic<bool>& broken,
                std::vector<Ahead>* deadlines = nullptr)
      : conn_(std::move(conn)), broken_(broken), deadlines_(deadlines) {}
  base::Result<size_t> Read(std::span<char> into) override { return conn_->Read(into); }
  base::Result<void> Write(std::string_view bytes) override {
    if (broken_.load()) return base::Error::New("write: broken pipe");
    if (deadlines_) {
      // The vector needs no lock of its own: the session writes under its write lock, and the test
      // reads the vector only after the session is gone.
      deadlines_->push_back(
          {write_deadline_ - last_write_, write_deadline_ - base::Deadline::clock::now()});
    }
    base::Result<void> written = conn_->Write(bytes);
    last_write_ = base::Deadline::clock::now();
    return written;
  }
  base::Result<void> Close() override { return conn_->Close(); }
  void SetReadDeadline(base::Deadline at) override { conn_->SetReadDeadline(at); }
  void SetWriteDeadline(base::Deadline at) override {
    write_deadline_ = at;
    conn_->SetWriteDeadline(at);
  }
  std::string LocalAddr() const override { return conn_->LocalAddr(); }
  std::string RemoteAddr() const override { return conn_->RemoteAddr(); }

 private:
  std::unique_ptr<base::NetConn> conn_;
  std::atomic<bool>& broken_;
  std::vector<Ahead>* deadlines_;
  base::Deadline write_deadline_ = base::kNoDeadline;  // only the session's write step sets it
  // Starts at construction, so the first frame has a moment to be measured from as well.
  base::Deadline last_write_ = base::Deadline::clock::now();
};

TEST(SessionSend, EveryFrameHasNearlyTheWholeWriteTimeAhead) {
  Options options;
  // A 30th of 3 s is 100 ms, so Send renews the deadline once less than 2.9 s of it remains.
  options.frame_write = seconds(3);
  std::atomic<bool> broken{false};
  std::vector<Ahead> deadlines;
  auto [device_end, node_end] = Pipe();
  FakeNode node(std::move(node_end));
  {
    Session session(std::make_unique<BreakableConn>(std::move(device_end), broken, &deadlines),
                    options);
    std::shared_ptr<Stream> stream = node.AcceptOpen(session, kPeer);
    ASSERT_TRUE(stream);
    for (int i = 0; i < 6; ++i) {
      ASSERT_TRUE(stream->Write("x").ok());
      // Longer than the 100 ms step, so each later write finds at most 2.85 s left and has to
      // renew the deadline.
      std::this_thread::sleep_for(milliseconds(150));
    }
  }
  // One frame for the open and six for the writes.
  ASSERT_GE(deadlines.size(), 7u);
  for (const Ahead& ahead : deadlines) {
    // 29/30 of it at least from the moment the frame could go, however long a loaded machine
    // takes to write it; a deadline never renewed would be nearly a second short by the last
    // write.
    EXPECT_GE(ahead.from_last_write, milliseconds(2900));
    // Send sets the deadline at most 3 s ahead, and time only passes until the write.
    // from_last_write can be larger, about 3.15 s after a pause of 150 ms.
    EXPECT_LE(ahead.at_write, seconds(3));
  }
}

TEST(SessionEnd, AFailedFrameWriteEndsTheSession) {
  std::atomic<bool> broken{false};
  auto [device_end, node_end] = Pipe();
  FakeNode node(std::move(node_end));
  Session session(std::make_unique<BreakableConn>(std::move(device_end), broken));
  std::shared_ptr<Stream> writing = node.AcceptOpen(session, kPeer);
  std::shared_ptr<Stream> other = node.AcceptOpen(session, kPeer);
  ASSERT_TRUE(writing && other);
  // Set only after both opens are answered, since they need working writes.
  broken = true;
  EXPECT_EQ(writing->Write("x").error().Text(), "write: broken pipe");
  ASSERT_TRUE(session.WaitDone(base::Deadline::clock::now() + seconds(30)));
  char byte;
  // This stream wrote nothing itself; the failed write closed the session, which shut down every
  // stream in its table.
  EXPECT_TRUE(base::Is(other->Read({&byte, 1}).error(), base::ErrEndOfStream));
  // Send hands the write's own error to its caller only. Close records ErrConnClosed, and that is
  // what later opens get.
  EXPECT_TRUE(
      base::Is(session.Open(kPeer.rendezvous, kPeer.device, seconds(1)).error(), ErrConnClosed));
}

}  // namespace
}  // namespace tavry::cloudmux
