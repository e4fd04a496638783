/*
 * Builds a small vault of four scopes and checks what the sharing views read out of it: which
 * scopes carry a note, whose rows appear, which scope is the target and who remains as a
 * candidate. The fixture first writes the membership documents, then has the vault hold the scopes
 * and refreshes the registry, so each test begins from a settled state. Tests add reasons through
 * further edits and query a ScopeAudiences made on demand. The last two tests reuse the fixture
 * for per-scope names and for describing an invitation link.
 */
#include "membership/scopes/scope_audience.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/crypto.h"
#include "base/json_writer.h"
#include "membership/scopes/scope_vault_test_util.h"
#include "membership/scopes/share_invitation.h"
#include "membership/vault/scope_naming.h"
#include "notedoc/containers.h"
#include "notedoc/manifest/invites.h"
#include "notedoc/manifest/members.h"
#include "notedoc/manifest/scope_note_writers.h"
#include "notedoc/manifest/scope_notes.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/scope_store.h"
#include "vsync/ids/note_ids.h"
#include "vsync/keys/key_test_util.h"

namespace tavry::membership {
namespace {

// kOther comes before kThird both by id and by the time it is added (200 against 300), so the
// order the candidates test expects holds under either sorting.
const std::string kOther = "0d000000000000000000000000000001";
const std::string kThird = "0d000000000000000000000000000002";

// Ids differ in the last byte alone and therefore sort by `n`, which the target test relies on.
vsync::ScopeID ScopeN(uint8_t n) {
  vsync::ScopeID s{};
  s[0] = 0x5c;
  s[15] = n;
  return s;
}

// The first byte differs from ScopeN's, so a note and a scope made with the same `n` never share
// an id.
vsync::NoteID NoteN(uint8_t n) {
  vsync::NoteID id{};
  id[0] = 0xa0;
  id[15] = n;
  return id;
}

struct AudienceVault {
  AudienceVault() {
    // A scope's founder is given as a public signing key. This person's key founds three scopes,
    // while the 32 bytes of 7 stand for somebody else, which makes `foreign` a scope this person
    // belongs to but did not found.
    const std::vector<uint8_t> mine(v.identity->user.sign_pub.begin(),
                                    v.identity->user.sign_pub.end());
    // The scopes have to exist before the edits below: Edit loads the membership document and
    // takes its value() unchecked.
    v.Scope(big, {.founder = mine});
    v.Scope(small, {.founder = mine});
    v.Scope(foreign, {.founder = std::vector<uint8_t>(32, 7)});
    v.Scope(alone, {.founder = mine});
    for (const vsync::ScopeID& s : {big, small, foreign}) {
      Edit(s, [&](crdt::Doc& doc) {
        AddMe(doc);
        Add(doc, kOther, 200);
      });
    }
    // With this person as its sole member, `alone` covers the founded scope that has nobody to
    // offer.
    Edit(alone, [&](crdt::Doc& doc) { AddMe(doc); });
    Edit(big, [&](crdt::Doc& doc) { Add(doc, kThird, 300); });
    v.Hold({big, small, foreign, alone});
    v.registry->RefreshScopes();
  }

