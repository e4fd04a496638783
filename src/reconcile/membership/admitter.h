// An identity that signs membership records: its member id and Ed25519 key pair.
#ifndef TAVRY_RECONCILE_MEMBERSHIP_ADMITTER_H_
#define TAVRY_RECONCILE_MEMBERSHIP_ADMITTER_H_

#include <string>

#include "base/crypto.h"

namespace tavry::reconcile::membership {

struct Admitter {
  std::string id;  // member id, 32 lower-case hex digits
  base::Ed25519Pair keys;
};

}  // namespace tavry::reconcile::membership

#endif  // TAVRY_RECONCILE_MEMBERSHIP_ADMITTER_H_
