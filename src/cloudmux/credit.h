// Flow control of one stream: Credit is what this side may still send, Grantor decides when this
// side tells the peer how much more it may send.
//
//   TAVRY_RETURN_IF_ERROR(credit.Await(piece.size(), check, /*may_give_up=*/true));
//   if (auto grant = grantor.Consumed(n)) SendCredit(*grant);
//
// Thread safety: Credit may be used from any thread; a Grantor belongs to the stream's one reader.
#ifndef TAVRY_CLOUDMUX_CREDIT_H_
#define TAVRY_CLOUDMUX_CREDIT_H_

#include <cstdint>
#include <functional>
#include <optional>

#include "base/mutex.h"
#include "base/result.h"
#include "cloudmux/options.h"

namespace tavry::cloudmux {

// Credit of a new stream, in both directions.
inline constexpr int64_t kInitialCredit = 1048576;
// What a stream's credit becomes once its peer has never granted for Options::ungranted_wait.
inline constexpr int64_t kUnlimitedCredit = int64_t{1} << 62;
// Bytes read before a credit frame is sent.
inline constexpr int64_t kGrantThreshold = 524288;

class Credit {
 public:
  explicit Credit(const Options& options) : options_(options) {}
  Credit(const Credit&) = delete;
  Credit& operator=(const Credit&) = delete;

  // Adds `n` bytes (saturating, so no run of grants overflows) and wakes every waiter.
  void Grant(uint32_t n);

  // Takes `n` bytes of credit, waiting while there is too little. While waiting, `check` runs at
  // least every 250 ms and after every wake; its error ends the wait. With `may_give_up`, a wait
  // on a peer that has granted before fails with ErrCreditStalled after Options::stalled_credit
  // without a grant.
  base::Result<void> Await(int64_t n, const std::function<base::Result<void>()>& check,
                           bool may_give_up);

  // Makes every waiter run its check again.
  void Wake();

 private:
  using Clock = std::chrono::steady_clock;

  const Options& options_;
  base::Mutex mu_;
  base::CondVar changed_;
  int64_t credit_ ABSL_GUARDED_BY(mu_) = kInitialCredit;
  bool granted_ ABSL_GUARDED_BY(mu_) = false;  // the peer has sent a credit frame
  Clock::time_point last_grant_ ABSL_GUARDED_BY(mu_);
};

class Grantor {
 public:
  // Counts `n` bytes read; once kGrantThreshold or more are counted, gives them all as the next
  // credit frame's amount and starts counting again.
  std::optional<uint32_t> Consumed(size_t n);

 private:
  int64_t unacked_ = 0;
};

}  // namespace tavry::cloudmux

#endif  // TAVRY_CLOUDMUX_CREDIT_H_
