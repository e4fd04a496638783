// A share link's id and the signed grant it carries: who made the link, which role it gives, by
// when it must be redeemed and whom it is meant for.
//
//   LinkGrant g{.admitter = user_id, .role = "writer", .redeem_by = now + 3 * kDayMs,
//               .link = NewLinkID(), .person = ""};
//   TAVRY_ASSIGN_OR_RETURN(g, SignLinkGrant(user_sign_priv, scope, g));
//   TAVRY_RETURN_IF_ERROR(VerifyLinkGrant(user_sign_pub, added_at_ms, scope, g));
//
// The grant message, integers big-endian (116 bytes for "writer" and a 32-byte person):
//
//   "tavry/link-grant/v2"(19)  scope(16)  link(16)  admitter(16)  role length(1)  role
//   redeem-by(8, signed)  person length(2)  person
//
// The same message binds an invitation in a scope manifest. Thread safety: pure functions.
#ifndef TAVRY_VSYNC_SHARELINK_LINK_GRANT_H_
#define TAVRY_VSYNC_SHARELINK_LINK_GRANT_H_

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "vsync/ids/ids.h"

namespace tavry::vsync {

// The three failures of share links, compared by identity.
inline const base::Error ErrNotUsableLink = base::Error::New("vsync: not a usable share link");
inline const base::Error ErrWrongLinkPassword =
    base::Error::New("vsync: wrong password for this link");
inline const base::Error ErrLinkExpired = base::Error::New("vsync: this link has expired");

// 16 random bytes naming one link.
struct LinkID {
  std::array<uint8_t, 16> bytes{};

  // URL-safe Base64 without padding: 22 characters.
  std::string String() const;

  friend bool operator==(const LinkID&, const LinkID&) = default;
};

// The id of `text` when it is URL-safe Base64 without padding of exactly 16 bytes.
std::optional<LinkID> ParseLinkID(std::string_view text);

// One of the six words of the role ladder, from "reader" to "owner".
using LinkRole = std::string;
bool IsLadderRole(std::string_view role);
// True exactly for "writer": a member who came by such a link may write through it.
bool MayWriteVia(std::string_view role);

struct LinkGrant {
  std::array<uint8_t, 16> admitter{};  // user id of the member who made the link
  LinkRole role;
  int64_t redeem_by = 0;  // Unix milliseconds; 0 or less: no limit
  LinkID link;
  std::string person;        // the roster person the link is meant for; empty: anybody
  std::vector<uint8_t> sig;  // Ed25519 of the admitter over the grant message, 64 bytes

  friend bool operator==(const LinkGrant&, const LinkGrant&) = default;
};

// The grant message above; nothing for a role over 255 bytes or a person over 65,535 bytes,
// which the message cannot hold.
std::optional<std::vector<uint8_t>> LinkGrantMessage(const ScopeID& scope, const LinkGrant& grant);

// `grant` with `sig` set by the 64-byte Ed25519 private key; ErrNotUsableLink for a role that is
// not a ladder word or a person the message cannot hold.
base::Result<LinkGrant> SignLinkGrant(std::span<const uint8_t, 64> priv, const ScopeID& scope,
                                      const LinkGrant& grant);

// ErrNotUsableLink for a key other than 32 bytes, a signature other than 64 bytes, a role that is
// not a ladder word or a signature that does not verify; with a good signature, ErrLinkExpired
// when `redeem_by` is set and earlier than `now_ms`.
base::Result<void> VerifyLinkGrant(base::ByteSpan admitter_pub, int64_t now_ms,
                                   const ScopeID& scope, const LinkGrant& grant);

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_SHARELINK_LINK_GRANT_H_