  std::string Me() const { return v.identity->user.id.Hex(); }
  // ASSERT_TRUE returns from the function it stands in, so the helpers return void; a failure ends
  // the helper, not the test that called it. The role is writer, which is why no row may have
  // can_name set.
  void AddMe(crdt::Doc& doc) const {
    const auto& pub = v.identity->user.sign_pub;
    ASSERT_TRUE(
        notedoc::PutMember(
            doc,
            {.id = Me(), .sign_pub = {pub.begin(), pub.end()}, .role = "writer", .added_at = 100})
            .ok());
  }
  static void Add(crdt::Doc& doc, const std::string& id, int64_t at) {
    ASSERT_TRUE(notedoc::PutMember(doc, {.id = id, .role = "writer", .added_at = at}).ok());
  }
  // Each edit starts from the stored document, so edits add up: carrying one note twice with
  // different reasons leaves both reasons in its entry. The document id is the derived one, so
  // this serves the shared scopes and not the home scope.
  void Edit(const vsync::ScopeID& scope, const std::function<void(crdt::Doc&)>& edit) {
    vsync::DocStore& docs = reconcile::ScopeStore::Of(*v.vault);
    crdt::Doc doc = docs.Load(vsync::ManifestID(scope)).value();
    edit(doc);
    vsync::testing::WriteAsMember(*v.Ring(), scope, ScopeVault::KeyOf(scope), [&] {
      EXPECT_TRUE(docs.Commit(doc, vsync::ManifestID(scope)).ok());
    });
  }
  // Reasons are added at time 500, earlier than the 600 and 700 at which tests end them.
  void Carry(const vsync::ScopeID& scope, const vsync::NoteID& note, const std::string& reason) {
    Edit(scope, [&](crdt::Doc& doc) {
      ASSERT_TRUE(notedoc::AddScopeNoteVia(doc, base::Hex(note), reason, 500).ok());
    });
  }
  // Stamps every reason the note's entry holds, the entry itself left live.
  void StampReasons(const vsync::ScopeID& scope, const vsync::NoteID& note) {
    Edit(scope, [&](crdt::Doc& doc) {
      // The lookups are dereferenced without a check, so the note must already have been carried
      // into this scope.
      const notedoc::ObjId notes = notedoc::MapObj(doc, crdt::kRootObjId, "notes", false)->obj;
      const notedoc::ObjId entry = notedoc::MapObj(doc, notes, base::Hex(note), false)->obj;
      const notedoc::ObjId via = notedoc::MapObj(doc, entry, "via", false)->obj;
      // The reasons are read out before the loop, which then overwrites each of them in the
      // document. For a note carried by "direct" and "folder:f0", both end up holding 700.
      const auto entries = notedoc::ScopeNotes(doc);
      for (const auto& [reason, at] : *entries.at(base::Hex(note)).via) {
        doc.Put(via, reason, crdt::NewInt(700));
      }
      // The raw puts are closed as one change here, before Edit stores the document.
      doc.Commit("scope.membership", 1000);
    });
  }
  ScopeAudiences Audiences(bool with_identity = true) {
    return ScopeAudiences(*v.vault, HomeRights::Of(*v.vault)->Names(),
                          with_identity ? v.identity : nullptr);
  }

