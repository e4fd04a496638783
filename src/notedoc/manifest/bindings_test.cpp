// Golden bytes of every signed binding, spelled out field by field.
#include <gtest/gtest.h>

#include <string>

#include "notedoc/manifest/devices.h"
#include "notedoc/manifest/folder_rules.h"
#include "notedoc/manifest/groups.h"
#include "notedoc/manifest/member_cert.h"
#include "notedoc/manifest/rejections.h"
#include "notedoc/manifest/safeguards.h"

namespace tavry::notedoc {
namespace {

// Four ids of 32 characters, signed below as text and not as the 16 bytes they spell, so the
// length is 32. No two are alike, so a binding that swapped two of them would not match.
const std::string kScope = "00112233445566778899aabbccddeeff";
const std::string kUser = "0123456789abcdef0123456789abcdef";
const std::string kBy = "fedcba9876543210fedcba9876543210";
const std::string kDevice = "d0d1d2d3d4d5d6d7d8d9dadbdcdddedf";

// A text as the bytes of a binding.
ByteString T(const std::string& s) { return ByteString(s.begin(), s.end()); }
// Adds nothing between the parts, so the lengths in an expected value are written out by hand and
// not taken from the code under test.
ByteString Cat(std::initializer_list<ByteString> parts) {
  ByteString out;
  for (const ByteString& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
const ByteString kLen32 = {0, 0, 0, 32};
const ByteString kKeyA(32, 0xaa), kKeyB(32, 0xbb), kFounder(32, 0xf0);
// 1,700,000,000,123 = 0x0000018BCFE5687B, after the length 8.
const ByteString kTime = {0, 0, 0, 8, 0x00, 0x00, 0x01, 0x8b, 0xcf, 0xe5, 0x68, 0x7b};
// kTime spells this value out, so the two must change together.
constexpr int64_t kAt = 1'700'000'000'123;

// With no person set the last field repeats the member's id, so the id is signed twice.
TEST(BindingsTest, MemberCertificate) {
  Member m;
  m.id = kUser;
  m.sign_pub = kKeyA;
  m.box_pub = kKeyB;
  m.role = "writer";
  m.added_by = kBy;
  m.added_at = kAt;
  ByteString want = Cat({T("tavry/member-cert/v2"),
                         kLen32,
                         T(kScope),
                         kLen32,
                         T(kUser),
                         kLen32,
                         kKeyA,
                         kLen32,
                         kKeyB,
                         {0, 0, 0, 6},
                         T("writer"),
                         kLen32,
                         T(kBy),
                         kTime,
                         kLen32,
                         T(kUser)});
  // A 20-byte label, six fields of 4 + 32, 4 + 6 for the role and 12 for the time: 20 + 216 + 10 +
  // 12.
  EXPECT_EQ(want.size(), 258u);
  EXPECT_EQ(MemberBinding(kScope, m), want);
  m.person = kBy;  // the person, when there is one, in place of the id
  // Drops the 32 bytes of the id but leaves the length before them, which still holds because kBy
  // is 32 characters too.
  want.resize(want.size() - 32);
  want = Cat({want, T(kBy)});
  EXPECT_EQ(MemberBinding(kScope, m), want);
}

// Raw 16-byte ids without lengths, one length byte for the role, a bare 8-byte time and a two-byte
// length for the last text: 19 + 48 + 7 + 8 + 34 = 116.
TEST(BindingsTest, LinkGrant) {
  ByteString scope(16, 1), link(16, 2), inviter(16, 3);
  ByteString want = Cat({T("tavry/link-grant/v2"),
                         scope,
                         link,
                         inviter,
                         {6},
                         T("writer"),
                         {0x00, 0x00, 0x01, 0x8b, 0xcf, 0xe5, 0x68, 0x7b},
                         {0, 32},
                         T(kUser)});
  EXPECT_EQ(want.size(), 116u);
  EXPECT_EQ(LinkGrantBinding(scope, link, inviter, "writer", kAt, kUser), want);
  // A role of 256 characters does not fit the single length byte, which ends at 255; cut to a byte
  // the length would read 0, so no binding is given at all.
  EXPECT_FALSE(LinkGrantBinding(scope, link, inviter, std::string(256, 'r'), 0, ""));
}

TEST(BindingsTest, DeviceBox) {
  ByteString want =
      Cat({T("tavry/scope-device-box/v1"), kLen32, T(kScope), kLen32, T(kDevice), kLen32, kKeyB});
  EXPECT_EQ(want.size(), 133u);
  EXPECT_EQ(DeviceBoxBinding(kScope, kDevice, kKeyB), want);
}

// Both statements have one layout, and only the label keeps a signature for a removal from passing
// as one for a revocation. The sizes differ by the labels alone, 23 and 26 bytes: 143 and 146.
TEST(BindingsTest, RemovalAndRevocation) {
  ByteString removal = Cat(
      {T("tavry/member-removal/v1"), kLen32, kFounder, kLen32, T(kUser), kLen32, T(kBy), kTime});
  EXPECT_EQ(removal.size(), 143u);
  EXPECT_EQ(RemovalBinding(kFounder, kUser, kBy, kAt), removal);
  ByteString revocation = Cat({T("tavry/device-revocation/v1"), kLen32, kFounder, kLen32,
                               T(kDevice), kLen32, T(kBy), kTime});
  EXPECT_EQ(revocation.size(), 146u);
  EXPECT_EQ(RevocationBinding(kFounder, kDevice, kBy, kAt), revocation);
  // A negative time in two's complement.
  ByteString minus_one = RevocationBinding(kFounder, kDevice, kBy, -1);
  EXPECT_EQ(ByteString(minus_one.end() - 8, minus_one.end()), ByteString(8, 0xff));
}

TEST(BindingsTest, CutoffInOrderOfNoteIds) {
  // Written in the order kUser, kBy, kDevice, but expected by ascending id: 01, d0, fe. A note
  // with an empty value keeps its place with a length of 0, so leaving it out would give other
  // bytes.
  Cutoff cutoff = {{kUser, "h2"}, {kBy, "h1,h3"}, {kDevice, ""}};
  ByteString want = Cat({T("tavry/member-cutoff/v1"),
                         kLen32,
                         kFounder,
                         kLen32,
                         T(kUser),
                         kLen32,
                         T(kBy),
                         kLen32,
                         T(kUser),
                         {0, 0, 0, 2},
                         T("h2"),
                         kLen32,
                         T(kDevice),
                         {0, 0, 0, 0},
                         kLen32,
                         T(kBy),
                         {0, 0, 0, 5},
                         T("h1,h3")});
  EXPECT_EQ(CutoffBinding(kFounder, kUser, kBy, cutoff), want);
}

TEST(BindingsTest, RejectionAndGroups) {
  // The hash goes in as 64 characters of text, hence the length 64 and not 32.
  const std::string hash(64, 'e');
  ByteString rejection = Cat({T("tavry/record-rejection/v1"),
                              kLen32,
                              kFounder,
                              kLen32,
                              T(kUser),
                              {0, 0, 0, 64},
                              T(hash),
                              kLen32,
                              T(kBy),
                              {0, 0, 0, 3},
                              T("bad"),
                              kTime});
  EXPECT_EQ(rejection.size(), 220u);
  EXPECT_EQ(RejectionBinding(kFounder, kUser, hash, kBy, "bad", kAt), rejection);
  ByteString group = Cat({T("tavry/group/v1"),
                          kLen32,
                          T(kScope),
                          kLen32,
                          T(kDevice),
                          {0, 0, 0, 7},
                          T("Editors"),
                          kLen32,
                          T(kBy),
                          kTime});
  EXPECT_EQ(group.size(), 145u);
  EXPECT_EQ(GroupBinding(kScope, kDevice, "Editors", kBy, kAt), group);
  ByteString member = Cat({T("tavry/group-member/v1"), kLen32, T(kScope), kLen32, T(kDevice),
                           kLen32, T(kUser), kLen32, T(kBy), kTime});
  EXPECT_EQ(member.size(), 177u);
  EXPECT_EQ(GroupMemberBinding(kScope, kDevice, kUser, kBy, kAt), member);
}

TEST(BindingsTest, FolderRuleUnderEachLabel) {
  FolderRule rule{.folder = kDevice,
                  .member = kUser,
                  .allow = true,
                  .role = "writer",
                  .set_by = kBy,
                  .at = kAt,
                  .removed_at = 99};  // the retirement is not signed
  // Only the label may differ between the passes, which is why the size is checked as the label's
  // length plus 171: four fields of 36, 5 for allow, 10 for the role and 12 for the time.
  for (std::string_view label : {kFolderRuleLabel, kFolderGroupRuleLabel, kAgentCeilingLabel}) {
    SCOPED_TRACE(label);
    ByteString want = Cat({T(std::string(label)),
                           kLen32,
                           T(kScope),
                           kLen32,
                           T(kDevice),
                           kLen32,
                           T(kUser),
                           {0, 0, 0, 1, 1},
                           {0, 0, 0, 6},
                           T("writer"),
                           kLen32,
                           T(kBy),
                           kTime});
    EXPECT_EQ(want.size(), label.size() + 171);
    EXPECT_EQ(FolderRuleBindingUnder(label, kScope, rule), want);
  }
  rule.allow = false;
  rule.role = "";
  ByteString keep_out = FolderRuleBindingUnder(kFolderRuleLabel, kScope, rule);
  // Skips a 20-byte label and three fields of 36, 128 in all, so the offset depends on this
  // label's length. A false allow is still a one-byte field, 0, 0, 0, 1, 0, and the empty role is
  // four zero bytes.
  EXPECT_EQ(ByteString(keep_out.begin() + 128, keep_out.begin() + 137),
            ByteString({0, 0, 0, 1, 0, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace tavry::notedoc
