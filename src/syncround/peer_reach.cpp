/*
 * Turns the errors of a failed contact into one sentence for the user, and keeps the latest record
 * per device in a map behind a lock, from which Last hands out copies.
 */
#include "syncround/peer_reach.h"

#include "i18n/i18n.h"

namespace tavry::syncround {

std::string ExplainUnreached(const std::optional<base::Error>& stream_err,
                             const std::optional<base::Error>& session_err) {
  if (session_err) return session_err->Text();
  if (stream_err) {
    const std::string text = stream_err->Text();
    if (text.find("offline") == std::string::npos) return text;
    return i18n::Tr(
        "not connected right now — a phone is only reachable while its screen is on; the cloud "
        "copy carries changes in between");
  }
  return i18n::Tr("not reachable right now");
}

void ReachBook::Set(std::vector<PeerReach> reaches, int64_t now_ms) {
  base::MutexLock guard(mu_);
  for (PeerReach& r : reaches) {
    r.at = now_ms;
    // The device is read as the key before the assignment moves the record; of two records for one
    // device in the list, the later stays.
    last_[r.device] = std::move(r);
  }
}

std::vector<PeerReach> ReachBook::Last() const {
  base::MutexLock guard(mu_);
  std::vector<PeerReach> out;
  for (const auto& [device, r] : last_) out.push_back(r);
  return out;
}

}  // namespace tavry::syncround
