/*
 * Drives a session's keepalive in fake time against a peer played by hand, and checks when it
 * probes, when it only beats and when it gives up. The dialling session is real; HandPeer holds
 * the other end of the pipe on its own thread, logs what it reads and, after the opening, replies
 * just as a test's `play` says. A test moves the fake clock, then reads the log to see what was
 * sent and when.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <vector>

#include "base/mutex.h"
#include "cloudmux/pipe_test_util.h"
#include "vsync/session/session.h"
#include "vsync/session/session_test_util.h"

namespace tavry::vsync {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;
using testing::kTestScope;
using testing::TwoDevices;

// A peer played by hand on a shared scope: it answers the opening, then logs each request it
// reads (with the fake time it came) and runs `play` on each.
class HandPeer {
 public:
  struct Seen {
    wire::Message message;
    SessionClock::Time at;
  };

  HandPeer(const Keyring& ring, FakeClock& clock,
           std::function<void(HandPeer&, const wire::Message&)> play = nullptr)
      : clock_(clock), play_(std::move(play)) {
    auto [a, b] = cloudmux::Pipe();
    dial_end = std::move(a);
    serve_end_ = std::move(b);
    task_ = std::async(std::launch::async, [this, &ring] { Run(ring); });
  }
  ~HandPeer() {
    (void)serve_end_->Close();
    // Closing the pipe end is what ends the task's read loop, so it comes before the wait.
    task_.wait();
  }

  // Valid only once Run has made writer_, as it has whenever `play` runs.
  void Send(const wire::Message& message) {
    base::MutexLock lock(write_mu_);
    (void)writer_->Write(message);
  }
  std::vector<Seen> Requests() {
    base::MutexLock lock(mu_);
    return seen_;
  }

  std::shared_ptr<base::NetConn> dial_end;

 private:
  void Run(const Keyring& ring) {
    auto channel = SecureChannel(*serve_end_, ring, false, std::nullopt);
    if (!channel.ok()) return;
    RecordReader reader(*channel->stream);
    writer_ = std::make_unique<RecordWriter>(*channel->stream);
    // The opening is a bare Request answered by a bare Response; after it everything read is a
    // Message.
    if (!reader.Read<wire::Request>().ok()) return;
    wire::Response answer;
    answer.proto = kSessionProto;
    {
      base::MutexLock lock(write_mu_);
      if (!writer_->Write(answer).ok()) return;
    }
    for (;;) {
      auto message = reader.Read<wire::Message>();
      if (!message.ok()) return;
      {
        base::MutexLock lock(mu_);
        seen_.push_back({*message, clock_.Now()});
      }
      // Runs after the logging, so a request is in the log before its reply goes out, and outside
      // mu_, so a slow `play` does not hold up Requests().
      if (play_) play_(*this, *message);
    }
  }

  FakeClock& clock_;
  std::function<void(HandPeer&, const wire::Message&)> play_;
  std::shared_ptr<base::NetConn> serve_end_;
  std::unique_ptr<RecordWriter> writer_;
  base::Mutex write_mu_;
  base::Mutex mu_;
  std::vector<Seen> seen_;
  std::future<void> task_;
};

wire::Message Answer(uint64_t id) {
  wire::Message message;
  message.id = id;
  message.kind = "resp";
  message.resp = wire::Response{};
  return message;
}

// True for probes and beats alike; a beat is told apart by its id of 0.
bool IsPing(const wire::Message& m) { return m.kind == "req" && m.req && m.req->kind == "ping"; }

// The dialling side's session with the fake clock.
std::shared_ptr<Session> Dial(HandPeer& peer, const TwoDevices& devices, FakeClock& clock) {
  SessionOptions options;
  options.clock = &clock;
  auto session =
      DialSessionScope(peer.dial_end, *devices.a, devices.a_file.device_id, kTestScope, options);
  EXPECT_TRUE(session.ok()) << session.error().Text();
  return session.ok() ? *session : nullptr;
}

// Moves the clock a second at a time until the session ends or `limit` passed; the time it took.
std::chrono::seconds AdvanceUntilDone(FakeClock& clock, Session& session,
                                      std::chrono::seconds limit) {
  for (auto moved = 0s; moved < limit; moved += 1s) {
    if (!session.Stats().live) return moved;
    clock.Advance(1s);
  }
  return limit;
}

TEST(Keepalive, APeerSilentWhileARequestWaitsIsProbedAndTheSessionEnds) {
  TwoDevices devices;
  FakeClock clock;
  HandPeer peer(*devices.b, clock);
  auto session = Dial(peer, devices, clock);
  ASSERT_NE(session, nullptr);
  SessionClock::Time start = clock.Now();
  auto waiting = std::async(std::launch::async, [&] {
    wire::Request ping;
    ping.kind = "ping";
    return session->Request(
        {}, {}, [](const wire::Response&) -> base::Result<bool> { return true; }, ping);
  });
  std::chrono::seconds took = AdvanceUntilDone(clock, *session, 40s);
  ASSERT_LT(took, 40s);
  // The waiting request learns only that the session closed; the cause, a silent peer, is kept in
  // Err().
  EXPECT_TRUE(base::Is(waiting.get().error(), ErrSessionClosed));
  ASSERT_TRUE(session->Err().has_value());
  EXPECT_TRUE(base::Is(*session->Err(), ErrSessionSilent));

  auto requests = peer.Requests();
  ASSERT_EQ(requests.size(), 2u);  // the request, then one probe
  auto probed = requests[1].at - start;
  EXPECT_GE(probed, 4s);
  EXPECT_LE(probed, 6s);
  // The peer stamps the probe when its thread reads it, which on a loaded machine can be a step
  // of the clock after the session sent it.
  auto ended = start + took - requests[1].at;
  // If the probe was read at 5 s and the session was seen ended after 15 s, `ended` is start + 15
  // - (start + 5), so 10 s.
  EXPECT_GE(ended, 9s);
  EXPECT_LE(ended, 12s);
}

TEST(Keepalive, WithoutAWaitingRequestTheFirstProbeComesAfterThirtySeconds) {
  TwoDevices devices;
  FakeClock clock;
  HandPeer peer(*devices.b, clock, [](HandPeer& p, const wire::Message& m) {
    if (IsPing(m)) p.Send(Answer(m.id));
  });
  auto session = Dial(peer, devices, clock);
  ASSERT_NE(session, nullptr);
  SessionClock::Time start = clock.Now();
  clock.Advance(34s);
  auto requests = peer.Requests();
  ASSERT_GE(requests.size(), 1u);
  EXPECT_TRUE(IsPing(requests[0].message));
  EXPECT_GE(requests[0].at - start, 30s);
  // Keepalive checks the silence only at its ticks, so the probe may come somewhat after the
  // limit.
  EXPECT_LE(requests[0].at - start, 32s);
  EXPECT_TRUE(session->Stats().live);
}

TEST(Keepalive, AFullAnswerQueueHoldsTheSessionBackWithBeatsAndNoProbe) {
  TwoDevices devices;
  FakeClock clock;
  HandPeer peer(*devices.b, clock, [](HandPeer& p, const wire::Message& m) {
    // The session's first request has id 1. It gets ten answers, more than its queue takes while
    // the callback is stuck.
    if (m.id == 1) {
      for (int k = 0; k < 10; ++k) p.Send(Answer(1));
    }
  });
  auto session = Dial(peer, devices, clock);
  ASSERT_NE(session, nullptr);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> answers{0};
  auto asking = std::async(std::launch::async, [&] {
    wire::Request slow;
    slow.kind = "slow";
    return session->Request(
        {}, {},
        [&](const wire::Response&) -> base::Result<bool> {
          // Only the first answer blocks; the request ends at the tenth, so its success shows that
          // none was lost.
          if (++answers == 1) released.wait();
          return answers.load() == 10;
        },
        slow);
  });
  // Polls in real time, up to 3000 x 10 ms = 30 s, because the answers arrive without the fake
  // clock moving.
  for (int k = 0; k < 3000 && session->BlockedAnswers() == 0; ++k)
    std::this_thread::sleep_for(10ms);
  ASSERT_EQ(session->BlockedAnswers(), 1);
  // 40 s passes both the 4 to 6 s and the 30 to 32 s at which the tests above expect a probe, so
  // one would show in the log.
  clock.Advance(40s);
  int beats = 0;
  for (const auto& seen : peer.Requests()) {
    if (IsPing(seen.message)) {
      // BeatIfQuiet writes its ping without an id, while Probe goes through Request, which numbers
      // it.
      EXPECT_EQ(seen.message.id, 0u) << "a probe while the delivery was held back";
      ++beats;
    }
  }
  EXPECT_GE(beats, 2);
  EXPECT_TRUE(session->Stats().live);
  release.set_value();
  EXPECT_TRUE(asking.get().ok());
  EXPECT_EQ(answers.load(), 10);
  EXPECT_EQ(session->BlockedAnswers(), 0);
}

}  // namespace
}  // namespace tavry::vsync
