// An invitation to join an organisation (RealmInvite) and its link, optionally sealed under a
// password. The link is "https://" host "/x/realm#" code, or "tavry://realm#" code without a
// host; the code is URL-safe Base64 without padding of either the invitation's JSON or
//
//   1  salt(16)  nonce(24)  XChaCha20-Poly1305 of the JSON, associated data "tavry/realm-invite/v1"
//
// under Argon2id of the password and salt (2 passes, 32 MiB, 1 lane, 32 bytes).
//
//   TAVRY_ASSIGN_OR_RETURN(std::string link, invite.Link("example.org", password));
//   TAVRY_ASSIGN_OR_RETURN(RealmInvite back, OpenRealmInvite(link, password));
//
// Thread safety: plain values and pure functions; the random source and stretching are injected.
#ifndef TAVRY_VSYNC_REALM_REALM_INVITE_H_
#define TAVRY_VSYNC_REALM_REALM_INVITE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "vsync/ids/ids.h"
#include "vsync/realm/node_ref.h"
#include "vsync/sharelink/link_grant.h"
#include "vsync/sharelink/link_seal.h"

namespace tavry::vsync {

inline const base::Error ErrNotRealmInvite =
    base::Error::New("vsync: not an invitation to a realm");
inline const base::Error ErrInviteNeedsPassword =
    base::Error::New("vsync: this invitation needs its password");
// A sealed code that does not open under the password: the share links' error value.
inline const base::Error& ErrWrongInvitePassword = ErrWrongLinkPassword;
inline const base::Error ErrNotInviteHost =
    base::Error::New("vsync: not a host for an invitation link");

// Longer link or code text is refused before decoding or any key derivation.
inline constexpr size_t kMaxRealmInviteText = 65536;

struct RealmInvite {
  std::string hub;                 // "hub": the account hub's address; required
  std::string secret;              // "secret": SHA-256 of it is the membership's invite key
  std::string id;                  // "id": the invitation id at the hub
  PubKey list{};                   // "list": the organisation's list id; required non-zero
  PubKey tag_key{};                // "tagKey": the organisation's list-tag public key
  std::string org;                 // "org": the organisation's id at the hub; required
  int64_t box_until = 0;           // "boxUntil", skipped when 0: end of the invitation inbox
  NodeRef home;                    // "home": the organisation's home relay node
  std::vector<uint8_t> realm_pub;  // "realm", skipped when empty: the organisation key
  std::string role;                // "role": the role offered
  std::string owner;               // "owner", skipped when empty: the inviting owner's name

  // The link; with an empty password the code is the plain JSON. ErrNotInviteHost for a host
  // that is not a bare name or address with an optional port (any of "/", "#", "?", "@", white
  // space or a control character would move the code out of the fragment); otherwise only the
  // JSON writer's, the random source's or the stretching's error.
  base::Result<std::string> Link(std::string_view host, std::string_view password,
                                 const LinkCrypto& crypto = SystemLinkCrypto()) const;

  friend bool operator==(const RealmInvite&, const RealmInvite&) = default;
};

// The invitation of a whole link or a bare code (what follows the last "#", white space
// trimmed). ErrInviteNeedsPassword for a sealed code without a password; ErrWrongInvitePassword
// when it does not open under the password; ErrNotRealmInvite for everything else that is not a
// complete invitation (text over kMaxRealmInviteText, bad Base64, a sealed code under 41 bytes,
// bad JSON, an empty hub, secret or org, an all-zero list). A plain code ignores the password.
base::Result<RealmInvite> OpenRealmInvite(std::string_view text, std::string_view password,
                                          const LinkCrypto& crypto = SystemLinkCrypto());

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_REALM_REALM_INVITE_H_
