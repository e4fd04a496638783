/*
 * Checks the wording of membership findings, and that they are not repairable, on a document that
 * records a removal and a revocation of which neither verifies. WithStatements builds that
 * document, and a table varies who signed the removal, whether a signature is there and which
 * member this device belongs to. The revocation is written the same way for each row, so only the
 * start of its finding is compared.
 */
#include "doctor/audits.h"

#include <gtest/gtest.h>

#include <array>

#include "crdt/doc.h"
#include "notedoc/containers.h"
#include "notedoc/manifest/devices.h"
#include "notedoc/manifest/members.h"
#include "notedoc/manifest/values.h"

namespace tavry::doctor {
namespace {

using notedoc::ByteString;

// Findings show just the first eight characters of an id, in two groups: this one reads 0123 4567,
// kOther fedc ba98 and kDevice aaaa bbbb. The ids have to differ within those eight for the
// expected texts to tell them apart.
const std::string kMember = "0123456789abcdef0123456789abcdef";
const std::string kOther = "fedcba9876543210fedcba9876543210";
const std::string kDevice = "aaaabbbbccccdddd";

// A membership document whose one member and one device carry statements as a device that skips
// the writers' checks might record them; with no founder, none of them verifies.
crdt::Doc WithStatements(const std::string& removed_by, const ByteString& removal_sig,
                         const std::string& revoked_by, const ByteString& revocation_sig) {
  crdt::Doc doc = crdt::Doc::New();
  notedoc::Member m;
  m.id = kMember;
  m.role = "writer";
  m.added_at = 1000;
  // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that returns
  // a value.
  EXPECT_TRUE(notedoc::PutMember(doc, m).ok());
  notedoc::Device d;
  d.id = kDevice;
  d.user = kMember;
  d.added_at = 100;
  EXPECT_TRUE(notedoc::PutDevice(doc, d).ok());
  // Writes the fields straight into the entry, past PutMember and PutDevice. The keys are, in
  // order, the container, the time, the signer and the signature.
  auto statement = [&](const std::array<const char*, 4>& keys, const std::string& id,
                       const std::string& by, const ByteString& sig) {
    notedoc::ObjId e = notedoc::WriteTarget(doc, keys[0], id).value();
    doc.Put(e, keys[1], crdt::NewInt(5000));
    doc.Put(e, keys[2], crdt::NewStr(by));
    // With no signature the field is left out altogether, while an empty signer is still written
    // as an empty string.
    if (!sig.empty()) doc.Put(e, keys[3], crdt::NewBytes(sig));
  };
  statement({"members", "removedAt", "removedBy", "removalSig"}, kMember, removed_by, removal_sig);
  statement({"devices", "revokedAt", "revokedBy", "revocationSig"}, kDevice, revoked_by,
            revocation_sig);
  notedoc::CommitMembership(doc);
  return doc;
}

// The rows reach each ending Standing can give: neither signer nor signature, a signature without
// a signer, a signer who is not known to be this device's member, and a signer who is.
TEST(MembershipFindings, NoneIsRepairableAndEachSaysWhoCanMakeItStand) {
  // Filler bytes: the rows need a signature that is present, not one that verifies.
  const ByteString sig(64, 0x5a);
  struct Row {
    const char* name;
    std::string removed_by;
    ByteString removal_sig;
    std::string member;  // this device's member id in the scope
    std::string removal_detail;
  } rows[] = {
      {"no signature",
       "",
       {},
       "",
       "0123 4567 is recorded as removed from this vault and carries no signature at all — written "
       "by a version of Tavry from before these statements were signed: every device reads them "
       "as still a member. Only its signer can make it stand, by making it again."},
      {"a signature and no signer", "", sig, "",
       "0123 4567 is recorded as removed from this vault and is signed by nobody, and the "
       "signature does not verify: every device reads them as still a member. It carries a "
       "signature and names no signer, which is not a shape this build writes; look at it before "
       "acting on it."},
      {"another member's, offline", kOther, sig, "",
       "0123 4567 is recorded as removed from this vault and is signed by fedc ba98, and the "
       "signature does not verify: every device reads them as still a member. Only fedc ba98 can "
       "make it stand, from one of their own devices."},
      {"this device's member's, in the application", kOther, sig, kOther,
       "0123 4567 is recorded as removed from this vault and is signed by fedc ba98, and the "
       "signature does not verify: every device reads them as still a member. Only its signer can "
       "make it stand, by making it again."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const crdt::Doc doc = WithStatements(row.removed_by, row.removal_sig, kOther, sig);
    const std::vector<Finding> found = MembershipFindings(doc, "this vault", "f0", row.member);
    // Fatal, since the lines below index both findings.
    ASSERT_EQ(found.size(), 2u);
    // Devices are visited before members, but the result is sorted by detail and "0123" comes
    // before "device", so the removal is first.
    EXPECT_EQ(found[0], (Finding{"unverified-membership", "", "f0", row.removal_detail, false}));
    // rfind from position 0 can only match at the start, which makes this a prefix test. The rest
    // depends on the row: it names fedc ba98 unless the member is kOther.
    EXPECT_EQ(found[1].detail.rfind("device aaaa bbbb of 0123 4567 is recorded as revoked in this "
                                    "vault and is signed by fedc ba98",
                                    0),
              0u)
        << found[1].detail;
    EXPECT_FALSE(found[1].repairable);
  }
}

}  // namespace
}  // namespace tavry::doctor
