#include "reconcile/coordinator/cloud_sync.h"

#include "base/trim_space.h"

namespace tavry::reconcile {

void CloudSync::SetCloudURL(std::string_view address) {
  base::MutexLock guard(mu_);
  url_ = std::string(base::TrimSpace(address));
}

void CloudSync::SetCloudWSPort(int port) {
  base::MutexLock guard(mu_);
  port_ = port;
}

std::string CloudSync::CloudURL() const {
  base::MutexLock guard(mu_);
  return url_;
}

int CloudSync::CloudWSPort() const {
  base::MutexLock guard(mu_);
  return port_;
}

void CloudSync::NotifyLocalCommit(const vsync::NoteID& note) {
  ++announced_;
  if (on_commit) on_commit(note);
}

void CloudSync::PokeSyncSoon() {
  if (!poke_sync) return;
  if (!paused_) rounds_wanted_ = 1;
  poke_sync();
}

base::Result<void> CloudSync::PullAsset(const std::string& node, const vsync::Hash32& ref,
                                        const vsync::ScopeID& scope) const {
  if (!pull_asset) {
    return base::Error::New("reconcile: this build has no link to the cloud node " + node);
  }
  return pull_asset(node, ref, scope);
}

}  // namespace tavry::reconcile
