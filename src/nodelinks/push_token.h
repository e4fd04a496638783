// The registration of this process at a platform push service: one for the whole program,
// empty until a platform layer fills it (nothing registers while `token` is empty).
#ifndef TAVRY_NODELINKS_PUSH_TOKEN_H_
#define TAVRY_NODELINKS_PUSH_TOKEN_H_

#include <set>
#include <string>

#include "cloudmux/name.h"

namespace tavry::nodelinks {

struct PushToken {
  std::string service;   // the push service
  std::string token;     // this device's token there; empty: no registration is possible
  std::string app;       // the application's id at the service
  bool sandbox = false;  // the service's test environment

  friend bool operator==(const PushToken&, const PushToken&) = default;
};

// What one node confirmed: the names registered there with `tok`.
struct PushSent {
  PushToken tok;
  std::set<cloudmux::Name> names;
};

}  // namespace tavry::nodelinks

#endif  // TAVRY_NODELINKS_PUSH_TOKEN_H_
