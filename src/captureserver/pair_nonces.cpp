/*
 * Keeps minted nonces in a short queue, oldest first. Mint stamps each with the clock's time, and
 * Take erases the one it matches whatever its age, both under the same mutex.
 */
#include "captureserver/pair_nonces.h"

#include "captureserver/token.h"

namespace tavry::captureserver {

PairNonces::PairNonces(Clock now)
    : now_(now ? std::move(now) : Clock([] { return std::chrono::steady_clock::now(); })) {}

std::string PairNonces::Mint() {
  std::string nonce = NewCaptureToken();
  base::MutexLock lock(mu_);
  live_.push_back({nonce, now_()});
  while (live_.size() > kMostKept) live_.pop_front();
  return nonce;
}

bool PairNonces::Take(std::string_view nonce) {
  auto now = now_();
  base::MutexLock lock(mu_);
  for (auto it = live_.begin(); it != live_.end(); ++it) {
    if (!TokenMatches(nonce, it->nonce)) continue;
    // Exactly kLife old already counts as expired.
    bool fresh = now - it->at < kLife;
    live_.erase(it);
    return fresh;
  }
  return false;
}

}  // namespace tavry::captureserver
