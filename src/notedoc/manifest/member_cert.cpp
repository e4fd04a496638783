/*
 * Builds the byte strings that membership signatures cover, verifies them, and follows a member's
 * certifiers up to the founder. ChainWalk::Walk climbs one `added_by` step at a time and asks
 * Certified about each step. Certified first weighs rank and removal time, then accepts either a
 * direct certificate or a link join that passes both the redemption check and InviteAllowed.
 * Outcomes are kept in `known_`, so Forget has to be called when the removals behind them change.
 */
#include "notedoc/manifest/member_cert.h"

#include <utility>
#include <vector>

#include "base/base64url.h"
#include "base/crypto.h"
#include "notedoc/manifest/binding.h"
#include "notedoc/manifest/header.h"
#include "vident/identity.h"

namespace tavry::notedoc {

// The order of the fields is part of what is signed, so changing it invalidates existing
// certificates. An empty person is signed as the member id, which makes it equal to naming that id
// outright.
ByteString MemberBinding(const std::string& scope_id, const Member& m) {
  return Binding("tavry/member-cert/v2")
      .Text(scope_id)
      .Text(m.id)
      .Bytes(m.sign_pub)
      .Bytes(m.box_pub)
      .Text(m.role)
      .Text(m.added_by)
      .Time(m.added_at)
      .Text(m.person.empty() ? m.id : m.person)
      .Done();
}

std::optional<ByteString> LinkGrantBinding(std::span<const uint8_t> scope,
                                           std::span<const uint8_t> link,
                                           std::span<const uint8_t> inviter, const Role& role,
                                           int64_t redeem_by, const std::string& person) {
  // The lengths are written in one and two bytes, so a longer role or person could not be
  // represented.
  if (role.size() > 0xff || person.size() > 0xffff) return std::nullopt;
  return Binding("tavry/link-grant/v2")
      .Raw(scope)
      .Raw(link)
      .Raw(inviter)
      .BigEndian(role.size(), 1)
      .Raw(role)
      .BigEndian(static_cast<uint64_t>(redeem_by), 8)
      .BigEndian(person.size(), 2)
      .Raw(person)
      .Done();
}

bool VerifyMemberCert(std::span<const uint8_t> signer, const std::string& scope_id,
                      std::span<const uint8_t> cert, const Member& m) {
  if (signer.size() != 32) return false;
  return base::Ed25519Verify(signer, MemberBinding(scope_id, m), cert);
}

bool LinkRedeemedBy(const std::string& scope_id, const Member& m, const Member& inviter) {
  // Cheap shape checks come before any signature work: an Ed25519 signature has 64 bytes and a
  // public key 32.
  if (m.self_cert.empty() || m.cert.size() != 64 || m.via_link.empty() ||
      inviter.sign_pub.size() != 32) {
    return false;
  }
  std::optional<std::vector<uint8_t>> scope = base::FromHex(scope_id);
  std::optional<std::vector<uint8_t>> by = base::FromHex(inviter.id);
  base::Result<std::vector<uint8_t>> link = base::FromBase64Url(m.via_link);
  // The three ids enter the grant without length prefixes, so each must be exactly 16 bytes for
  // the field boundaries to be fixed.
  if (!scope || scope->size() != 16 || !by || by->size() != 16 || !link.ok() ||
      link->size() != 16) {
    return false;
  }
  std::optional<ByteString> grant =
      LinkGrantBinding(*scope, *link, *by, m.role, m.redeem_by, m.person);
  // The grant covers role, deadline and person but neither the joining member's id nor keys. The
  // self certificate checked last ties the join to this member's keys and admission time.
  if (!grant || !base::Ed25519Verify(inviter.sign_pub, *grant, m.cert)) return false;
  if (m.redeem_by > 0 && m.added_at > m.redeem_by) return false;
  return VerifyMemberCert(m.sign_pub, scope_id, m.self_cert, m);
}

RedemptionCheck LinkRedeemed(const std::string& scope_id) {
  // The scope id is captured by copy, so the returned check does not depend on the caller's
  // string.
  return [scope_id](const Member& m, const Member& inviter) {
    return LinkRedeemedBy(scope_id, m, inviter);
  };
}

bool InviteAllowed(const std::map<std::string, Invite>& invites, const Member& m) {
  auto it = invites.find(m.via_link);
  if (it == invites.end()) return false;
  const Invite& inv = it->second;
  // For a link recorded at 100 and revoked at 300, admissions from 100 to 300 pass, while 99 and
  // 301 fail. The deadline is not looked at here; LinkRedeemedBy compares it from the signed
  // grant.
  if (m.added_at < inv.at) return false;
  return inv.revoked_at == 0 || inv.revoked_at >= m.added_at;
}

std::string UserIDHex(std::span<const uint8_t> sign_pub) {
  return vident::UserIDFor(sign_pub).Hex();
}

bool SignsAt(const RemovalLedger& removals, const Member& member, int64_t at) {
  auto it = removals.find(member.id);
  if (it == removals.end() || it->second > at) return true;
  // With a removal at 500 and a re-admission at 600, a statement at 499 counts, one at 550 does
  // not, and one at 700 does.
  return member.added_at > it->second && member.added_at <= at;
}

ChainWalk::ChainWalk(const MemberMap& members, std::string scope_id, ByteString founder,
                     std::string founder_id, RedemptionCheck redeemed,
                     std::map<std::string, Invite> invites, const RemovalLedger& removals)
    : members_(members),
      scope_id_(std::move(scope_id)),
      founder_(std::move(founder)),
      founder_id_(std::move(founder_id)),
      redeemed_(std::move(redeemed)),
      invites_(std::move(invites)),
      removals_(removals) {}

bool ChainWalk::Verify(const std::string& id) {
  if (founder_.size() != 32) return false;
  return Walk(id);
}

bool ChainWalk::Certified(const Member& m, const Member& certifier) {
  if (!AdmitsOthers(certifier.role) || Rank(certifier.role) < Rank(m.role)) return false;
  // The certifier is judged at the member's admission time, so a later removal of the certifier
  // leaves earlier admissions standing.
  if (!SignsAt(removals_, certifier, m.added_at)) return false;
  if (VerifyMemberCert(certifier.sign_pub, scope_id_, m.cert, m)) return true;
  return redeemed_ && redeemed_(m, certifier) && InviteAllowed(invites_, m);
}

// Each id on the path shares the outcome of the walk from it, so every one is remembered.
bool ChainWalk::Walk(const std::string& start) {
  std::vector<std::string> path;
  std::map<std::string, bool> visited;
  std::string id = start;
  bool ok = false;
  while (true) {
    if (auto k = known_.find(id); k != known_.end()) {
      ok = k->second;
      break;
    }
    // Coming back to an id means the certifiers form a loop that misses the founder. If A was
    // added by B and B by A, the third step stops here and both are remembered as false.
    if (visited.contains(id)) break;
    visited[id] = true;
    path.push_back(id);
    auto it = members_.find(id);
    if (it == members_.end() || it->second.sign_pub.size() != 32) break;
    const Member& m = it->second;
    if (id == founder_id_) {
      // The founder ends the chain: the listed key must equal the expected one and have signed the
      // founder's own entry.
      ok = m.sign_pub == founder_ && VerifyMemberCert(founder_, scope_id_, m.cert, m);
      break;
    }
    auto c = members_.find(m.added_by);
    if (c == members_.end() || c->second.sign_pub.size() != 32) break;
    if (!Certified(m, c->second)) break;
    id = m.added_by;
  }
  // When a step fails, the certifier is not yet on the path, so nothing is recorded about it and
  // it can still be verified by itself.
  for (const std::string& p : path) known_[p] = ok;
  return ok;
}

}  // namespace tavry::notedoc
