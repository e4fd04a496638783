/*
 * Exercises the vault-settings document through real vaults opened in temporary directories. Each
 * test writes through the records or templates facet, or straight into the document with
 * EditVaultSettings, then compares the stored document with the live node state. The announcement
 * counter shows whether an edit was really committed. Merging is tested by copying a closed vault,
 * editing both copies and carrying chunks between their stores. The protection tests also set the
 * process-wide key mode and log sink, which their fixture resets around each test.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "atrest/atrest.h"
#include "base/log.h"
#include "notedoc/settings.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/device_roster.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/incoming_changes.h"
#include "reconcile/coordinator/records/template_records.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "reconcile/test_dir_test_util.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {
namespace {

std::unique_ptr<Coordinator> OpenVault(const std::string& root,
                                       std::shared_ptr<RightsSource> rights = nullptr) {
  OpenOptions options;
  if (rights) options = WithSeams({}, [rights](VaultSeams& s) { s.rights = rights; });
  auto c = Coordinator::Open(root, std::move(options));
  // Throws instead of asserting, because a fatal gtest assertion can only be used in a function
  // that returns void.
  if (!c.ok()) throw base::Panic("open: " + c.error().Text());
  return std::move(*c);
}

// What a sync round would carry: every chunk of the vault-settings document `from` holds and
// `to` lacks, put straight into `to`'s closed store.
void CarrySettings(const std::string& from, const std::string& to) {
  vsync::FSBlobStore src(from + "/.tavry/sync"), dst(to + "/.tavry/sync");
  auto keys = src.List(vsync::kVaultSettingsID);
  ASSERT_TRUE(keys.ok()) << keys.error().Text();
  for (const vsync::ChunkKey& key : *keys) {
    // Snapshots are left behind and chunks already present are skipped, so carrying in both
    // directions moves just what each side lacks. A failed assertion here ends this helper, not
    // the test that called it.
    if (vsync::IsSnapshot(key) || dst.Has(key).value()) continue;
    ASSERT_TRUE(dst.Put(key, src.Get(key).value()).ok());
  }
}

std::vector<std::string> ViewIds(Coordinator& c) {
  std::vector<std::string> ids;
  for (const SharedView& v : c.records().SharedViews()) ids.push_back(v.id);
  return ids;
}

TEST(VaultSettings, ForkedSettingsMergeAndReachTheOtherCopy) {
  TestDir a, b;
  // The vault is created and closed before the copy, so both directories start from the same
  // stored history and the edits below fork from it.
  ASSERT_TRUE(OpenVault(a.root())->Close().ok());
  std::filesystem::copy(
      a.root(), b.root(),
      std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  {
    auto c = OpenVault(a.root());
    ASSERT_TRUE(c->records().SetVaultDailyFolder("Journal").ok());
    ASSERT_TRUE(c->records().PutSharedView({"open", "Open tasks", "task:open", 2}).ok());
    ASSERT_TRUE(c->templates().SetVaultTemplatesFolder("Templates").ok());
  }
  {
    auto c = OpenVault(b.root());
    ASSERT_TRUE(c->records().SetVaultCloudURL("node.example.org:9443").ok());
    ASSERT_TRUE(c->records().SetVaultDailyFolder("Daily").ok());
    ASSERT_TRUE(c->records().PutSharedView({"recent", "Recent", "sort:modified", 1}).ok());
  }
  // Both vaults were closed when their blocks ended, as the helper needs. The first call gives the
  // first copy the second's edits; the next one sends the first copy's edits back.
  CarrySettings(b.root(), a.root());
  CarrySettings(a.root(), b.root());

  std::string daily;
  for (const std::string& root : {a.root(), b.root()}) {
    SCOPED_TRACE(root);
    auto c = OpenVault(root);
    // With an empty device address adoption has nothing of its own to record, so the address
    // checked next can only come from the merged document.
    c->records().AdoptVaultSettings("", 0);
    EXPECT_EQ(c->sync().cloud().CloudURL(), "node.example.org:9443");
    // Views are ordered by their number, not by when they were added: "recent" carries 1 and comes
    // before "open" with 2.
    EXPECT_EQ(ViewIds(*c), (std::vector<std::string>{"recent", "open"}));
    EXPECT_EQ(c->templates().AdoptTemplatesFolder("").first, "Templates");
    EXPECT_TRUE(c->templates().IsTemplatePath("Templates/Meeting.md"));
    // Both wrote the daily folder: one value wins, the same one on both copies.
    auto [folder, differs] = c->records().AdoptDailyFolder("Journal");
    // The first pass remembers whichever value won; the second pass must then find the same one.
    // The test doesn't depend on which side wins.
    if (daily.empty()) daily = folder;
    EXPECT_EQ(folder, daily);
    EXPECT_TRUE(folder == "Journal" || folder == "Daily") << folder;
  }
}

TEST(VaultSettings, NodeAndPortRules) {
  TestDir dir;
  auto c = OpenVault(dir.root());
  // 65536 and -1 lie just outside the accepted range of 0 to 65535.
  EXPECT_EQ(c->records().SetVaultCloudWSPort(65536).error().Text(), "not a port");
  EXPECT_EQ(c->records().SetVaultCloudWSPort(-1).error().Text(), "not a port");
  ASSERT_TRUE(c->records().SetVaultCloudWSPort(443).ok());
  EXPECT_EQ(c->sync().cloud().CloudWSPort(), 0);
  auto doc = Inside(*c).docs().Peek(vsync::kVaultSettingsID).value();
  // The default port is stored as a present key with an empty value, which differs from a key that
  // was never written. SettingValue tells the two apart, so both are checked.
  EXPECT_TRUE(notedoc::SettingValue(*doc, "cloudWSPort").has_value());
  EXPECT_EQ(notedoc::VaultSetting(*doc, "cloudWSPort"), "");

  for (const char* bad :
       {"not a host", "ws://node.example.org", "tcp://", "node:0", "node:99999"}) {
    EXPECT_TRUE(base::Is(c->records().SetVaultCloudURL(bad).error(), ErrBadNodeAddress)) << bad;
  }
  for (const char* good : {"node.example.org", "10.0.0.2:9443", "wss://node.example.org",
                           "tcp://127.0.0.1:9000", "[::1]:9443"}) {
    EXPECT_TRUE(c->records().SetVaultCloudURL(good).ok()) << good;
  }
  ASSERT_TRUE(c->records().SetVaultCloudURL("   ").ok());
  EXPECT_EQ(c->sync().cloud().CloudURL(), "");
  // The same value again: no commit, nothing announced.
  const uint64_t announced = c->sync().cloud().Announced();
  // The address is already empty and the port already 0 from the steps above, so both edits report
  // no change and return before the announcement.
  ASSERT_TRUE(c->records().SetVaultCloudURL("").ok());
  ASSERT_TRUE(c->records().SetVaultCloudWSPort(0).ok());
  EXPECT_EQ(c->sync().cloud().Announced(), announced);

  // Writes text that SetVaultCloudWSPort could never produce, to show that an unreadable port
  // loads as 0 instead of failing.
  ASSERT_TRUE(c->records()
                  .EditVaultSettings([](crdt::Doc& d) {
                    return notedoc::SetVaultSetting(d, "cloudWSPort", "eighty");
                  })
                  .ok());
  EXPECT_EQ(LoadVaultSettings(Inside(*c).docs()).cloud_ws_port, 0);
}

TEST(VaultSettings, AdoptionAtOpen) {
  {
    // A fresh vault takes this device's node; its port is only applied.
    TestDir dir;
    auto c = OpenVault(dir.root());
    c->records().AdoptVaultSettings("node.example.org", 8443);
    EXPECT_EQ(c->sync().cloud().CloudURL(), "node.example.org");
    EXPECT_EQ(c->sync().cloud().CloudWSPort(), 8443);
    // The address was recorded for the whole vault while the port stayed with the device: 8443 is
    // live above, yet the stored port is still 0.
    VaultSettings s = LoadVaultSettings(Inside(*c).docs());
    EXPECT_EQ(s.cloud_url, "node.example.org");
    EXPECT_EQ(s.cloud_ws_port, 0);
    // An empty device folder is returned without a write, so the setting stays open for the first
    // device that has a folder.
    EXPECT_EQ(c->records().AdoptDailyFolder(""), (std::pair<std::string, bool>{"", false}));
    EXPECT_FALSE(LoadVaultSettings(Inside(*c).docs()).daily_folder_set);
    // This call records the folder, so the flag is false. The next call then meets a recorded
    // value and reports the difference.
    EXPECT_EQ(c->records().AdoptDailyFolder("Daily Notes"),
              (std::pair<std::string, bool>{"Daily Notes", false}));
    EXPECT_EQ(c->records().AdoptDailyFolder("Other"),
              (std::pair<std::string, bool>{"Daily Notes", true}));
  }
  {
    // The vault says "no node": a device with its own stays off it.
    TestDir dir;
    auto c = OpenVault(dir.root());
    // Recording the empty string counts as a choice. Adoption therefore takes the vault's branch
    // and never writes the device's address.
    ASSERT_TRUE(c->records().SetVaultCloudURL("").ok());
    c->records().AdoptVaultSettings("node.example.org", 0);
    EXPECT_EQ(c->sync().cloud().CloudURL(), "");
    EXPECT_EQ(LoadVaultSettings(Inside(*c).docs()).cloud_url, "");
  }
}

TEST(VaultSettings, Templates) {
  TestDir dir;
  auto c = OpenVault(dir.root());
  // Until a templates folder is set, no path counts as a template, not even one under a folder of
  // that name.
  EXPECT_FALSE(c->templates().IsTemplatePath("Templates/a.md"));
  ASSERT_TRUE(c->records()
                  .EditVaultSettings([](crdt::Doc& d) -> base::Result<bool> {
                    // Only the first and the last key are well formed. The others lack a kind,
                    // lack a folder id, or use the kind "page", and the reader must skip them
                    // without losing the good ones. Each value repeats its key so that the checks
                    // below show where it came from.
                    for (const char* key :
                         {"template.folder.f1.note", "template.folder.f1", "template.folder..note",
                          "template.folder.f2.page", "template.folder.f2.whiteboard"}) {
                      TAVRY_RETURN_IF_ERROR(notedoc::SetVaultSetting(d, key, key));
                    }
                    // The results of the separate writes are not combined; true makes the whole
                    // batch commit at once.
                    return true;
                  })
                  .ok());
  TemplateSettings t = c->templates().CurrentTemplateSettings();
  ASSERT_EQ(t.folders.size(), 2u);
  EXPECT_EQ(t.folders["f1"], (FolderTemplates{"template.folder.f1.note", true, "", false}));
  // The folder f2 appears because of its whiteboard key alone; its note half stays empty and
  // unset, since the "page" key contributed nothing.
  EXPECT_EQ(t.folders["f2"], (FolderTemplates{"", false, "template.folder.f2.whiteboard", true}));

  ASSERT_TRUE(c->templates().SetVaultTemplatesFolder("Templates").ok());
  EXPECT_TRUE(c->templates().IsTemplatePath("Templates/Meeting.md"));
  // The match must end at a folder boundary: sharing the leading letters "Templates" is not enough
  // for a file or a sibling folder.
  EXPECT_FALSE(c->templates().IsTemplatePath("Templates.md"));
  EXPECT_FALSE(c->templates().IsTemplatePath("TemplatesOld/a.md"));

  // Kinds are matched by exact case, and the two setters accept different ones: "daily" is refused
  // for a folder but works as a vault default below.
  EXPECT_TRUE(base::Is(c->templates().SetTemplateDefault("Note", "t").error(), ErrTemplateKind));
  EXPECT_TRUE(base::Is(c->templates().SetFolderTemplate("f1", "daily", "t", false).error(),
                       ErrTemplateKind));
  EXPECT_TRUE(
      base::Is(c->templates().SetFolderTemplate("", "note", "t", false).error(), ErrNoSuchFolder));
  ASSERT_TRUE(c->templates().SetTemplateDefault("daily", "tmpl-1").ok());
  EXPECT_EQ(c->templates().CurrentTemplateSettings().daily, "tmpl-1");
  const uint64_t announced = c->sync().cloud().Announced();
  // Clearing a template that was never set changes nothing, so the announcement count must stay
  // the same.
  ASSERT_TRUE(c->templates().SetFolderTemplate("f3", "note", "", true).ok());  // nothing to clear
  EXPECT_EQ(c->sync().cloud().Announced(), announced);

  TemplateSettings heard;
  c->templates().SetTemplatesHook([&](const TemplateSettings& s) { heard = s; });
  // Stands in for settings arriving from elsewhere: the hook must receive the current settings,
  // including the folder set earlier in this test.
  c->incoming().VaultSettingsChanged();
  EXPECT_EQ(heard.folder, "Templates");
}

TEST(VaultSettings, AnEmptyTemplatesFolderIsAChoice) {
  TestDir dir;
  auto c = OpenVault(dir.root());
  ASSERT_TRUE(c->templates().SetVaultTemplatesFolder("").ok());
  // The recorded empty folder wins over "Mine", and the flag is true because the two differ.
  EXPECT_EQ(c->templates().AdoptTemplatesFolder("Mine"), (std::pair<std::string, bool>{"", true}));
  // Folders that already exist are no reason to override the choice either; the empty value stands
  // and no difference is reported.
  EXPECT_EQ(c->templates().AdoptExistingTemplatesFolder({"Templates", "Vorlagen"}),
            (std::pair<std::string, bool>{"", false}));
}

TEST(VaultSettings, SharedViews) {
  TestDir dir;
  auto c = OpenVault(dir.root());
  // The views are added in reverse, and with equal numbers, so the order expected below can't be
  // the order of insertion.
  ASSERT_TRUE(c->records().PutSharedView({"b", "B", "q", 0}).ok());
  ASSERT_TRUE(c->records().PutSharedView({"a", "A", "q", 0}).ok());
  // A name made of whitespace is stored without an error but left out of the list, as is the value
  // below that isn't JSON. One bad entry must not hide the others.
  ASSERT_TRUE(c->records().PutSharedView({"blank", "  \t", "q", 0}).ok());
  ASSERT_TRUE(c->records()
                  .EditVaultSettings([](crdt::Doc& d) {
                    return notedoc::SetVaultSetting(d, "view.saved.bad", "{not json");
                  })
                  .ok());
  EXPECT_EQ(ViewIds(*c), (std::vector<std::string>{"a", "b"}));
  auto doc = Inside(*c).docs().Peek(vsync::kVaultSettingsID).value();
  // The id lives in the key alone, and a number of 0 is left out of the stored text.
  EXPECT_EQ(notedoc::VaultSetting(*doc, "view.saved.a"), R"({"name":"A","query":"q"})");

  int heard = 0;
  c->records().SetSavedViewsHook([&] { ++heard; });
  const uint64_t announced = c->sync().cloud().Announced();
  // Rewriting an identical view and deleting an unknown one both report no change, so neither may
  // raise the announcement count.
  ASSERT_TRUE(c->records().PutSharedView({"a", "A", "q", 0}).ok());
  ASSERT_TRUE(c->records().DeleteSharedView("missing").ok());
  EXPECT_EQ(c->sync().cloud().Announced(), announced);
  ASSERT_TRUE(c->records().DeleteSharedView("a").ok());
  EXPECT_EQ(ViewIds(*c), (std::vector<std::string>{"b"}));
  c->incoming().VaultSettingsChanged();
  // One run is expected in total, across the local put, the two local deletes and the incoming
  // notice.
  EXPECT_EQ(heard, 1);
}

// Puts this device into the home membership with the given recorded mode.
void EnterDevice(Coordinator& c, std::string_view mode) {
  auto doc = Inside(c).docs().Load(vsync::kHomeManifestID).value();
  auto devices = doc.PutObject(crdt::kRootObjId, "devices", crdt::ObjType::kMap).value();
  auto entry = doc.PutObject(devices, vsync::NoteHex(c.DeviceId()), crdt::ObjType::kMap).value();
  // An empty mode leaves the field out altogether, which represents a member that has not recorded
  // how it keeps its keys.
  if (!mode.empty()) doc.Put(entry, "protection", crdt::NewStr(std::string(mode)));
  doc.Commit("scope.membership", 1);
  ASSERT_TRUE(Inside(c).docs().Commit(doc, vsync::kHomeManifestID).ok());
}

// Captures log lines and starts each test with unprotected keys. Both the mode and the sink are
// global, so they are reset afterwards. The sink also holds a pointer to the fixture and must be
// removed before the fixture is destroyed.
class ProtectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    atrest::SetMode("none");
    base::SetLogSink([this](std::string_view line) { log_.emplace_back(line); });
  }
  void TearDown() override {
    base::SetLogSink(nullptr);
    atrest::SetMode("none");
  }
  int Logged(std::string_view prefix) const {
    int n = 0;
    // Counts each line that contains the text anywhere, at most once per line.
    for (const std::string& line : log_) n += line.find(prefix) != std::string::npos;
    return n;
  }
  std::vector<std::string> log_;
};

TEST_F(ProtectionTest, RequirementStopsSyncUntilTheDeviceProtectsItsKeys) {
  TestDir dir;
  auto rights = std::make_shared<TestRights>();
  auto c = OpenVault(dir.root(), rights);
  // No membership yet: nobody may change the requirement.
  EXPECT_TRUE(base::Is(c->records().SetProtectionPolicy(true).error(), ErrNoMembershipYet));
  // A rotation that succeeds marks this person as one who may change the requirement, so the next
  // refusal comes from the lockout check instead.
  rights->rotate = [] { return base::Ok(); };
  EnterDevice(*c, "");
  // Every device still keeps its keys unprotected: requiring it would lock all of them out.
  EXPECT_TRUE(base::Is(c->records().SetProtectionPolicy(true).error(), ErrProtectionLocksOut));
  // The refusal must come before any write, or the vault would require protection that no device
  // has.
  EXPECT_FALSE(LoadVaultSettings(Inside(*c).docs()).protection == "protected");

  // Another device of the vault complies, so the requirement can be set.
  ASSERT_TRUE(c->records()
                  .EditVaultSettings([](crdt::Doc& d) {
                    return notedoc::SetVaultSetting(d, "protection", "protected");
                  })
                  .ok());
  c->records().AdoptProtectionPolicy();
  // The second call must not repeat the warning: the count below expects one line after two
  // adoptions.
  c->records().AdoptProtectionPolicy();
  EXPECT_FALSE(c->records().SyncAllowed());
  EXPECT_FALSE(c->records().Protection().complies);
  EXPECT_EQ(Logged("[atrest] this vault requires"), 1);

  atrest::SetMode("passphrase");
  // Changing the mode alone isn't enough; this call re-evaluates the device, lets sync resume and
  // records the new mode in the home manifest, which is read back below.
  c->records().ProtectionChanged();
  EXPECT_TRUE(c->records().SyncAllowed());
  EXPECT_EQ(Logged("[atrest] this device now protects its keys; syncing this vault resumes"), 1);
  auto doc = Inside(*c).docs().Peek(vsync::kHomeManifestID).value();
  EXPECT_EQ(DeviceProtections(*doc)[vsync::NoteHex(c->DeviceId())], "passphrase");

  // Turning it off writes the empty string; an unprotected device complies again.
  ASSERT_TRUE(c->records().SetProtectionPolicy(false).ok());
  EXPECT_EQ(LoadVaultSettings(Inside(*c).docs()).protection, "");
  atrest::SetMode("none");
  c->records().AdoptProtectionPolicy();
  EXPECT_TRUE(c->records().Protection().complies);
  EXPECT_TRUE(c->records().Protection().may_change);
}

TEST_F(ProtectionTest, RefusalsAndQuietPublishing) {
  TestDir dir;
  auto rights = std::make_shared<TestRights>();
  // A failing rotation stands for a person without the right to change the requirement, and its
  // error text must reach the caller unchanged.
  rights->rotate = [] {
    return base::Error::New(
        "only an owner or an admin of this vault can rotate its key; ask one to remove the "
        "device or the member");
  };
  auto c = OpenVault(dir.root(), rights);
  // The device protects its keys here, so the refusal can only come from the missing right and not
  // from the lockout rule.
  atrest::SetMode("device");
  // The first 17 characters, up to and including the space after "or", are enough to recognise the
  // rotation error.
  EXPECT_EQ(c->records().SetProtectionPolicy(true).error().Text().substr(0, 17),
            "only an owner or ");
  EXPECT_FALSE(LoadVaultSettings(Inside(*c).docs()).protection == "protected");
  EXPECT_FALSE(c->records().Protection().may_change);

  // Mode "none", nothing recorded, nothing required: nothing is published.
  atrest::SetMode("none");
  EnterDevice(*c, "");
  // The count is taken after the membership commit, so that only a publication by the next call
  // could move it.
  const uint64_t announced = c->sync().cloud().Announced();
  c->records().PublishDeviceProtection();
  EXPECT_EQ(c->sync().cloud().Announced(), announced);
}

}  // namespace
}  // namespace tavry::reconcile
