#include "reconcile/coordinator/cloud_sync.h"

#include <charconv>
#include <utility>

#include "base/trim_space.h"
#include "wsconn/node_address.h"

namespace tavry::reconcile {
namespace {

bool IsHostByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

bool ValidPort(std::string_view digits) {
  if (digits.empty() || digits.size() > 5) return false;
  int port = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  return ec == std::errc() && end == digits.data() + digits.size() && port >= 1 && port <= 65535;
}

// "host", "host:port", "[v6]" or "[v6]:port"; `host` receives the host without brackets.
bool SplitHostPort(std::string_view text, std::string_view* host) {
  std::string_view rest;
  if (!text.empty() && text.front() == '[') {
    size_t close = text.find(']');
    if (close == std::string_view::npos || close == 1) return false;
    *host = text.substr(1, close - 1);
    for (char c : *host) {
      if (!(IsHostByte(c) || c == ':')) return false;
    }
    rest = text.substr(close + 1);
  } else {
    size_t colon = text.find(':');
    *host = text.substr(0, colon);
    if (host->empty()) return false;
    for (char c : *host) {
      if (!IsHostByte(c)) return false;
    }
    rest = colon == std::string_view::npos ? std::string_view() : text.substr(colon);
  }
  if (rest.empty()) return true;
  return rest.front() == ':' && ValidPort(rest.substr(1));
}

bool IsLoopback(std::string_view host) {
  return host == "localhost" || host == "::1" || host.substr(0, 4) == "127.";
}

}  // namespace

bool ValidNodeAddress(std::string_view address) {
  address = base::TrimSpace(address);
  if (address.empty()) return true;
  bool plain = false;
  for (std::string_view prefix : {"tcp://", "ws://", "tls://", "wss://"}) {
    if (address.substr(0, prefix.size()) == prefix) {
      plain = prefix == "tcp://" || prefix == "ws://";
      address.remove_prefix(prefix.size());
      if (address.empty()) return false;
      break;
    }
  }
  std::string_view host;
  if (!SplitHostPort(address, &host)) return false;
  return !plain || IsLoopback(host);
}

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
    if (!next.empty() && !started_) {
      started_ = true;
      start = true;
    } else if (started_) {
      kicked_ = true;
    }
  }
  if (start) {
    // The first address needs no clean-up.
    if (start_presence) start_presence();
    return;
  }
  if (address_changed) {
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
