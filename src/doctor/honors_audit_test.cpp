// The vault check's finding on devices whose build does not honour the vault's rejections.
#include "doctor/honors_audit.h"

#include <gtest/gtest.h>

#include "notedoc/manifest/cast_test_util.h"
#include "notedoc/manifest/rejections.h"
#include "notedoc/manifest/safeguards.h"
#include "vsync/ids/note_ids.h"

namespace tavry::doctor {
namespace {

using notedoc::testing::Cast;

TEST(HonorsAudit, NamesTheLiveDevicesThatDoNotHonourRejectionsOnceThereAreAny) {
  Cast cast;
  notedoc::Doc doc = cast.Manifest();
  // The phone is left at the honours level DeviceOf gives it, and the finding below shows that
  // this counts as below 1.
  notedoc::Device phone = cast.DeviceOf(cast.writer, cast.writer.box);
  phone.name = "Phone";
  ASSERT_TRUE(notedoc::PutDevice(doc, phone).ok());
  notedoc::Device unnamed = cast.DeviceOf(cast.reader, cast.reader.box);
  // Eight characters of this id reach the finding, as "abcd 1234"; the zeros fill it out to 32.
  unnamed.id = "abcd1234" + std::string(24, '0');
  ASSERT_TRUE(notedoc::PutDevice(doc, unnamed).ok());
  // These two declare level 1, the lowest that keeps a device out of the finding.
  for (const auto* p : {&cast.owner, &cast.reader}) {
    ASSERT_TRUE(notedoc::SetDeviceHonors(doc, p->device, 1).ok());
  }
  // Revoked, so not named although it does not honour them either.
  ASSERT_TRUE(
      notedoc::RevokeDeviceBy(doc, cast.admin.device, cast.owner.id, 5000, 0, cast.owner.priv())
          .ok());

  // The same document is audited before and after the rejection, with the devices unchanged, so
  // the rejection alone brings the finding about.
  Report none;
  AuditHonors(none, doc);
  EXPECT_TRUE(none.findings.empty()) << "no rejection recorded yet";

  ASSERT_TRUE(notedoc::RejectBy(doc, cast.note_a, std::string(64, 'a'), cast.admin.id, "why", 6000,
                                cast.admin.priv())
                  .ok());
  Report r;
  AuditHonors(r, doc);
  ASSERT_EQ(r.findings.size(), 1u);
  const Finding& f = r.findings[0];
  EXPECT_EQ(f.kind, kRejectionsNotHonored);
  EXPECT_EQ(f.note, vsync::NoteHex(vsync::kHomeManifestID));
  // "Phone" comes before "abcd 1234" because the sort compares bytes, and upper-case letters come
  // before lower-case ones.
  EXPECT_EQ(f.detail,
            "2 device(s) on a build that does not honor the vault's rejections (Phone, abcd "
            "1234): each may push a rejected record back. Update Tavry there, or revoke the "
            "device if it is gone.");
  EXPECT_FALSE(f.repairable);
  EXPECT_FALSE(f.keepable);
}

}  // namespace
}  // namespace tavry::doctor
