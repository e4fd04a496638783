// The one-time nonces that open the pairing page: the application mints one into the address it
// opens in the browser, and the page answers only a request that brings it back within five
// minutes, once. A process that merely reaches the loopback port learns nothing.
//
//   PairNonces nonces;
//   std::string n = nonces.Mint();     // "/pair?n=" + n
//   nonces.Take(n);                    // true once; false after, or after five minutes
//
// Thread safety: all members may be called from any thread.
#ifndef TAVRY_CAPTURESERVER_PAIR_NONCES_H_
#define TAVRY_CAPTURESERVER_PAIR_NONCES_H_

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "base/mutex.h"

namespace tavry::captureserver {

class PairNonces {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::minutes kLife{5};
  // Only the newest are kept: a pairing page opened again and again cannot grow the list.
  static constexpr size_t kMostKept = 16;

  // `now` reads the steady clock unless a test hands in its own.
  explicit PairNonces(Clock now = nullptr);

  // A fresh nonce of 32 lower-case hexadecimal digits.
  std::string Mint();
  // Whether `nonce` was minted less than kLife ago and not taken yet; it is taken either way.
  bool Take(std::string_view nonce);

 private:
  struct Minted {
    std::string nonce;
    std::chrono::steady_clock::time_point at;
  };
  const Clock now_;
  base::Mutex mu_;
  std::deque<Minted> live_ ABSL_GUARDED_BY(mu_);
};

}  // namespace tavry::captureserver

#endif  // TAVRY_CAPTURESERVER_PAIR_NONCES_H_
