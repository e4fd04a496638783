// An identity that signs membership records: its member id and Ed25519 key pair.
#ifndef TAVRY_MEMBERSHIP_ADMITTER_H_
#define TAVRY_MEMBERSHIP_ADMITTER_H_

#include <string>

#include "base/crypto.h"

namespace tavry::membership {

struct Admitter {
  std::string id;  // member id, 32 lower-case hex digits
  base::Ed25519Pair keys;
};

}  // namespace tavry::membership

#endif  // TAVRY_MEMBERSHIP_ADMITTER_H_
