/*
 * Checks the attachment policy from setting to reopening, and the choice of what opening a note
 * fetches. The fixture opens a vault without a node and counts requests for a sync round in
 * pokes_. The first test follows one policy through several settings, where the order of calls
 * decides the count; the second runs a table of cases against attachments known only by manifest
 * or not at all.
 */
#include "reconcile/coordinator/assets/attachment_rules.h"

#include <gtest/gtest.h>

#include <sstream>

#include "localsettings/localsettings.h"
#include "reconcile/coordinator/assets/asset_fetcher.h"
#include "reconcile/coordinator/assets/attachment_test_util.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/test_dir_test_util.h"
#include "reconcile/vaultdir/state_seal.h"

namespace tavry::reconcile {
namespace {

TEST_F(Policy, IsStoredClampedAndAlwaysAsksForOneRound) {
  StateSeal seal(dir_ / ".tavry");
  auto stored = [&] {
    // Reads the settings file through a seal on the vault's state folder, so the stored form is
    // checked apart from the policy in memory.
    return seal.Read(localsettings::SettingsPath(dir_.root()), "localsettings.json").value();
  };
  ASSERT_TRUE(c_->attachment_policy().SetAttachmentPolicy(false, true, -5).ok());
  EXPECT_EQ(c_->attachment_policy().AttachmentPolicy(), (AttachmentPolicy{false, true, -1}));
  EXPECT_NE(stored().find("\"attachmentDays\": -1"), std::string::npos) << stored();
  ASSERT_TRUE(c_->attachment_policy().SetAttachmentPolicy(true, false, 0).ok());
  // Zero days leave no entry in the file at all, whereas -1 is written out.
  EXPECT_EQ(stored().find("attachmentDays"), std::string::npos) << stored();
  EXPECT_EQ(pokes_, 0);  // no node
  ASSERT_TRUE(c_->records().SetVaultCloudURL("node.example.org:9443").ok());
  // Switching off first allows a new change from off to on. Of the three calls from here only the
  // second is such a change; the third alters just the days, so the count ends at 1.
  ASSERT_TRUE(c_->attachment_policy().SetAttachmentPolicy(false, false, 0).ok());
  ASSERT_TRUE(c_->attachment_policy().SetAttachmentPolicy(true, false, 0).ok());
  ASSERT_TRUE(c_->attachment_policy().SetAttachmentPolicy(true, false, 30).ok());
  EXPECT_EQ(pokes_, 1);
  EXPECT_TRUE(Inside(*c_).docs().assets().AttachmentsAlways());
  // The first coordinator is gone before the folder is opened again, so the policy must come from
  // disk.
  c_.reset();
  auto again = Coordinator::Open(dir_.root(), {});
  ASSERT_TRUE(again.ok());
  EXPECT_EQ((*again)->attachment_policy().AttachmentPolicy(), (AttachmentPolicy{true, false, 30}));
}

TEST_F(Policy, FetchOnOpenByMediaTypeSizeAndNetwork) {
  const vsync::AssetRef big = Known(3 << 20, "image/png");
  // Exactly the metered limit, 2,097,152 bytes, to pin that it is inclusive.
  const vsync::AssetRef edge = Known(2 << 20, "image/jpeg");
  const vsync::AssetRef pdf = Known(10, "application/pdf");
  vsync::AssetRef unknown{};
  // Never imported, so no manifest is held and the text's extension decides.
  unknown.fill(0x42);
  struct Case {
    const char* name;
    std::string text;
    vsync::AssetRef ref;
    bool metered, fetched;
  };
  const Case cases[] = {
      {"3 MiB metered", "x.png", big, true, false},
      {"2 MiB metered", "x.png", edge, true, true},
      {"3 MiB unmetered", "x.png", big, false, true},
      {"pdf held", "x.png", pdf, false, false},
      {"no manifest .JPG", "tavry-asset:" + std::string(64, '4') + ".JPG", unknown, true, true},
      {"no manifest .heic", "a.b/c.heic", unknown, false, true},
      {"no manifest .pdf", "c.pdf", unknown, false, false},
      {"no manifest dot in folder", "a.png/c", unknown, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set anew for each case, since the flag outlives the one before.
    c_->fetching().SetNetworkMetered(c.metered);
    EXPECT_EQ(c_->attachment_policy().FetchOnOpen(c.text, c.ref), c.fetched);
  }
}

}  // namespace
}  // namespace tavry::reconcile