  ScopeVault v;
  // `small` sorts before `big` by id.
  const vsync::ScopeID small = ScopeN(1), big = ScopeN(2), foreign = ScopeN(3), alone = ScopeN(4);
};

// One reason that holds and comes from a folder is enough to make the audience inherited, in
// whichever scope it sits: `both` is direct in `small` and through a folder in `big`, so it counts
// two scopes and is inherited.
TEST(ScopeAudienceTest, InheritedFromTheReasonsThatHold) {
  AudienceVault a;
  const vsync::NoteID folder_only = NoteN(1), direct = NoteN(2), both = NoteN(3),
                      stamped = NoteN(4);
  a.Carry(a.small, folder_only, "folder:f0");
  a.Carry(a.small, direct, "direct");
  a.Carry(a.small, both, "direct");
  a.Carry(a.big, both, "folder:f0");
  a.Carry(a.big, stamped, "direct");
  a.Carry(a.big, stamped, "folder:f0");
  a.StampReasons(a.big, stamped);
  // Makes sure the entry itself is still live, so that the zero scopes expected below come from
  // the stamped reasons and not from a removed entry.
  ASSERT_TRUE(notedoc::ScopeNotes(**a.v.vault->records().PeekScopeManifest(a.big))
                  .at(base::Hex(stamped))
                  .Live());
  const struct {
    const char* name;
    vsync::NoteID note;
    bool inherited;
    size_t scopes;
  } cases[] = {
      {"folder only", folder_only, true, 1},
      {"direct only", direct, false, 1},
      {"direct here, folder there", both, true, 2},
      {"carried nowhere", NoteN(9), false, 0},
      // A live entry whose every reason is stamped shows neither the scope nor its people.
      {"every reason stamped", stamped, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ShareAudience audience = a.Audiences().NoteAudience(c.note);
    EXPECT_EQ(audience.inherited, c.inherited);
    EXPECT_EQ(audience.scopes.size(), c.scopes);
    if (c.scopes == 0) {
      EXPECT_TRUE(audience.people.empty());
      EXPECT_EQ(audience.scope, "");
      // Comparing the whole text also pins the empty form: the lists are written as [] and the
      // target as an empty string, rather than being left out.
      base::JsonWriter w;
      w.Value(audience);
      EXPECT_EQ(w.Finish().value(),
                R"({"scope":"","scopes":[],"people":[],"invites":[],"inherited":false})");
    }
  }
}

TEST(ScopeAudienceTest, PeoplePerScopeAndTheSmallerFoundedScopeAsTarget) {
  AudienceVault a;
  const vsync::NoteID note = NoteN(1);
  // `big` is carried first, so the order of carrying would give the wrong target; the smaller id
  // of `small` must decide. `foreign` cannot be the target, as this person did not found it.
  a.Carry(a.big, note, "direct");
  a.Carry(a.small, note, "direct");
  a.Carry(a.foreign, note, "direct");
  // A scope that lists the note without a reason that holds does not share it.
  a.Carry(a.alone, note, "direct");
  a.Edit(a.alone, [&](crdt::Doc& doc) {
    ASSERT_TRUE(notedoc::RemoveScopeNoteVia(doc, base::Hex(note), "direct", 600).ok());
  });
  const ShareAudience audience = a.Audiences().NoteAudience(note);
  EXPECT_EQ(audience.scope, base::Hex(a.small));
  ASSERT_EQ(audience.scopes.size(), 3u);
  int others = 0, me = 0;
  for (const SharePerson& p : audience.people) {
    EXPECT_NE(p.scope, base::Hex(a.alone));
    others += p.id == kOther;
    if (p.me) {
      ++me;
      EXPECT_EQ(p.id, a.Me());
      EXPECT_FALSE(p.can_name);
    }
    EXPECT_FALSE(p.can_name);  // writers all
  }
  EXPECT_EQ(others, 3);  // one row per scope
  EXPECT_EQ(me, 3);
  // `big` gives three rows (this person, kOther, kThird), `small` and `foreign` two each: 3 + 2 +
  // 2 = 7.
  EXPECT_EQ(audience.people.size(), 7u);
  // Without an identity, nobody is this person and nothing is the target.
  const ShareAudience anonymous = a.Audiences(false).NoteAudience(note);
  EXPECT_EQ(anonymous.scope, "");
  for (const SharePerson& p : anonymous.people) EXPECT_FALSE(p.me);
}

// Each scope but `big` drops out for a reason of its own: `small` already carries the note,
// `foreign` was founded by another key and `alone` has no other member.
TEST(ScopeAudienceTest, CandidatesLeaveOutCarryingUnfoundedAndLonelyScopes) {
  AudienceVault a;
  const vsync::NoteID note = NoteN(1);
  a.Carry(a.small, note, "direct");
  ScopeAudiences audiences = a.Audiences();
  const std::vector<ShareCandidate> candidates =
      audiences.ShareCandidates(audiences.NoteScopes(note));
  ASSERT_EQ(candidates.size(), 1u);
  EXPECT_EQ(candidates[0].scope, base::Hex(a.big));
  // `big` has three members, but this person is not a candidate, so two remain.
  ASSERT_EQ(candidates[0].people.size(), 2u);
  EXPECT_EQ(candidates[0].people[0].id, kOther);
  EXPECT_EQ(candidates[0].people[1].id, kThird);
  const std::vector<ScopeInfo> all = audiences.Scopes();
  ASSERT_EQ(all.size(), 4u);
  for (const ScopeInfo& s : all) {
    EXPECT_EQ(s.mine, s.id != base::Hex(a.foreign)) << s.id;
    // The member count leaves this person out: `alone` gives 0 and `big`, with three members,
    // gives 2.
    if (s.id == base::Hex(a.alone)) {
      EXPECT_EQ(s.members, 0);
    }
    if (s.id == base::Hex(a.big)) {
      EXPECT_EQ(s.members, 2);
    }
  }
}

// Scopes X and Y carry this person's vault name, Z a name of its own; a new vault name reaches the
// home scope, X and Y, and Z keeps its own.
TEST(ScopeSelfNamesTest, SetSelfNameKeepsAScopesOwnName) {
  AudienceVault a;
  HomeRights::Of(*a.v.vault)->AdoptMembershipNow();
  // `z` is the scope this person did not found; being a member there is enough to carry a name of
  // one's own.
  const vsync::ScopeID x = a.small, y = a.big, z = a.foreign;
  ScopeNaming naming(*a.v.vault, HomeRights::Of(*a.v.vault)->Names(), a.v.identity);
  ASSERT_TRUE(naming.SetSelfName("Ann").ok());
  ASSERT_TRUE(naming.SetScopeSelfName("Zed", z).ok());
  for (const vsync::ScopeID& s : {x, y}) EXPECT_EQ(naming.ScopeSelfClaim(s), "Ann");

  // By now `x` and `y` hold the old vault name "Ann" and `z` holds "Zed", so the second call has
  // both cases to tell apart.
  ASSERT_TRUE(naming.SetSelfName("Bea").ok());
  EXPECT_EQ(naming.ScopeSelfClaim(a.v.vault->VaultId()), "Bea");
  for (const vsync::ScopeID& s : {x, y}) EXPECT_EQ(naming.ScopeSelfClaim(s), "Bea");
  EXPECT_EQ(naming.ScopeSelfClaim(z), "Zed");
  // `alone` took the first name; a scope joined later gets the name once published.
  EXPECT_EQ(naming.ScopeSelfClaim(a.alone), "Bea");
  // Created after both SetSelfName calls, so only PublishScopeSelfNames can bring the name here.
  // The scope must be held and the registry refreshed before that call.
  const vsync::ScopeID later = ScopeN(5);
  a.v.Scope(later, {});
  a.Edit(later, [&](crdt::Doc& doc) { a.AddMe(doc); });
  a.v.Hold({a.small, a.big, a.foreign, a.alone, later});
  a.v.registry->RefreshScopes();
  naming.PublishScopeSelfNames();
  EXPECT_EQ(naming.ScopeSelfClaim(later), "Bea");
}

TEST(ShareInvitationTest, DescribesALinkWithTheNameGivenToIt) {
  AudienceVault a;
  const vsync::ScopeID home = a.v.vault->VaultId();
  vsync::LinkGrant grant;
  grant.role = "writer";
  grant.redeem_by = 9000;
  grant.link.bytes = {1, 2, 3};
  // The home document has a fixed id instead of a derived one, so the invitation goes in through
  // the vault's records and not through Edit.
  ASSERT_TRUE(a.v.vault->records()
                  .EditManifest([&](crdt::Doc& doc) {
                    return notedoc::PutInvite(doc, grant.link.String(), "writer", a.Me(), 100, 0,
                                              "");
                  })
                  .ok());
  HomeRights::Of(*a.v.vault)->AdoptMembershipNow();  // this person founds the home scope
  ScopeNaming naming(*a.v.vault, HomeRights::Of(*a.v.vault)->Names(), a.v.identity);
  // The name is given to the link's text, the same text the invitation was put under, and
  // DescribeLink has to find it again from the grant.
  auto named = naming.NameInScope(base::Hex(home), grant.link.String(), "Joan");
  ASSERT_TRUE(named.ok()) << named.error().Text();
  const ShareInvitation described =
      DescribeLink(*a.v.vault, HomeRights::Of(*a.v.vault)->Names(), home, grant);
  EXPECT_EQ(described.invitee_name, "Joan");
  EXPECT_EQ(described.link, grant.link.String());
  EXPECT_GE(described.members, 1);

  // A scope this device holds nothing of: what the grant says.
  const ShareInvitation unknown =
      DescribeLink(*a.v.vault, HomeRights::Of(*a.v.vault)->Names(), ScopeN(9), grant);
  // Scope and link come from the arguments, role and redeemBy (9000) from the grant; names, notes
  // and the member count stay empty or 0.
  base::JsonWriter w;
  w.Value(unknown);
  EXPECT_EQ(w.Finish().value(),
            "{\"scope\":\"" + base::Hex(ScopeN(9)) + "\",\"link\":\"" + grant.link.String() +
                "\",\"notes\":[],\"scopeName\":\"\",\"inviteeName\":\"\",\"role\":\"writer\","
                "\"redeemBy\":9000,\"members\":0}");
}

}  // namespace
}  // namespace tavry::membership
