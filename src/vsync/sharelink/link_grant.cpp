/*
 * Converts link ids to and from text, and builds, signs and checks the grant a link carries.
 * SignLinkGrant and VerifyLinkGrant both rebuild the signed bytes with LinkGrantMessage, so a
 * change to its field order or widths makes existing signatures fail. The sig field stays outside
 * the message.
 */
#include "vsync/sharelink/link_grant.h"

#include <algorithm>

#include "base/base64url.h"
#include "base/crypto.h"
#include "base/role_rank.h"

namespace tavry::vsync {

namespace {

constexpr std::string_view kGrantLabel = "tavry/link-grant/v2";

}  // namespace

std::string LinkID::String() const { return base::Base64UrlEncode(bytes); }

std::optional<LinkID> ParseLinkID(std::string_view text) {
  auto bytes = base::FromBase64Url(text);
  // The size must match before the copy below, which would run past the 16-byte array for longer
  // input.
  if (!bytes.ok() || bytes->size() != 16) return std::nullopt;
  LinkID id;
  std::copy(bytes->begin(), bytes->end(), id.bytes.begin());
  return id;
}

bool IsLadderRole(std::string_view role) { return base::RoleRank(role) > 0; }

bool MayWriteVia(std::string_view role) { return role == "writer"; }

std::optional<std::vector<uint8_t>> LinkGrantMessage(const ScopeID& scope, const LinkGrant& grant) {
  // The casts below would wrap: a 256-byte role would be written with length 0.
  if (grant.role.size() > 0xFF || grant.person.size() > 0xFFFF) return std::nullopt;
  uint8_t role_len = uint8_t(grant.role.size());
  // The lengths keep role and person apart, and a negative redeem_by is written as its two's
  // complement bits.
  return base::Concat({base::Bytes(kGrantLabel),
                       scope,
                       grant.link.bytes,
                       grant.admitter,
                       {&role_len, 1},
                       base::Bytes(grant.role),
                       base::BigEndian64(uint64_t(grant.redeem_by)),
                       base::BigEndian16(uint16_t(grant.person.size())),
                       base::Bytes(grant.person)});
}

base::Result<LinkGrant> SignLinkGrant(std::span<const uint8_t, 64> priv, const ScopeID& scope,
                                      const LinkGrant& grant) {
  auto message = LinkGrantMessage(scope, grant);
  if (!message || !IsLadderRole(grant.role)) return ErrNotUsableLink;
  LinkGrant out = grant;
  auto sig = base::Ed25519Sign(priv, *message);
  out.sig.assign(sig.begin(), sig.end());
  return out;
}

base::Result<void> VerifyLinkGrant(base::ByteSpan admitter_pub, int64_t now_ms,
                                   const ScopeID& scope, const LinkGrant& grant) {
  if (admitter_pub.size() != 32 || grant.sig.size() != 64 || !IsLadderRole(grant.role)) {
    return ErrNotUsableLink;
  }
  auto message = LinkGrantMessage(scope, grant);
  if (!message || !base::Ed25519Verify(admitter_pub, *message, grant.sig)) return ErrNotUsableLink;
  // Expiry is judged after the signature, so the deadline compared is one the admitter signed;
  // redeem_by equal to now_ms still passes.
  if (grant.redeem_by > 0 && grant.redeem_by < now_ms) return ErrLinkExpired;
  return base::Ok();
}

}  // namespace tavry::vsync
