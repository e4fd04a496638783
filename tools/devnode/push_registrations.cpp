/*
 * Keeps the set of names registered per push token under one mutex and applies each request to
 * that set, adding names or, with `drop`, taking them off. A token stays in the map only while it
 * has a name.
 */
#include "devnode/push_registrations.h"

namespace tavry::devnode {

cloudproto::PushResp PushRegistrations::Answer(const cloudproto::PushReq& req) {
  cloudproto::PushResp resp;
  std::lock_guard lock(mu_);
  // Logged before the checks, so requests refused below count too.
  if (sizes_.size() < kMaxLoggedRequests) sizes_.push_back(req.names.size());
  if (service_.empty() || req.service != service_) {
    resp.unavailable = true;
    return resp;
  }
  if (req.token.empty()) {
    resp.err = "devnode: a push registration needs a token";
    return resp;
  }
  auto it = names_.find(req.token);
  if (it == names_.end()) {
    if (req.drop) return resp;
    if (names_.size() >= kMaxPushTokens) {
      resp.err = "devnode: too many push tokens";
      return resp;
    }
    it = names_.emplace(req.token, std::set<cloudmux::Name>{}).first;
  }
  for (const cloudproto::PushName& name : req.names) {
    cloudmux::Name n{name.rendezvous, name.device};
    if (req.drop) {
      it->second.erase(n);
    } else if (it->second.size() < kMaxNamesPerToken) {
      it->second.insert(n);
    }
  }
  // A request without names would otherwise leave an empty entry that uses up one of the
  // kMaxPushTokens places.
  if (it->second.empty()) names_.erase(it);
  return resp;
}

std::set<cloudmux::Name> PushRegistrations::Names(const std::string& token) const {
  std::lock_guard lock(mu_);
  auto it = names_.find(token);
  return it == names_.end() ? std::set<cloudmux::Name>{} : it->second;
}

std::vector<size_t> PushRegistrations::RequestSizes() const {
  std::lock_guard lock(mu_);
  return sizes_;
}

}  // namespace tavry::devnode
