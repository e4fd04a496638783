// Member certificates and the walk that proves a member's certificate chain back to the scope's
// founder.
//
//   ChainWalk walk(RawMembers(doc), scope_id, founder, founder_id, &redeemed, Invites(doc),
//                  removals);
//   bool ok = walk.Verify(member_id);
//
// A member is certified by a member of rank 4 or more ranked at least as high, or joined through
// an invitation link recorded in the manifest. A certificate counts only when it was issued
// before its certifier's own verified removal (unless the certifier was re-admitted before it).
//
// Thread safety: ChainWalk caches results and is used by one caller at a time.
#ifndef TAVRY_NOTEDOC_MANIFEST_MEMBER_CERT_H_
#define TAVRY_NOTEDOC_MANIFEST_MEMBER_CERT_H_

#include <functional>
#include <map>
#include <string>

#include "notedoc/manifest/invites.h"
#include "notedoc/manifest/members.h"

namespace tavry::notedoc {

// "tavry/member-cert/v2", scope id, id, sign key, box key, role, certifier, admission time and
// person (the id when empty): 258 bytes for the role "writer" with 32-character ids.
ByteString MemberBinding(const std::string& scope_id, const Member& m);
// "tavry/link-grant/v2", scope, link and inviter ids of 16 bytes each, a 1-byte role length and
// the role, the 64-bit deadline, a 16-bit person length and the person: 116 bytes for "writer"
// and a 32-character person. A role over 255 bytes or person over 65,535 bytes gives nothing.
std::optional<ByteString> LinkGrantBinding(std::span<const uint8_t> scope,
                                           std::span<const uint8_t> link,
                                           std::span<const uint8_t> inviter, const Role& role,
                                           int64_t redeem_by, const std::string& person);

// False unless `signer` is 32 bytes and `cert` verifies over the member binding.
bool VerifyMemberCert(std::span<const uint8_t> signer, const std::string& scope_id,
                      std::span<const uint8_t> cert, const Member& m);

// Whether member `m` joined through a link `inviter` granted: the grant and the member's own
// binding verify, and the admission is not past the grant's deadline.
using RedemptionCheck = std::function<bool(const Member& m, const Member& inviter)>;
bool LinkRedeemedBy(const std::string& scope_id, const Member& m, const Member& inviter);
RedemptionCheck LinkRedeemed(const std::string& scope_id);

// Fails closed: the member's invitation must be recorded, made no later than the member's
// admission, and not revoked before it.
bool InviteAllowed(const std::map<std::string, Invite>& invites, const Member& m);

// The lowercase hex user id of a signing key.
std::string UserIDHex(std::span<const uint8_t> sign_pub);

// Verified removal times by user id: when each removal that counts took effect.
using RemovalLedger = std::map<std::string, int64_t>;
// Whether a statement `member` signed at `at` counts: false once a verified removal took
// effect at or before `at`, unless the member was re-admitted after it and by `at`.
bool SignsAt(const RemovalLedger& removals, const Member& member, int64_t at);

class ChainWalk {
 public:
  // `redeemed` may be null: link joins then never pass. `members` and `removals` must outlive
  // the walk.
  ChainWalk(const MemberMap& members, std::string scope_id, ByteString founder,
            std::string founder_id, RedemptionCheck redeemed, std::map<std::string, Invite> invites,
            const RemovalLedger& removals);
  // The chain from `id` reaches the founder, each link certified by a member who could.
  bool Verify(const std::string& id);
  // Drops what was learnt, for a walk whose removals grew.
  void Forget() { known_.clear(); }

 private:
  bool Walk(const std::string& id);
  bool Certified(const Member& m, const Member& certifier);

  const MemberMap& members_;
  std::string scope_id_;
  ByteString founder_;
  std::string founder_id_;
  RedemptionCheck redeemed_;
  std::map<std::string, Invite> invites_;
  const RemovalLedger& removals_;
  std::map<std::string, bool> known_;
};

// The walk over RawMembers with the verified removals of Members.
bool VerifyMemberChain(const Reader& r, const std::string& scope_id, const ByteString& founder,
                       const std::string& founder_id, const RedemptionCheck& redeemed,
                       const std::string& id);

}  // namespace tavry::notedoc

#endif  // TAVRY_NOTEDOC_MANIFEST_MEMBER_CERT_H_
