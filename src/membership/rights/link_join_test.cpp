// A member who joined through a link holds rights when the grant its admitter signed and its own
// certificate verify and the document records the invitation, open when the member came in; the
// same record fails on any one of those.
#include <gtest/gtest.h>

#include <functional>

#include "base/base64url.h"
#include "base/crypto.h"
#include "membership/rights/member_chain.h"
#include "membership/rights/rights_lab_test_util.h"
#include "notedoc/manifest/member_cert.h"

namespace tavry::membership::rights {
namespace {

constexpr char kLink[] = "AAECAwQFBgcICQoLDA0ODw";  // 16 bytes, base64url

Bytes SignedBy(const LabPerson& p, const Bytes& message) {
  const std::array<uint8_t, 64> sig = base::Ed25519Sign(p.keys.priv.span(), message);
  return Bytes(sig.begin(), sig.end());
}

// `joiner` as the admin's link admitted them at 2000, the link open until 3000.
Member Redeemed(const RightsLab& lab, const LabPerson& joiner, const std::string& role) {
  Member m;
  m.id = joiner.id;
  m.sign_pub = Bytes(joiner.keys.pub.begin(), joiner.keys.pub.end());
  m.box_pub = Bytes(32, 5);
  m.role = role;
  m.added_by = lab.admin.id;
  m.added_at = 2000;
  m.via_link = kLink;
  m.redeem_by = 3000;
  const auto scope = base::FromHex(lab.doc.scope_hex);
  const auto by = base::FromHex(lab.admin.id);
  const auto link = base::FromBase64Url(kLink);
  m.cert = SignedBy(lab.admin,
                    *notedoc::LinkGrantBinding(*scope, *link, *by, m.role, m.redeem_by, m.person));
  m.self_cert = SignedBy(joiner, notedoc::MemberBinding(lab.doc.scope_hex, ManifestMember(m)));
  return m;
}

TEST(LinkJoin, AJoinStandsOnlyOnItsGrantItsOwnCertificateAndAnOpenInvitation) {
  const struct {
    const char* name;
    std::function<void(RightsLab&, Member&)> spoil;
    bool certified;
  } rows[] = {
      {"as admitted", [](RightsLab&, Member&) {}, true},
      {"no invitation recorded", [](RightsLab& l, Member&) { l.doc.invites.clear(); }, false},
      {"the invitation revoked before the join",
       [](RightsLab& l, Member&) { l.doc.invites[kLink].revoked_at = 1500; }, false},
      {"admitted after the redeem-by time", [](RightsLab&, Member& m) { m.added_at = 3500; },
       false},
      {"a role above the grant's", [](RightsLab&, Member& m) { m.role = "admin"; }, false},
      {"a grant the admitter did not sign", [](RightsLab&, Member& m) { m.cert[0] ^= 1; }, false},
      {"without its own certificate", [](RightsLab&, Member& m) { m.self_cert.clear(); }, false},
      {"granted by a reader", [](RightsLab& l, Member& m) { m.added_by = l.reader.id; }, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    RightsLab lab;
    const LabPerson joiner = NewLabPerson();
    Member m = Redeemed(lab, joiner, "writer");
    lab.doc.invites[kLink] = notedoc::Invite{
        .link = kLink, .role = "writer", .by = lab.admin.id, .at = 1800, .redeem_by = 3000};
    row.spoil(lab, m);
    lab.ForceMember(m);
    EXPECT_EQ(CertifiedMembers(lab.doc, {}).count(joiner.id) == 1, row.certified);
  }
}

}  // namespace
}  // namespace tavry::membership::rights
