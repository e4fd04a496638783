// The vault roster over a real vault folder: the listing, recording people, keeping it whole from
// the scopes this person founded, and removing somebody from everything with one place failing.
#include "people/roster.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/crypto.h"
#include "membership/vault/home_rights.h"
#include "notedoc/manifest/members.h"
#include "notedoc/manifest/profiles.h"
#include "notedoc/manifest/roster.h"
#include "notedoc/manifest/scope_links.h"
#include "people/vault_people.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "sharing/scope_founding.h"
#include "sharing/sharing_vault_test_util.h"

namespace tavry::membership {
namespace {

using sharing::HomeMember;
using sharing::NewPerson;
using sharing::SharingDevice;

const RosterEntry* RowOf(const std::vector<RosterEntry>& rows, const std::string& id) {
  for (const RosterEntry& r : rows) {
    if (r.id == id) return &r;
  }
  return nullptr;
}

// `member`'s own name in `scope`, as they sign it themselves.
void ClaimName(SharingDevice& d, const vsync::ScopeID& scope, const HomeMember& member,
               const std::string& name) {
  const notedoc::ProfileField f = notedoc::SignSelfField(
      base::Hex(scope), member.key.priv.span(),
      {.person = member.id, .field = "name", .value = name, .by = "", .at = 5000, .sig = {}});
  ASSERT_TRUE(
      d.vault->records()
          .EditScopeProfiles(scope, [&](crdt::Doc& doc) { return notedoc::PutSelfField(doc, f); })
          .ok());
}

TEST(VaultRoster, Listing) {
  SharingDevice d;
  Roster roster(*d.vault);
  EXPECT_TRUE(roster.VaultRoster().value().empty());

  // Ann holds keys in two scopes named alike and in one without a name.
  const HomeMember ann = NewPerson();
  const vsync::ScopeID trip1 = sharing::ScopeFounding(*d.vault).CreateScope("Trip").value();
  const vsync::ScopeID trip2 = sharing::ScopeFounding(*d.vault).CreateScope("Trip").value();
  const vsync::ScopeID bare = d.HoldScopeFoundedBy(std::nullopt);
  for (const vsync::ScopeID& s : {trip1, trip2, bare}) d.CertifyInScope(s, d.Me(s), ann, "reader");
  roster.RosterPut(ann.id, "Ann", "writer", d.vault->VaultId());
  // A scope of another vault records nobody; neither does an empty id.
  vsync::VaultID elsewhere{};
  elsewhere[0] = 9;
  const vsync::ScopeID foreign = d.HoldScopeFoundedBy(NewPerson(), elsewhere);
  roster.RosterPut(NewPerson().id, "Bo", "writer", foreign);
  roster.RosterPut("", "Nobody", "writer", d.vault->VaultId());
  const std::string pat = People(*d.vault).AddPendingPerson("Pat", "reader").value();
  const std::string gone = People(*d.vault).AddPendingPerson("Gil", "reader").value();
  ASSERT_TRUE(roster.RemovePersonEverywhere(gone).value().empty());

  const std::vector<RosterEntry> rows = roster.VaultRoster().value();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].name, "Ann");  // by name
  std::vector<std::string> labels{base::Hex(bare).substr(0, 8), "Trip", "Trip"};
  std::sort(labels.begin(), labels.end());
  EXPECT_EQ(rows[0].folders, labels);
  EXPECT_FALSE(rows[0].pending);
  const RosterEntry* p = RowOf(rows, pat);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p->pending);
  EXPECT_EQ(p->role, "reader");
  EXPECT_EQ(p->left_at, 0);
  const RosterEntry* g = RowOf(rows, gone);
  ASSERT_NE(g, nullptr);
  EXPECT_GT(g->left_at, 0);
  EXPECT_FALSE(g->pending);
}

// Members of a scope this person founded are put on the roster at their scope role; a name the
// member only gave themself is not this vault's to record.
TEST(VaultRoster, ReconcileFromFoundedScopes) {
  SharingDevice d;
  const vsync::ScopeID trip = sharing::ScopeFounding(*d.vault).CreateScope("Trip").value();
  const HomeMember ann = NewPerson(), bea = NewPerson();
  d.CertifyInScope(trip, d.Me(trip), ann, "commenter");
  ClaimName(d, trip, ann, "Ann");
  // A scope somebody else founded puts nobody on this vault's roster.
  const HomeMember other = NewPerson();
  const vsync::ScopeID theirs = d.HoldScopeFoundedBy(other);
  d.CertifyInScope(theirs, other, bea, "writer");

  Roster roster(*d.vault);
  roster.ReconcileRoster();
  std::vector<RosterEntry> rows = roster.VaultRoster().value();
  const RosterEntry* a = RowOf(rows, ann.id);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->name, "");
  EXPECT_EQ(a->role, "commenter");
  EXPECT_EQ(RowOf(rows, bea.id), nullptr);
  // Unchanged, a second pass writes nothing.
  const auto heads = d.vault->records().PeekManifest().value()->Heads();
  roster.ReconcileRoster();
  EXPECT_EQ(d.vault->records().PeekManifest().value()->Heads(), heads);
}

// One scope refuses the removal (this person does not manage it): its label comes back, the
// other places lose the person, and the roster entry leaves all the same.
TEST(VaultRoster, RemoveEverywhereWithOneScopeFailing) {
  SharingDevice d;
  const HomeMember ann = d.AddHomeMember("writer");
  const vsync::ScopeID ours = sharing::ScopeFounding(*d.vault).CreateScope("Ours").value();
  d.CertifyInScope(ours, d.Me(ours), ann, "reader");
  const HomeMember other = NewPerson();
  const vsync::ScopeID theirs = d.HoldScopeFoundedBy(other);
  ASSERT_TRUE(d.vault->records()
                  .EditScopeManifest(
                      theirs, [&](crdt::Doc& doc) { return notedoc::SetScopeName(doc, "Theirs"); })
                  .ok());
  d.CertifyInScope(theirs, other, ann, "reader");
  Roster roster(*d.vault);
  roster.RosterPut(ann.id, "Ann", "writer", d.vault->VaultId());

  EXPECT_EQ(roster.RemovePersonEverywhere(NewPerson().id).error().Text(), kNotOnRoster);
  EXPECT_EQ(roster.RemovePersonEverywhere(ann.id).value(), std::vector<std::string>{"Theirs"});
  auto home = d.vault->records().PeekManifest().value();
  EXPECT_FALSE(notedoc::Members(*home).at(ann.id).Active());
  EXPECT_FALSE(
      notedoc::Members(*d.vault->records().PeekScopeManifest(ours).value()).at(ann.id).Active());
  EXPECT_TRUE(
      notedoc::Members(*d.vault->records().PeekScopeManifest(theirs).value()).at(ann.id).Active());
  EXPECT_GT(RowOf(roster.VaultRoster().value(), ann.id)->left_at, 0);
}

}  // namespace
}  // namespace tavry::membership
