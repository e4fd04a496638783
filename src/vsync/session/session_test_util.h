// Two devices of one vault and a session between them over an in-process pipe, for the session
// tests; a clock the test moves by hand.
#ifndef TAVRY_VSYNC_SESSION_SESSION_TEST_UTIL_H_
#define TAVRY_VSYNC_SESSION_SESSION_TEST_UTIL_H_

#include <chrono>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/mutex.h"
#include "vsync/session/channel_test_util.h"
#include "vsync/session/session.h"

namespace tavry::vsync::testing {

class FakeClock final : public SessionClock {
 public:
  Time Now() const override;
  bool SleepUntil(Time at, std::stop_token stop) override;
  // Moves the time on by `step` at a time. After each step it waits, up to 30 s, until every
  // thread whose wake-up time came has woken, then gives them `pause` of real time to act on it.
  void Advance(std::chrono::seconds by, std::chrono::seconds step = std::chrono::seconds(1),
               std::chrono::milliseconds pause = std::chrono::milliseconds(20));

 private:
  mutable base::Mutex mu_;
  base::StopCondVar moved_, woke_;
  Time now_ ABSL_GUARDED_BY(mu_){std::chrono::hours(1)};
  std::multiset<Time> sleeping_until_ ABSL_GUARDED_BY(mu_);
};

// Collects what a handler gets; declared before the sessions that call into it.
class Inbox {
 public:
  void Add(std::string item);
  // Whether `count` items came within 30 s.
  bool WaitFor(size_t count);
  std::vector<std::string> Items();

 private:
  base::Mutex mu_;
  base::CondVar cv_;
  std::vector<std::string> items_;
};

// One ping answered.
base::Result<void> Ping(Session& session);

inline const VaultID kTestVault = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
inline const ScopeID kTestScope = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};

// Devices A and B, both listed in one key file, both holding the home key and kTestScope's key.
struct TwoDevices {
  TwoDevices();
  DeviceFile a_file;
  DeviceFile b_file;
  KeyringPtr a;
  KeyringPtr b;
};

// A dials B (the serving side) over a pipe on `scope`; the sessions of both sides, or the errors.
// Serving runs on a thread of its own until the served session ends.
class DialledPair {
 public:
  DialledPair(const Keyring& dialler, const DeviceID& dialler_id, const Keyring& server,
              const DeviceID& server_id, const ScopeID& scope, SessionOptions options = {});
  ~DialledPair();

  base::Result<std::shared_ptr<Session>> dialled = base::Error::New("not dialled");
  std::shared_ptr<Session> served;  // null when the serving side made none
  // What ServeSessions gave; waits for it.
  base::Result<void> ServeResult();

 private:
  std::promise<std::shared_ptr<Session>> served_promise_;
  std::future<base::Result<void>> serve_result_;
  std::optional<base::Result<void>> serve_done_;
};

}  // namespace tavry::vsync::testing

#endif  // TAVRY_VSYNC_SESSION_SESSION_TEST_UTIL_H_
