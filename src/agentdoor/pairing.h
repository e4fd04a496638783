// Pairing: how a new agent gets its connection. The user opens a ten-minute window; one agent may
// ask, with a four-digit code it also shows its user, and waits in Ask; the user's approval adds
// the connection to the store and hands the waiting agent its token.
//
//   pairing.Open();
//   // the agent's request task:
//   Outcome out = pairing.Ask(ctx, "0421", "Claude", "claude-code", "coding");
//   // the front end's task, once the user chose:
//   auto stored = pairing.Approve("0421", c);
//
// A connection exists only when the waiting agent got its token: an approval that finds the agent
// gone takes the connection out again.
//
// Thread safety: every method may be called from any thread. The lock is never held while calling
// OnChange or the store, or while waiting.
#ifndef TAVRY_AGENTDOOR_PAIRING_H_
#define TAVRY_AGENTDOOR_PAIRING_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "agentdoor/connection.h"
#include "agentdoor/store.h"
#include "base/context.h"
#include "base/mutex.h"
#include "base/result.h"

namespace tavry::agentdoor {

inline constexpr int64_t kPairingWindowMs = 600'000;

// The waiting agent as the application shows it.
struct Request {
  std::string code;
  std::string name;
  std::string client;
  int64_t at = 0;      // Unix ms
  std::string preset;  // "coding", "always-on" or empty
  friend bool operator==(const Request&, const Request&) = default;
};

// What the waiting agent is answered: the connection and its token, or only an error.
struct Outcome {
  Connection connection;
  std::string token;
  std::optional<base::Error> error;
};

class Pairing {
 public:
  using Clock = std::function<int64_t()>;  // Unix ms
  // Called with the request when an agent starts waiting, and with none when it stops.
  using OnChange = std::function<void(const std::optional<Request>&)>;

  // `store` must outlive the pairing.
  explicit Pairing(Store& store, Clock clock = {}, OnChange on_change = {});
  Pairing(const Pairing&) = delete;
  Pairing& operator=(const Pairing&) = delete;

  // Opens the window for ten minutes from now; a pending request is not touched.
  void Open();
  // True while a request is pending or the window has not ended.
  bool IsOpen() const;
  // Closes the window and answers a waiting agent with ErrNotApproved.
  void Close();
  std::optional<Request> Pending() const;
  // Blocks until the request is answered, its time in the window runs out (ErrNotApproved) or
  // `ctx` ends (its cause). Refuses at once: ErrCodeMismatch for a code other than four ASCII
  // digits, ErrAnotherWaiting, ErrNotPairing. A preset other than the two is dropped.
  Outcome Ask(const base::Context& ctx, std::string_view code, std::string name, std::string client,
              std::string_view preset = {});
  // Adds `c` (client defaulting to the request's) for the pending request of `code` and hands
  // the agent its token. ErrCodeMismatch; the store's error (the agent keeps waiting); or
  // ErrNotApproved when the agent was gone, with nothing left in the store.
  base::Result<Connection> Approve(std::string_view code, Connection c);
  // Answers a waiting agent with ErrNotApproved; the window stays as it is.
  void Deny();

 private:
  // The one slot a pending request is answered in; exactly one outcome is ever put in.
  struct Slot {
    base::Mutex mu;
    base::StopCondVar filled;
    std::optional<Outcome> outcome ABSL_GUARDED_BY(mu);
  };

  // Ends the pending request with `outcome`; false when none was pending, or when `only` is given
  // and the pending request is another one than the request of that slot.
  bool End(Outcome outcome, const Slot* only = nullptr);
  int64_t Now() const { return clock_(); }

  Store& store_;
  const Clock clock_;
  const OnChange on_change_;
  mutable base::Mutex mu_;
  int64_t window_end_ ABSL_GUARDED_BY(mu_) = 0;  // 0: closed
  std::optional<Request> pending_ ABSL_GUARDED_BY(mu_);
  std::shared_ptr<Slot> slot_ ABSL_GUARDED_BY(mu_);
};

}  // namespace tavry::agentdoor

#endif  // TAVRY_AGENTDOOR_PAIRING_H_
