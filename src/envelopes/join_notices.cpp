/*
 * Keeps one string per notice in a list guarded by a mutex; Calls returns a copy, so readers need
 * no lock afterwards.
 */
#include "envelopes/join_notices.h"

#include "base/crypto.h"

namespace tavry::envelopes {

void RecordingJoinNotices::NoticeJoined(const crdt::Reader&, const std::string& link,
                                        const vsync::ScopeID& scope) {
  base::MutexLock lock(mu_);
  calls_.push_back(link + " " + base::Hex(scope));
}

std::vector<std::string> RecordingJoinNotices::Calls() const {
  base::MutexLock lock(mu_);
  return calls_;
}

}  // namespace tavry::envelopes
