// The keepalive of a session: probes of a silent peer, and beats that keep the peer from probing
// while this side only receives.
#include "base/mutex.h"
#include "vsync/session/session.h"

namespace tavry::vsync {

void Session::Keepalive() {
  std::stop_token done = Done();
  SessionClock::Time next = clock_.Now();
  for (;;) {
    next += settings_.tick;
    if (!clock_.SleepUntil(next, done)) return;
    if (blocked_.load() > 0) {
      // A delivery held back by a slow requester: the peer hears from this side by beats, and
      // this side does not probe a peer whose answers it is not reading.
      BeatIfQuiet();
      continue;
    }
    std::chrono::nanoseconds silence;
    {
      base::MutexLock lock(mu_);
      silence = clock_.Now() - last_recv_;
    }
    auto limit = waiting_.load() > 0 ? settings_.quiet_waiting : settings_.quiet;
    if (silence < limit) continue;
    base::Result<void> probed = Probe();
    if (!probed.ok() && blocked_.load() <= 0) {
      Finish(Ending::kError, probed.error());
      return;
    }
  }
}

base::Result<void> Session::Probe() {
  SessionClock::Time start = clock_.Now();
  std::stop_source silence;
  std::jthread timer([&](std::stop_token stop) {
    if (clock_.SleepUntil(start + settings_.probe_wait, stop)) silence.request_stop();
  });
  wire::Request ping;
  ping.kind = "ping";
  base::Result<void> answered = Request(
      {}, silence.get_token(), [](const wire::Response&) -> base::Result<bool> { return true; },
      std::move(ping));
  if (answered.ok()) {
    base::MutexLock lock(mu_);
    rtt_ = clock_.Now() - start;
  }
  return answered;
}

void Session::BeatIfQuiet() {
  {
    base::MutexLock lock(mu_);
    if (closed_ || clock_.Now() - last_sent_ < settings_.beat_after) return;
  }
  bool idle = false;
  if (!beating_.compare_exchange_strong(idle, true)) return;
  base::MutexLock lock(beat_mu_);
  if (beat_.joinable()) beat_.join();  // the last beat has cleared the flag and is ending
  beat_ = std::thread([this] {
    wire::Message beat;
    beat.kind = "req";
    beat.req = wire::Request{};
    beat.req->kind = "ping";
    (void)Write(beat);
    beating_.store(false);
  });
}

}  // namespace tavry::vsync
