// The member key: the Ed25519 pair one person uses towards one organisation on every device,
// derived from the identity root and the organisation's list id, never stored. The organisation
// manager signs its list requests with it; grants and the member inbox are addressed by it.
//
//   base::Ed25519Pair key = MemberKeyOf(*RootSecret(dir), membership);
//
// Thread safety: a pure function.
#ifndef TAVRY_ORGS_MEMBER_KEY_H_
#define TAVRY_ORGS_MEMBER_KEY_H_

#include "base/crypto.h"
#include "base/secret.h"
#include "vsync/realm/membership.h"

namespace tavry::orgs {

// Seeded by HMAC-SHA256 keyed with `root` over "tavry/seat/v1", a zero byte and the list id;
// nothing else of the membership enters.
base::Ed25519Pair MemberKeyOf(const base::Key32& root, const vsync::Membership& membership);

}  // namespace tavry::orgs

#endif  // TAVRY_ORGS_MEMBER_KEY_H_
