// The people view and the people operations over a real vault folder.
#include "people/vault_people.h"

#include <gtest/gtest.h>

#include "base/clock.h"
#include "keygen/home_keys.h"
#include "membership/rights/person_keys.h"
#include "membership/vault/folder_permissions.h"
#include "membership/vault/home_rights.h"
#include "notedoc/containers.h"
#include "notedoc/manifest/header.h"
#include "notedoc/manifest/invites.h"
#include "notedoc/manifest/values.h"
#include "people/roster.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "sharing/sharing_vault_test_util.h"

namespace tavry::membership {
namespace {

using sharing::SharingDevice;

// This person's own home record certified again at `role`, as an owner can hand it.
void Become(SharingDevice& d, const std::string& role) {
  d.CertifyAtHome(d.Me(d.vault->VaultId()), role, base::NowUnixMillis());
}

// The refusal's text; "ok" for a success.
std::string Refusal(const base::Result<std::string>& r) { return r.ok() ? "ok" : r.error().Text(); }

TEST(VaultPeople, AddPendingPersonRefusals) {
  SharingDevice d;
  People people(*d.vault);
  EXPECT_EQ(Refusal(people.AddPendingPerson("Ann", "Owner")), "\"Owner\" is not a role");
  const std::string ann = people.AddPendingPerson("Ann", "owner").value();
  EXPECT_EQ(ann.size(), 32u);
  Become(d, "admin");
  EXPECT_EQ(Refusal(people.AddPendingPerson("Bo", "owner")), std::string(kNotAboveOwnRole));
  EXPECT_TRUE(people.AddPendingPerson("Bo", "admin").ok());
  Become(d, "writer");
  EXPECT_EQ(Refusal(people.AddPendingPerson("Cy", "reader")), kOnlyVaultManagers);

  SharingDevice no_identity(false);
  EXPECT_EQ(Refusal(People(*no_identity.vault).AddPendingPerson("Ann", "reader")),
            std::string(kNoSigningKey));
}

// A home document whose founder reads as unusable: nobody's chain can be checked, so nobody may
// add people, the owner included. The founder is written once; only a raw edit replaces it.
TEST(VaultPeople, AddPendingPersonWithoutFounder) {
  for (const notedoc::ByteString& founder : {notedoc::ByteString{}, notedoc::ByteString{1, 2, 3}}) {
    SCOPED_TRACE(founder.size());
    SharingDevice d;
    ASSERT_TRUE(d.registry
                    ->EditScope(d.vault->VaultId(),
                                [&](crdt::Doc& doc) -> base::Result<bool> {
                                  TAVRY_ASSIGN_OR_RETURN(
                                      notedoc::MapObjResult scope,
                                      notedoc::MapObj(doc, crdt::kRootObjId, "scope", true));
                                  doc.Put(scope.obj, "founder", crdt::NewBytes(founder));
                                  notedoc::CommitMembership(doc);
                                  return true;
                                })
                    .ok());
    const auto home = d.vault->records().PeekManifest().value();
    ASSERT_EQ(notedoc::Founder(*home), founder);
    EXPECT_EQ(Refusal(People(*d.vault).AddPendingPerson("Ann", "reader")), kOnlyVaultManagers);
    EXPECT_EQ(d.vault->records().PeekManifest().value()->Heads(), home->Heads());
  }
}

TEST(VaultPeople, ReplaceMemberKeyOfAPersonWithoutKeys) {
  SharingDevice d;
  const std::string pending = People(*d.vault).AddPendingPerson("Pat", "reader").value();
  const auto heads = d.vault->records().PeekManifest().value()->Heads();
  EXPECT_TRUE(People(*d.vault).ReplaceMemberKey(pending).ok());
  EXPECT_EQ(d.vault->records().PeekManifest().value()->Heads(), heads);
}

// With the home key part attached, as the program does, replacing a key waits for the rotation
// past it: the key is removed and the ring holds a newer home key.
TEST(VaultPeople, ReplaceMemberKeyRotatesTheHomeKey) {
  SharingDevice d;
  d.also_attach = [](reconcile::Coordinator& v, reconcile::VaultSeams& seams) {
    keygen::HomeKeys::AttachTo(v, seams);
  };
  d.Reopen();
  const sharing::HomeMember wes = d.AddHomeMember("writer", 1000);
  const uint16_t before = d.vault->sync().CurrentKeyring()->HomeKey().gen;
  const base::Result<void> replaced = People(*d.vault).ReplaceMemberKey(wes.id);
  ASSERT_TRUE(replaced.ok()) << replaced.error().Text();
  EXPECT_GT(d.vault->sync().CurrentKeyring()->HomeKey().gen, before);
  const auto table = HomeRights::Of(*d.vault)->HomeRules();
  ASSERT_NE(table, nullptr);
  EXPECT_TRUE(rights::PersonKeys(*table, wes.id).empty());
}

TEST(VaultPeople, ViewForAWriterAndAnAdmin) {
  SharingDevice d;
  const sharing::HomeMember rea = d.AddHomeMember("reader", 1000);
  const sharing::HomeMember wes = d.AddHomeMember("writer", 1000);
  // Two invitations of one millisecond, ordered by their link ids.
  ASSERT_TRUE(d.vault->records()
                  .EditManifest([&](crdt::Doc& doc) -> base::Result<bool> {
                    const std::string by = d.Me(d.vault->VaultId()).id;
                    TAVRY_RETURN_IF_ERROR(
                        notedoc::PutInvite(doc, "linkB", "writer", by, 7000, 0, ""));
                    return notedoc::PutInvite(doc, "linkA", "reader", by, 7000, 0, "");
                  })
                  .ok());
  People people(*d.vault);
  Become(d, "admin");
  VaultPeopleView admin = people.VaultPeople();
  EXPECT_EQ(admin.my_role, "admin");
  EXPECT_TRUE(admin.may_manage);
  EXPECT_EQ(admin.roles, (std::vector<std::string>{"reader", "commenter", "writer", "admin"}));
  ASSERT_EQ(admin.invites.size(), 2u);
  EXPECT_EQ(admin.invites[0].link, "linkA");
  EXPECT_EQ(admin.invites[0].scope, base::Hex(d.vault->VaultId()));
  // Rows by rank, highest first.
  ASSERT_GE(admin.members.size(), 3u);
  EXPECT_EQ(admin.members[0].role, "admin");
  EXPECT_EQ(admin.members.back().id, rea.id);
  (void)wes;

  Become(d, "writer");
  VaultPeopleView writer = people.VaultPeople();
  EXPECT_EQ(writer.my_role, "writer");
  EXPECT_FALSE(writer.may_manage);
  EXPECT_TRUE(writer.roles.empty());
  base::JsonWriter w;
  w.Value(writer);
  const std::string json = w.Finish().value();
  EXPECT_NE(json.find("\"roles\":[]"), std::string::npos) << json;
  EXPECT_NE(json.find("\"roster\":[]"), std::string::npos) << json;
}

}  // namespace
}  // namespace tavry::membership
