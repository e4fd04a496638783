/*
 * Runs both ends of a session in one process, with time under the test's control. Threads asleep
 * on the clock list their deadlines in a shared set, so the thread that advances the time can wait
 * until the due ones are gone. A session pair comes from serving one pipe end on a second thread
 * while the constructor dials from the other.
 */
#include "vsync/session/session_test_util.h"

#include <array>

#include "base/mutex.h"
#include "cloudmux/pipe_test_util.h"

namespace tavry::vsync::testing {

SessionClock::Time FakeClock::Now() const {
  base::MutexLock lock(mu_);
  return now_;
}

bool FakeClock::SleepUntil(Time at, std::stop_token stop) {
  base::MutexLock lock(mu_);
  // Kept as an iterator, so that with two sleepers on the same deadline only this one's entry is
  // erased.
  auto sleeping = sleeping_until_.insert(at);
  const bool woke =
      moved_.Wait(lock, stop, [&]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) { return now_ >= at; });
  sleeping_until_.erase(sleeping);
  woke_.NotifyAll();
  return woke;
}

void FakeClock::Advance(std::chrono::seconds by, std::chrono::seconds step,
                        std::chrono::milliseconds pause) {
  // Moves by whole steps: 5 s in steps of 2 s takes the time on by 6 s.
  for (auto moved = std::chrono::seconds(0); moved < by; moved += step) {
    {
      base::MutexLock lock(mu_);
      now_ += step;
      moved_.NotifyAll();
      // The wait gives up `lock` so that sleepers can remove their deadlines; a time-out isn't
      // reported and the loop goes on.
      woke_.WaitFor(lock, std::chrono::seconds(30), [&]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) {
        return sleeping_until_.empty() || *sleeping_until_.begin() > now_;
      });
    }
    std::this_thread::sleep_for(pause);
  }
}

void Inbox::Add(std::string item) {
  base::MutexLock lock(mu_);
  items_.push_back(std::move(item));
  cv_.NotifyAll();
}

bool Inbox::WaitFor(size_t count) {
  base::MutexLock lock(mu_);
  return cv_.WaitFor(lock, std::chrono::seconds(30),
                     [&]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) { return items_.size() >= count; });
}

std::vector<std::string> Inbox::Items() {
  base::MutexLock lock(mu_);
  return items_;
}

base::Result<void> Ping(Session& session) {
  wire::Request ping;
  ping.kind = "ping";
  return session.Request(
      {}, {}, [](const wire::Response&) -> base::Result<bool> { return true; }, ping);
}

TwoDevices::TwoDevices() : a_file(*NewDeviceFile()), b_file(*NewDeviceFile()) {
  std::array<DeviceFile, 2> both = {a_file, b_file};
  KeyringFile file = VaultFile(kTestVault, both);
  KeyChain home = {{0, FilledKey(1)}};
  SharedKeys shared = {{kTestScope, {{0, FilledKey(2)}}}};
  a = RingOf(file, a_file, home, shared);
  b = RingOf(file, b_file, home, shared);
}

DialledPair::DialledPair(const Keyring& dialler, const DeviceID& dialler_id, const Keyring& server,
                         const DeviceID& server_id, const ScopeID& scope, SessionOptions options) {
  auto [a, b] = cloudmux::Pipe();
  std::shared_ptr<base::NetConn> dial_end = std::move(a);
  std::shared_ptr<base::NetConn> serve_end = std::move(b);
  auto served = served_promise_.get_future();
  // `server` is held by reference, so the keyring must outlive the serving thread.
  serve_result_ = std::async(std::launch::async, [this, serve_end, &server, server_id, options] {
    bool handed = false;
    auto result = ServeSessions(
        serve_end, server,
        [&](std::shared_ptr<Session> s) {
          handed = true;
          served_promise_.set_value(std::move(s));
        },
        server_id, options);
    // Without a session the promise still needs a value, or the constructor would block in
    // served.get().
    if (!handed) served_promise_.set_value(nullptr);
    return result;
  });
  dialled = DialSessionScope(dial_end, dialler, dialler_id, scope, options);
  // Ends the pipe for the serving thread, which might otherwise keep waiting for the dialler.
  if (!dialled.ok()) (void)dial_end->Close();
  this->served = served.get();
}

base::Result<void> DialledPair::ServeResult() {
  // A future gives its value once, so it is kept for later calls, the destructor's among them.
  if (!serve_done_) serve_done_ = serve_result_.get();
  return *serve_done_;
}

DialledPair::~DialledPair() {
  if (dialled.ok()) (*dialled)->Close();
  if (served) served->Close();
  (void)ServeResult();
}

}  // namespace tavry::vsync::testing
