/*
 * Holds the node address, port and presence flags under one lock and calls every hook with that
 * lock released, so a hook may call back in. Counters and round flags are atomics outside it.
 */
#include "reconcile/coordinator/cloud_sync.h"

#include <utility>

#include "base/trim_space.h"
#include "wsconn/node_address.h"

namespace tavry::reconcile {

void CloudSync::SetCloudURL(std::string_view address) {
  std::string next(base::TrimSpace(address));
  std::string previous;
  bool start = false;
  {
    base::MutexLock guard(mu_);
    if (next == url_) return;
    previous = std::move(url_);
    url_ = next;
    has_url_ = !url_.empty();
    // Clearing the address leaves started_ set, so an address given after that kicks presence
    // instead of starting it twice.
    if (!next.empty() && !started_) {
      started_ = true;
      start = true;
    } else if (started_) {
      // A flag, not a count: several changes before TakePresenceKick leave one kick.
      kicked_ = true;
    }
  }
  if (start) {
    // The first address needs no clean-up.
    if (start_presence) start_presence();
    return;
  }
  if (address_changed) {
    // Going from node.example.org to empty and back hands over "node.example.org:9443", then "".
    address_changed(previous.empty() ? std::string() : wsconn::NativeCloudUrl(previous));
  }
}

std::string CloudSync::CloudDial() const {
  base::MutexLock guard(mu_);
  return url_.empty() ? std::string() : wsconn::NativeCloudUrl(url_);
}

bool CloudSync::CloudStarted() const {
  base::MutexLock guard(mu_);
  return started_;
}

bool CloudSync::TakePresenceKick() {
  base::MutexLock guard(mu_);
  return std::exchange(kicked_, false);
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
  // Marked before the poke: a round beginning inside poke_sync clears it through RoundBegan, while
  // marking afterwards would leave an answered round wanted.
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
