// The nodes that failed to answer an exchange of their recovery service, each left alone for a
// while: 1 minute after the first failure in a row, doubling with each further one, at most an
// hour. A node that answers, or whose vault link came up, is asked freely again.
//
//   if (rests.Resting(addr, clock.Now())) return ErrNodeResting;
//   std::chrono::seconds rest = rests.Unanswered(addr, clock.Now());
//
// Keys are dial addresses (wsconn::NativeCloudUrl), so two forms of one node share a record.
// Nothing is kept across a restart.
//
// Thread safety: any thread; the exchanges themselves run outside the lock.
#ifndef TAVRY_RECONCILE_COORDINATOR_NODE_RESTS_H_
#define TAVRY_RECONCILE_COORDINATOR_NODE_RESTS_H_

#include <chrono>
#include <map>
#include <string>

#include "base/mutex.h"

namespace tavry::reconcile {

inline constexpr std::chrono::seconds kFirstNodeRest{60};
inline constexpr std::chrono::seconds kLongestNodeRest{3600};

// The rest after an unanswered exchange that follows `fails` unanswered ones in a row.
std::chrono::seconds NodeRestAfter(int fails);

class NodeRests {
 public:
  using Clock = std::chrono::steady_clock;

  // Whether `addr` rests at `now`.
  bool Resting(const std::string& addr, Clock::time_point now) const;
  // Counts one more unanswered exchange and rests the node from `now`; the rest.
  std::chrono::seconds Unanswered(const std::string& addr, Clock::time_point now);
  // Forgets the record of `addr`; nothing for an empty one.
  void Answered(const std::string& addr);
  void ForgetAll();

 private:
  struct Rest {
    int fails = 0;
    Clock::time_point until;
  };
  mutable base::Mutex mu_;
  std::map<std::string, Rest> rests_ ABSL_GUARDED_BY(mu_);
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_NODE_RESTS_H_
