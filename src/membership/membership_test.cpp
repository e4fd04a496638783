/*
 * Checks how a membership document is adopted, listed and bound, mostly by running small tables of
 * cases against a fresh lab or an empty document. The adoption tests change a document, then
 * rebuild the rule table and the device keys from it to see who ended up certified. The listing
 * tests go from whole documents through `MemberRows` down to hand-made rows for `MergeMembers` and
 * `UnionMerged`. The rest cover the choice of signing scope and the plan for binding a bucket.
 * Tables derived from a document are snapshots, so they are built again after each change.
 */
#include <algorithm>

#include "gtest/gtest.h"
#include "membership/adoption.h"
#include "membership/bucket_binding.h"
#include "membership/device_keys.h"
#include "membership/members_list.h"
#include "membership/membership_lab_test_util.h"
#include "membership/rights/bindings.h"
#include "membership/signing_scope.h"

namespace tavry::membership {
namespace {

using rights::Membership;
using rights::RightsLab;

// One person with one new device. `user` is derived from `person` when the object is made, so
// `person` must stay declared first, and a test that swaps the person has to set `user` again as
// well.
struct Adopter {
  LabPerson person = rights::NewLabPerson();
  vident::User user = UserOf(person);
  LabDevice device = NewLabDevice();
  AdoptInputs In(const std::string& vault, bool founderish, int64_t gen = 0,
                 bool holds_master = false) const {
    // The inputs point at this object's `user`, so the adopter must outlive them.
    return {.user = &user,
            .device = device.id,
            .device_sign_pub = device.keys.pub,
            .device_box_pub = device.box,
            .vault_hex = vault,
            .founderish = founderish,
            .holds_master = holds_master,
            .home_gen = gen,
            .now = 500};
  }
};

TEST(Adoption, Table) {
  const std::string vault = "0123456789abcdef0123456789abcdef";
  {  // The founder: founder written, own record certified by itself, device certified.
    Adopter a;
    Membership doc;
    // The result tells whether the document changed, which is why the same call is expected to
    // return false when repeated.
    EXPECT_TRUE(AdoptMembership(doc, a.In(vault, true, 2)));
    const auto t = rights::RuleTableOf(doc, {});
    EXPECT_TRUE(t.certified.count(a.person.id));
    EXPECT_FALSE(doc.members.at(a.person.id).provisional);
    EXPECT_EQ(doc.key_gen, 2);
    // The single entry shows that the device's certificate was accepted along with its member.
    EXPECT_EQ(BuildDeviceKeys(doc, t, {}).size(), 1u);
    // Nothing to write the second time.
    EXPECT_FALSE(AdoptMembership(doc, a.In(vault, true, 2)));
  }
  {  // An existing record keeps its role and mark; its keys and times are not rewritten.
    RightsLab lab;
    Adopter a;
    // Takes over an identity the lab already certified but keeps the new device, so the member
    // record exists and the device record does not.
    a.person = lab.reader;
    a.user = UserOf(lab.reader);
    // This has to be a copy: a reference would follow the adoption and make the comparisons below
    // compare the record with itself.
    const auto before = lab.doc.members.at(lab.reader.id);
    EXPECT_TRUE(AdoptMembership(lab.doc, a.In(lab.doc.scope_hex, false)));  // its device is new
    const auto& after = lab.doc.members.at(lab.reader.id);
    EXPECT_EQ(after.role, "reader");
    EXPECT_EQ(after.cert, before.cert);
    EXPECT_EQ(after.added_at, before.added_at);
    EXPECT_FALSE(after.provisional);
    EXPECT_EQ(BuildDeviceKeys(lab.doc, *lab.Table(), {}).size(), 1u);
  }
  {  // A second person's first device, holding the vault key: a provisional owner without a
     // certificate, no rights; the vault keeps its founder.
    RightsLab lab;
    Adopter a;
    const auto founder = lab.doc.founder;
    EXPECT_TRUE(AdoptMembership(lab.doc, a.In(lab.doc.scope_hex, false, 0, true)));
    const auto& m = lab.doc.members.at(a.person.id);
    EXPECT_TRUE(m.provisional);
    EXPECT_EQ(m.role, "owner");
    EXPECT_TRUE(m.cert.empty());
    EXPECT_EQ(lab.doc.founder, founder);
    EXPECT_FALSE(lab.Table()->certified.count(a.person.id));
    // The device hangs from a member who is not certified, so its key does not enter the table.
    EXPECT_EQ(BuildDeviceKeys(lab.doc, *lab.Table(), {}).size(), 0u);
  }
  {  // A limited copy founds its own document: not provisional.
    Adopter a;
    Membership doc;
    // The same kind of new person as above, but on an empty document with `founderish` set, which
    // is what makes the record final.
    EXPECT_TRUE(AdoptMembership(doc, a.In(vault, true)));
    EXPECT_FALSE(doc.members.at(a.person.id).provisional);
  }
}

// A vault made before memberships names no founder: the device holding its master key founds it,
// so that the vault stays its owner's; a device without the master does not.
TEST(Adoption, FounderlessVault) {
  const std::string vault = "0123456789abcdef0123456789abcdef";
  {
    Adopter a;
    Membership doc;
    // `founderish` is false here, so holding the master is what leads to founding. The next block
    // differs in that one argument.
    EXPECT_TRUE(AdoptMembership(doc, a.In(vault, false, 0, true)));
    // The founder is stored as the raw signing key, not as the member id.
    EXPECT_EQ(doc.founder, rights::Bytes(a.user.sign_pub.begin(), a.user.sign_pub.end()));
    const auto t = rights::RuleTableOf(doc, {});
    EXPECT_TRUE(t.certified.count(a.person.id));
    EXPECT_FALSE(doc.members.at(a.person.id).provisional);
    EXPECT_EQ(BuildDeviceKeys(doc, t, {}).size(), 1u);
    EXPECT_FALSE(AdoptMembership(doc, a.In(vault, false, 0, true)));
  }
  {  // Without the master: recorded, but neither founder nor certified.
    Adopter a;
    Membership doc;
    // True although nobody gets certified: the uncertified record itself is a change.
    EXPECT_TRUE(AdoptMembership(doc, a.In(vault, false, 0, false)));
    EXPECT_TRUE(doc.founder.empty());
    EXPECT_TRUE(doc.members.at(a.person.id).provisional);
    EXPECT_TRUE(doc.members.at(a.person.id).cert.empty());
    EXPECT_FALSE(rights::RuleTableOf(doc, {}).certified.count(a.person.id));
    // The master holder who comes later founds it; the other stays uncertified.
    Adopter b;
    EXPECT_TRUE(AdoptMembership(doc, b.In(vault, false, 0, true)));
    const auto t = rights::RuleTableOf(doc, {});
    EXPECT_TRUE(t.certified.count(b.person.id));
    // Founding certifies the founder's own record and does not reach back to those who were
    // recorded earlier.
    EXPECT_FALSE(t.certified.count(a.person.id));
  }
  {  // Its own record, written uncertified before it founded, is certified as it founds.
    Adopter a;
    Membership doc;
    rights::Member early;
    early.id = a.person.id;
    early.sign_pub = rights::Bytes(a.user.sign_pub.begin(), a.user.sign_pub.end());
    early.role = "owner";
    early.added_at = 5;
    // Marked provisional and left without a certificate, so both must change for the checks below
    // to pass.
    early.provisional = true;
    doc.members[early.id] = early;
    EXPECT_TRUE(AdoptMembership(doc, a.In(vault, false, 0, true)));
    EXPECT_TRUE(rights::RuleTableOf(doc, {}).certified.count(a.person.id));
    EXPECT_FALSE(doc.members.at(a.person.id).provisional);
  }
}

// A record of this person's other identity, written uncertified (by a device that held it before
// the roots were merged).
void RecordWaiting(Membership& doc, const vident::User& u, const std::string& role) {
  rights::Member m;
  // The id is the identity's hex form, the same key the tests later use to find the record.
  m.id = u.id.Hex();
  m.sign_pub = rights::Bytes(u.sign_pub.begin(), u.sign_pub.end());
  m.role = role;
  m.added_at = 7;
  m.provisional = true;
  doc.members[m.id] = m;
}

TEST(Adoption, OtherIdentitiesAdmitted) {
  struct Case {
    const char* name;
    // A pointer to a lab field rather than a person, because each case builds its own lab with its
    // own keys.
    LabPerson RightsLab::*adopter;  // the adopting identity, certified in the lab
    const char* role;               // the other identity's recorded role
    bool admitted;
  };
  const Case cases[] = {
      {"by an owner", &RightsLab::owner, "admin", true},
      {"by an admin at its rank", &RightsLab::admin, "admin", true},
      {"not above the admitter", &RightsLab::admin, "owner", false},
      {"not by a writer", &RightsLab::forger, "reader", false},
  };
  for (const Case& c : cases) {
    RightsLab lab;
    Adopter a;
    a.person = lab.*c.adopter;
    a.user = UserOf(a.person);
    const vident::User other = UserOf(rights::NewLabPerson());
    RecordWaiting(lab.doc, other, c.role);
    const vident::User* others[] = {&other};
    AdoptInputs in = a.In(lab.doc.scope_hex, false);
    in.others = others;
    // The result is not checked here: the adopter's own device is new, so a refused identity does
    // not make it false.
    AdoptMembership(lab.doc, in);
    const rights::Member& m = lab.doc.members.at(other.id.Hex());
    EXPECT_EQ(lab.Table()->certified.count(m.id) == 1, c.admitted) << c.name;
    EXPECT_EQ(m.provisional, !c.admitted) << c.name;
    // Admission must not alter the recorded role, and neither must a refusal.
    EXPECT_EQ(m.role, c.role) << c.name;
    // Holds for refused identities too: they are left as they are and not written again on each
    // run.
    EXPECT_FALSE(AdoptMembership(lab.doc, in)) << c.name;  // nothing left to do
  }
  {  // The founder's own other identity admits itself, as owner.
    // The adopter is a stranger to this document. The other identity's key is the founder key, so
    // it needs no admitter of rank, and its recorded "writer" gives way to "owner", unlike in the
    // table above where the role is kept.
    Adopter a;
    const vident::User founder = UserOf(rights::NewLabPerson());
    Membership doc;
    doc.scope_hex = "0123456789abcdef0123456789abcdef";
    doc.founder = rights::Bytes(founder.sign_pub.begin(), founder.sign_pub.end());
    RecordWaiting(doc, founder, "writer");
    const vident::User* others[] = {&founder};
    AdoptInputs in = a.In(doc.scope_hex, false);
    in.others = others;
    EXPECT_TRUE(AdoptMembership(doc, in));
    EXPECT_TRUE(rights::RuleTableOf(doc, {}).certified.count(founder.id.Hex()));
    EXPECT_EQ(doc.members.at(founder.id.Hex()).role, "owner");
  }
}

TEST(MemberRows, CountsAndMerges) {
  RightsLab lab;
  const LabPerson second = lab.Join(lab.admin, "admin", lab.reader.id);  // same person
  const LabDevice r1 = AddDevice(lab.doc, lab.reader);
  const LabDevice r2 = AddDevice(lab.doc, lab.reader);
  const LabDevice s1 = AddDevice(lab.doc, second);
  // Revoked, so it must drop out of the tally: of the reader's three devices, r1 and s1 remain.
  lab.doc.devices[base::Hex(r2.id)].revoked_at = 99;
  // Day 100 puts the away limit at day 70, so a sighting at 1 ms is away and one 5 ms before `now`
  // is not.
  const int64_t now = int64_t{100} * 24 * 3600 * 1000;
  lab.doc.devices[base::Hex(r1.id)].seen_at = 1;  // long ago
  lab.doc.devices[base::Hex(s1.id)].protection = "device";
  lab.doc.devices[base::Hex(s1.id)].seen_at = now - 5;
  const LabPerson carried = lab.Join(lab.admin, "writer", lab.reader.id);
  // The origin keeps this key out of the reader's group although it names the same person, which
  // accounts for the fifth row.
  lab.doc.members[carried.id].origin = "ffffffffffffffffffffffffffffffff";

  const auto rows = MemberRows(lab.doc, second.id, now);
  ASSERT_EQ(rows.size(), 5u);  // owner, admin, forger, the reader folded, the carried key
  // The id alone is ambiguous, since the carried row is shown under the reader's id too. It has no
  // devices, and that tells the two apart.
  auto reader = std::find_if(rows.begin(), rows.end(), [&](const MemberInfo& r) {
    return r.id == lab.reader.id && r.devices;
  });
  ASSERT_NE(reader, rows.end());
  EXPECT_EQ(reader->devices, 2);
  // r1 has no protection set and counts; s1 has "device" and does not.
  EXPECT_EQ(reader->unprotected, 1);
  EXPECT_EQ(reader->away, 1);
  EXPECT_EQ(reader->seen_at, now - 5);
  // The id comes from the reader's record, the role from the higher-ranked second key.
  EXPECT_EQ(reader->role, "admin");
  // `self` was the second key, so the mark has to survive the fold into the reader's row.
  EXPECT_TRUE(reader->is_self);
  EXPECT_EQ(reader->fingerprint, Fingerprint(lab.reader.id));
  EXPECT_EQ(Fingerprint("a1b2c3d4e5"), "a1b2 c3d4");
  EXPECT_EQ(Fingerprint("a1b2"), "a1b2");
}

TEST(PersonHello, MergeMembersFoldsEachGroupIntoItsEarliestRow) {
  auto row = [](std::string id, int64_t added, int64_t removed, std::string role) {
    MemberInfo r;
    r.id = std::move(id);
    r.fingerprint = Fingerprint(r.id);
    r.color = "c-" + r.id;
    r.added_at = added;
    r.removed_at = removed;
    r.role = std::move(role);
    r.devices = 1;
    // Tied to the added time, so the later row is also the one seen last: rows added at 1 and 2
    // give 10 and 20.
    r.seen_at = added * 10;
    // Provisional by default, so that a single row that is not can be seen to clear the mark.
    r.provisional = true;
    return r;
  };
  auto groups = [](std::vector<std::string> ids) {
    MergedPersons m;
    // The keys must share one vector, because `MergeMembers` recognises a group by its pointer.
    // The ids stay in the order given, which need not be sorted.
    auto shared = std::make_shared<const std::vector<std::string>>(ids);
    for (const auto& id : ids) m[id] = shared;
    return m;
  };
  struct Case {
    std::string name;
    std::vector<MemberInfo> rows;
    MergedPersons groups;
    std::vector<std::string> ids;  // of the result, in order
    int64_t removed_at;            // of the folded row
    std::string role;
  };
  // In the tie case x and d were both added at 1, so the smaller id d wins, and the folded row
  // stands where x stood, ahead of c. In the first case a is earliest but removed at 9; b is not
  // removed, so the result is 0.
  const std::vector<Case> cases = {
      {"one removed, one not",
       {row("b", 2, 0, "writer"), row("a", 1, 9, "writer")},
       groups({"a", "b"}),
       {"a"},
       0,
       "writer"},
      {"both removed: the later",
       {row("a", 1, 7, "writer"), row("b", 2, 9, "writer")},
       groups({"a", "b"}),
       {"a"},
       9,
       "writer"},
      {"writer and admin",
       {row("a", 1, 0, "writer"), row("b", 2, 0, "admin")},
       groups({"a", "b"}),
       {"a"},
       0,
       "admin"},
      {"reader and a role off the ladder",
       {row("a", 1, 0, "reader"), row("b", 2, 0, "guest")},
       groups({"a", "b"}),
       {"a"},
       0,
       "reader"},
      {"equal ranks: the earliest row's",
       {row("b", 2, 0, "visitor"), row("a", 1, 0, "guest")},
       groups({"a", "b"}),
       {"a"},
       0,
       "guest"},
      {"equal AddedAt: by id, whatever the input order",
       {row("x", 1, 0, "writer"), row("c", 5, 0, "writer"), row("d", 1, 0, "writer")},
       groups({"x", "d"}),
       {"d", "c"},
       0,
       "writer"},
      {"a group id without a row",
       {row("a", 1, 0, "writer")},
       groups({"a", "ghost"}),
       {"a"},
       0,
       "writer"},
  };
  for (const Case& c : cases) {
    const std::vector<MemberInfo> out = MergeMembers(c.rows, c.groups);
    std::vector<std::string> ids;
    for (const MemberInfo& r : out) ids.push_back(r.id);
    EXPECT_EQ(ids, c.ids) << c.name;
    // Looking at the front works because in each case the first input row belongs to the group.
    EXPECT_EQ(out.front().removed_at, c.removed_at) << c.name;
    EXPECT_EQ(out.front().role, c.role) << c.name;
  }

  // The folded row keeps the earliest identity's id, claim, fingerprint and colour, and counts
  // everything; a later row gives the name.
  MemberInfo early = row("a", 1, 0, "writer"), late = row("b", 2, 0, "reader");
  early.claimed = true;
  late.name = "Ann";
  late.is_self = true;
  late.provisional = false;
  late.devices = 2;
  late.unprotected = 1;
  late.away = 1;
  // The later row is passed first, so the earliest must win by its added time and not by its
  // position.
  const MemberInfo folded = MergeMembers({late, early}, groups({"a", "b"})).front();
  EXPECT_EQ(folded.id, "a");
  EXPECT_TRUE(folded.claimed);
  EXPECT_EQ(folded.fingerprint, early.fingerprint);
  EXPECT_EQ(folded.color, "c-a");
  // The earliest row has no name, so the next one in order of addition supplies it.
  EXPECT_EQ(folded.name, "Ann");
  // One device from the early row and two from the late one.
  EXPECT_EQ(folded.devices, 3);
  EXPECT_EQ(folded.unprotected, 1);
  EXPECT_EQ(folded.away, 1);
  EXPECT_EQ(folded.seen_at, 20);
  EXPECT_TRUE(folded.is_self);
  EXPECT_FALSE(folded.provisional);

  const std::vector<MemberInfo> plain = {row("a", 1, 0, "writer"), row("b", 2, 3, "reader")};
  // Without groups even a removed row passes through with its time unchanged.
  const std::vector<MemberInfo> same = MergeMembers(plain, {});
  ASSERT_EQ(same.size(), 2u);
  EXPECT_EQ(same[1].removed_at, 3);
}

TEST(UnionMerged, JoinsThroughChains) {
  auto group = [](std::vector<std::string> keys) {
    MergedPersons m;
    auto shared = std::make_shared<const std::vector<std::string>>(keys);
    for (const auto& k : keys) m[k] = shared;
    return m;
  };
  // Only b is in both groups, so a and c can meet only through it.
  const auto joined = UnionMerged(group({"a", "b"}), group({"b", "c"}));
  EXPECT_EQ(*joined.at("a"), (std::vector<std::string>{"a", "b", "c"}));
  // This compares the pointers: the joined keys must share one vector, not merely hold equal ones.
  EXPECT_EQ(joined.at("c"), joined.at("a"));
  // An empty side hands back the other one as it is, so both keys keep their entries.
  EXPECT_EQ(UnionMerged({}, group({"x", "y"})).size(), 2u);
}

TEST(SigningScope, SmallestSharedCarrierElseHome) {
  const Id16 home{9}, s1{1}, s2{2};
  const Id16 two[] = {s2, s1, home};
  // s2 is listed first, so the answer follows the order of the ids and not of the list.
  EXPECT_EQ(SigningScopeOfNote(home, two), s1);
  const Id16 only_home[] = {home};
  EXPECT_EQ(SigningScopeOfNote(home, only_home), home);
  EXPECT_EQ(SigningScopeOfNote(home, {}), home);
  Id16 doc{0xF0, 0x1D, 0xE4, 0x01, 'S', 'C', 'P', 'E', 7};
  EXPECT_TRUE(IsScopeOwnKind(doc));
  // One changed byte inside the marker is enough for the id to be rejected.
  doc[4] = 'X';
  EXPECT_FALSE(IsScopeOwnKind(doc));
  const Id16 held[] = {s1};
  // Stands in for the lookup of a scope's own documents: scope {1} owns just {1, 0xAA}.
  auto own = [&](const Id16& s) { return std::vector<Id16>{Id16{s[0], 0xAA}}; };
  EXPECT_EQ(ScopeOfOwnDoc(Id16{1, 0xAA}, held, own), s1);
  // This would be s2's document, but s2 is not among the held scopes, so it is never asked and the
  // result is empty.
  EXPECT_FALSE(ScopeOfOwnDoc(Id16{2, 0xAA}, held, own));  // a scope no longer held: home
}

TEST(BucketBinding, Cases) {
  struct Case {
    const char* name;
    // The rows below are filled by position: four inputs on this line, then the expected plan.
    bool master, founderish, rotation, recorded_before;
    bool bind, recorded, rotate;
    int64_t from;
  };
  // The last input is always 3. The founder binds from 3, an existing valid record wins with its
  // own generation 1, and a rotation moves on to 4. Where nothing is bound, `from` stays 0.
  const Case cases[] = {
      {"NoMaster", false, true, true, false, false, false, false, 0},
      {"Founder", true, true, false, false, true, true, false, 3},
      {"RecordedAlready", true, false, true, true, true, false, false, 1},
      {"OlderVaultRotates", true, false, true, false, true, true, true, 4},
      {"OlderVaultDeferred", true, false, false, false, false, false, false, 0},
  };
  for (const Case& c : cases) {
    RightsLab lab;
    if (c.recorded_before) {
      rights::BucketAdminRecord r{rights::Bytes(32, 6), 1, lab.owner.id, {}};
      // Signed by the certified owner over the finished record, so the plan can accept it and has
      // nothing to record itself.
      r.sig = rights::SignBinding(lab.owner.keys.priv.span(),
                                  rights::BucketAdminBinding(lab.doc.scope_hex, r));
      lab.doc.bucket_admin = r;
    }
    BindInputs in{AdmitterOf(lab.owner), c.master,   rights::Bytes(32, 4),
                  c.founderish,          c.rotation, 3};
    const BindPlan p = PlanBucketBinding(lab.doc, *lab.Table(), in);
    EXPECT_EQ(p.bind, c.bind) << c.name;
    EXPECT_EQ(p.recorded, c.recorded) << c.name;
    EXPECT_EQ(p.rotate, c.rotate) << c.name;
    EXPECT_EQ(p.from, c.from) << c.name;
    // Planning also writes the new record into the document, and it must verify under the owner's
    // key. The guard keeps the optional from being read in cases that leave it empty.
    if (c.recorded) {
      EXPECT_TRUE(rights::VerifyBucketAdmin(
          lab.doc.scope_hex, lab.doc.members.at(lab.owner.id).sign_pub, *lab.doc.bucket_admin))
          << c.name;
    }
  }
}

}  // namespace
}  // namespace tavry::membership
