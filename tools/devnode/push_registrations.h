// The dev node's push registrations ('P'): for the one push service it is started for
// (--push-service), the names registered per token; a request with `Drop` takes names off.
// Requests for any other service, or when the node serves none, are answered `Unavailable`.
//
// Thread safety: every member may be called from any thread.
#ifndef TAVRY_DEVNODE_PUSH_REGISTRATIONS_H_
#define TAVRY_DEVNODE_PUSH_REGISTRATIONS_H_

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "cloudmux/name.h"
#include "cloudproto/node_records.h"

namespace tavry::devnode {

// Tokens and names beyond these are not kept, so that no client can fill the node's memory.
inline constexpr size_t kMaxPushTokens = 4096;
inline constexpr size_t kMaxNamesPerToken = 65536;
inline constexpr size_t kMaxLoggedRequests = 65536;

class PushRegistrations {
 public:
  explicit PushRegistrations(std::string service) : service_(std::move(service)) {}

  cloudproto::PushResp Answer(const cloudproto::PushReq& req);
  // The names registered for `token`, in name order.
  std::set<cloudmux::Name> Names(const std::string& token) const;
  // How many names each request taken so far carried, in arrival order (the first
  // kMaxLoggedRequests requests).
  std::vector<size_t> RequestSizes() const;

 private:
  const std::string service_;
  mutable std::mutex mu_;
  std::map<std::string, std::set<cloudmux::Name>> names_;  // guarded by mu_
  std::vector<size_t> sizes_;                              // guarded by mu_
};

}  // namespace tavry::devnode

#endif  // TAVRY_DEVNODE_PUSH_REGISTRATIONS_H_
