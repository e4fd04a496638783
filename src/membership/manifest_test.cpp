// The membership document read and written in its replicated form: what the rights lab records
// in memory must give the same answers after a trip through a real document, and an edit writes
// back exactly what it changed.
#include <tuple>
#include <vector>

#include "gtest/gtest.h"
#include "membership/adoption.h"
#include "membership/bucket_binding.h"
#include "membership/device_keys.h"
#include "membership/edit_manifest.h"
#include "membership/manifest_read.h"
#include "membership/manifest_records.h"
#include "membership/membership_lab_test_util.h"
#include "membership/rights/bindings.h"
#include "notedoc/containers.h"
#include "notedoc/manifest/bucket_admins.h"
#include "notedoc/manifest/values.h"

namespace tavry::membership {
namespace {

using rights::Membership;
using rights::RightsLab;
using rights::WriteAnswer;

crdt::Doc Written(const Membership& m) {
  crdt::Doc doc = crdt::Doc::New();
  EXPECT_TRUE(WriteMembership(doc, Membership{}, m).value());
  return doc;
}

// A lab with every kind of record, honest, forged and retired.
RightsLab Populated() {
  RightsLab lab;
  lab.Folder("A");
  lab.Folder("A/B");
  lab.Folder("C");
  lab.Rule(lab.owner, "A", lab.forger.id, false, "");
  lab.Rule(lab.forger, "A", lab.reader.id, true, "owner");  // not authorised: no effect
  lab.Rule(lab.owner, "A/B", lab.reader.id, true, "writer");
  lab.Rule(lab.owner, "C", lab.admin.id, false, "");
  lab.RetireRule(lab.owner, "C", lab.admin.id);  // signed: the deny is gone
  lab.Rule(lab.owner, "C", lab.reader.id, false, "");
  lab.RetireRule(lab.forger, "C", lab.reader.id, false);  // bare time: the deny stands
  lab.Group(lab.admin, "g1", "Editors");
  lab.GroupMember(lab.admin, "g1", lab.reader.id);
  lab.GroupRule(lab.owner, "C", "g1", true, "commenter");
  lab.Group(lab.forger, "g2", "Forged");  // a writer cannot sign groups
  lab.GroupRule(lab.owner, "A", "g2", true, "owner");
  return lab;
}

TEST(ManifestRecords, RightsSurviveTheDocument) {
  RightsLab lab = Populated();
  using Who = rights::LabPerson RightsLab::*;
  const std::vector<std::tuple<Who, const char*>> asks = {
      {&RightsLab::owner, "A"},    {&RightsLab::forger, "A"}, {&RightsLab::forger, "A/B"},
      {&RightsLab::reader, "A/B"}, {&RightsLab::reader, "C"}, {&RightsLab::admin, "C"},
      {&RightsLab::reader, "A"},   {&RightsLab::admin, ""},   {&RightsLab::forger, "C"}};
  std::vector<std::pair<std::string, WriteAnswer>> want;
  for (const auto& [who, path] : asks) {
    want.emplace_back(lab.RoleAt(lab.*who, path), lab.AllowsWrite(lab.*who, path));
  }
  const std::string before_heads = lab.doc.heads;

  crdt::Doc doc = Written(lab.doc);
  lab.doc = ReadMembership(doc);
  EXPECT_NE(lab.doc.heads, before_heads);
  EXPECT_EQ(lab.doc.rules.size(), 3u);
  EXPECT_EQ(lab.doc.groups.size(), 2u);
  for (size_t i = 0; i < asks.size(); ++i) {
    const auto& [who, path] = asks[i];
    EXPECT_EQ(lab.RoleAt(lab.*who, path), want[i].first) << path << " #" << i;
    EXPECT_EQ(lab.AllowsWrite(lab.*who, path), want[i].second) << path << " #" << i;
  }
  // Written again, the reading adds nothing.
  EXPECT_FALSE(WriteMembership(doc, ReadMembership(doc), lab.doc).value());
}

TEST(ManifestRecords, ConcurrentRulesAreAllRead) {
  RightsLab lab;
  const std::string folder = lab.Folder("A");
  crdt::Doc base = Written(lab.doc);
  crdt::Doc a = base.Fork(), b = base.Fork();
  rights::FolderRule rule;
  rule.folder = folder;
  rule.member = lab.reader.id;
  rule.at = 5000;
  ASSERT_TRUE(PutFolderRuleIn(a, rights::kRulesMap, rule).value());
  rule.allow = true;
  rule.role = "writer";
  ASSERT_TRUE(PutFolderRuleIn(b, rights::kRulesMap, rule).value());
  ASSERT_TRUE(a.Merge(b).ok());
  const auto rules = FolderRulesIn(a, rights::kRulesMap);
  ASSERT_EQ(rules.at(folder).size(), 2u);
  // Putting either again writes nothing; a record with `At` 0 is never written.
  EXPECT_FALSE(PutFolderRuleIn(a, rights::kRulesMap, rule).value());
  rule.at = 0;
  EXPECT_FALSE(PutFolderRuleIn(a, rights::kRulesMap, rule).value());
}

TEST(ManifestRecords, BucketAdminKeepsTheLatestGeneration) {
  crdt::Doc doc = crdt::Doc::New();
  EXPECT_FALSE(LastBucketAdmin(doc).has_value());
  rights::BucketAdminRecord r;
  r.pub = rights::Bytes(32, 7);
  r.from = 3;
  EXPECT_TRUE(PutBucketAdmin(doc, r).value());
  EXPECT_FALSE(PutBucketAdmin(doc, r).value());  // a generation is recorded once
  r.from = 1;
  EXPECT_TRUE(PutBucketAdmin(doc, r).value());
  r.pub.resize(31);
  r.from = 9;
  EXPECT_FALSE(PutBucketAdmin(doc, r).value());
  EXPECT_EQ(LastBucketAdmin(doc)->from, 3);
}

// The manifest reader that names buckets sees what this layer records: an owner's key is listed
// and used, a forger's never. A record an earlier release stored under "key" counts the same way.
TEST(ManifestRecords, BucketAdminRecordsAreTheManifestReadersToo) {
  RightsLab lab;
  const std::string scope = lab.doc.scope_hex;
  const auto signed_by = [&](const rights::LabPerson& p, uint8_t fill, int64_t from) {
    rights::BucketAdminRecord r{rights::Bytes(32, fill), from, p.id, {}};
    r.sig = rights::SignBinding(p.keys.priv.span(), rights::BucketAdminBinding(scope, r));
    return r;
  };
  const auto put_legacy = [](crdt::Doc& doc, const rights::BucketAdminRecord& r) {
    const crdt::ObjId entry =
        notedoc::WriteTargetAt(doc, {"scope", "bucketAdmins", std::to_string(r.from)}).value();
    doc.Put(entry, "key", crdt::NewBytes(r.pub));
    doc.Put(entry, "by", crdt::NewStr(r.by));
    doc.Put(entry, "sig", crdt::NewBytes(r.sig));
    notedoc::CommitMembership(doc);
  };
  struct Case {
    std::string name;
    bool legacy;
    rights::BucketAdminRecord record;
    bool listed;
  };
  rights::BucketAdminRecord relabelled = signed_by(lab.owner, 5, 2);
  relabelled.pub.assign(32, 6);  // the owner signed another key
  const std::vector<Case> cases = {
      {"an owner's record", false, signed_by(lab.owner, 4, 3), true},
      {"a writer's record", false, signed_by(lab.forger, 4, 3), false},
      {"an owner's record under the old name", true, signed_by(lab.owner, 4, 3), true},
      {"a writer's record under the old name", true, signed_by(lab.forger, 4, 3), false},
      {"a key the signature is not over, under the old name", true, relabelled, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    crdt::Doc doc = Written(lab.doc);
    if (c.legacy) {
      put_legacy(doc, c.record);
    } else {
      ASSERT_TRUE(PutBucketAdmin(doc, c.record).value());
    }
    const std::optional<notedoc::BucketAdminRecord> now =
        notedoc::BucketAdminAt(doc, scope, c.record.from);
    ASSERT_EQ(now.has_value(), c.listed);
    if (c.listed) {
      EXPECT_EQ(now->pub, c.record.pub);
    }
    // This layer reads the record back under either name alike.
    ASSERT_TRUE(LastBucketAdmin(doc).has_value());
    EXPECT_EQ(LastBucketAdmin(doc)->pub, c.record.pub);
  }
}

TEST(EditMembership, BucketKeyRecordedOnceAndTrustedBack) {
  RightsLab lab;
  crdt::Doc doc = Written(lab.doc);
  const BindInputs owner{AdmitterOf(lab.owner), true, rights::Bytes(32, 4), true, false, 3};
  BindPlan first;
  ASSERT_TRUE(EditMembership(doc, [&](Membership& m) -> base::Result<bool> {
                first = PlanBucketBinding(m, rights::RuleTableOf(m, {}), owner);
                return first.recorded;
              }).value());
  EXPECT_EQ(first.from, 3);
  // Another device of the vault binds from the generation the document records, writing nothing.
  const BindInputs admin{AdmitterOf(lab.admin), true, rights::Bytes(32, 4), false, true, 5};
  BindPlan later;
  EXPECT_FALSE(EditMembership(doc, [&](Membership& m) -> base::Result<bool> {
                 later = PlanBucketBinding(m, rights::RuleTableOf(m, {}), admin);
                 return later.recorded;
               }).value());
  EXPECT_TRUE(later.bind);
  EXPECT_EQ(later.from, 3);
  EXPECT_FALSE(later.rotate);
}

TEST(EditMembership, ChangesNothingOrFails) {
  RightsLab lab;
  crdt::Doc doc = Written(lab.doc);
  const std::string heads = HeadsKey(doc);
  EXPECT_FALSE(
      EditMembership(doc, [](Membership&) -> base::Result<bool> { return false; }).value());
  auto failed = EditMembership(doc, [](Membership& m) -> base::Result<bool> {
    m.members.clear();
    m.key_gen = 40;
    return base::Error::New("refused");
  });
  EXPECT_FALSE(failed.ok());
  EXPECT_EQ(HeadsKey(doc), heads);
  EXPECT_EQ(ReadMembership(doc).members.size(), lab.doc.members.size());
}

TEST(EditMembership, AdoptionWritesOnceAndCertifies) {
  const std::string vault = "0123456789abcdef0123456789abcdef";
  rights::LabPerson founder = rights::NewLabPerson();
  vident::User user = UserOf(founder);
  LabDevice device = NewLabDevice();
  const AdoptInputs in{&user, device.id, device.keys.pub, device.box, vault, true, false, 2, 500};
  crdt::Doc doc = crdt::Doc::New();
  auto adopt = [&](Membership& m) -> base::Result<bool> { return AdoptMembership(m, in); };
  // Decided on the document without touching it, then written; the reading kept for the next
  // edit follows the document's new heads.
  ReadingCache readings;
  EXPECT_TRUE(EditWrites(doc, adopt, readings).value());
  EXPECT_TRUE(doc.Heads().empty());
  ASSERT_TRUE(EditMembership(doc, adopt, readings).value());
  EXPECT_FALSE(EditWrites(doc, adopt, readings).value());  // the document says all of it now
  EXPECT_FALSE(EditMembership(doc, adopt).value());

  const Membership m = ReadMembership(doc);
  const auto table = rights::RuleTableOf(m, {});
  EXPECT_TRUE(table.certified.count(founder.id));
  EXPECT_EQ(m.key_gen, 2);
  EXPECT_EQ(m.devices.at(base::Hex(device.id)).honors, 1);
  EXPECT_EQ(BuildDeviceKeys(m, table, {}).size(), 1u);
}

}  // namespace
}  // namespace tavry::membership
