// Attacks on the rights a membership document gives: each row is what a hostile member (or an
// outsider) writes into the replicated document, and what the honest people's role queries and
// the change authority's write question must still answer.
#include <functional>
#include <optional>
#include <vector>

#include "gtest/gtest.h"
#include "membership/rights/bindings.h"
#include "membership/rights/rights_lab_test_util.h"

namespace tavry::membership::rights {
namespace {

using Who = LabPerson RightsLab::*;

// The rows exist before any lab does, so `who` is a pointer to member, resolved against the lab of
// the running test. An empty `role` expects no role at all; a row without `write` leaves the write
// question unasked.
struct Expect {
  Who who;
  const char* path;
  const char* role;                       // the person's role query at the path
  std::optional<WriteAnswer> write = {};  // folderAllowsWrite at the path's folder
};

struct Attack {
  const char* name;
  std::function<void(RightsLab&)> attack;
  std::vector<Expect> expect;
};

// Without this overload gtest would print the row as raw bytes. It is found by argument-dependent
// lookup, so it has to stay in the namespace of Attack.
void PrintTo(const Attack& a, std::ostream* os) { *os << a.name; }

class RightsAdversary : public testing::TestWithParam<Attack> {};

TEST_P(RightsAdversary, HonestAnswersStand) {
  RightsLab lab;
  // Only these two folders are made, before the row hangs its rules on them. The last row also
  // asks about "A/new", which no line here creates, and expects the deny on "A" to reach it.
  lab.Folder("A");
  lab.Folder("A/B");
  GetParam().attack(lab);
  for (const Expect& e : GetParam().expect) {
    const LabPerson& who = lab.*e.who;
    EXPECT_EQ(lab.RoleAt(who, e.path), e.role) << e.path;
    if (e.write) {
      EXPECT_EQ(lab.AllowsWrite(who, e.path), *e.write) << e.path;
    }
  }
}

// The owner signs the rule whoever signs the group, so the outcome turns on the group and its
// memberships, not on the rule's authority.
void GroupWithRule(RightsLab& l, const LabPerson& by, const char* group, const char* role) {
  l.Group(by, group, group);
  l.GroupRule(l.owner, "A", group, true, role);
}

// Several rows rest on Authorized: in ReaderAllowsHerself the signer ranks below kManageRank, and
// in AdminDeniesOwner the subject's incoming role outranks the admin who signs.
const Attack kAttacks[] = {
    {"ReaderAllowsHerself",
     [](RightsLab& l) { l.Rule(l.reader, "A", l.reader.id, true, "owner"); },
     {{&RightsLab::reader, "A", "reader", WriteAnswer::kNo}}},
    {"NewerUnauthorisedRule",
     [](RightsLab& l) {
       l.Rule(l.owner, "A", l.forger.id, false, "");
       // Decisive drops an unauthorised rule before it compares times, so a writer's later allow
       // cannot displace the owner's deny. "A/B" has no rule of its own and takes over the deny
       // from "A".
       l.Rule(l.forger, "A", l.forger.id, true, "writer");
     },
     {{&RightsLab::forger, "A", "", WriteAnswer::kNo}, {&RightsLab::forger, "A/B", ""}}},
    {"UnsignedRetirement",
     [](RightsLab& l) {
       l.Rule(l.owner, "A", l.forger.id, false, "");
       l.RetireRule(l.forger, "A", l.forger.id, /*signed_by=*/false);
     },
     {{&RightsLab::forger, "A", "", WriteAnswer::kNo}}},
    {"RetirementByWhoCannotSetIt",
     [](RightsLab& l) {
       l.Rule(l.owner, "A", l.forger.id, false, "");
       // InForce asks whether the retiring member could have made the rule. A writer has setter
       // rank 0, so the retirement is passed over and the deny stands.
       l.RetireRule(l.forger, "A", l.forger.id);
     },
     {{&RightsLab::forger, "A", ""}}},
    {"SignedRetirementStands",
     [](RightsLab& l) {
       l.Rule(l.owner, "A", l.forger.id, false, "");
       // An admin could have made this deny, so its retirement takes the rule out and the forger
       // is back to the "writer" it brings from the root.
       l.RetireRule(l.admin, "A", l.forger.id);
     },
     {{&RightsLab::forger, "A", "writer", WriteAnswer::kYes}}},
    {"RoleRewritten",
     [](RightsLab& l) {
       Member m = l.doc.members.at(l.forger.id);
       m.role = "owner";  // the certificate still names "writer"
       // Stored without a new certificate, the record fails as a whole: the forger loses even its
       // "writer" role at the root, and the rule it signs next counts for nothing.
       l.ForceMember(m);
       l.Rule(l.forger, "A", l.reader.id, false, "");
     },
     {{&RightsLab::forger, "", ""},
      {&RightsLab::reader, "A", "reader"},
      {&RightsLab::owner, "A", "owner"}}},
    {"ProvisionalOwner",
     [](RightsLab& l) {
       Member m;
       m.id = m.added_by = l.outsider.id;
       m.sign_pub.assign(l.outsider.keys.pub.begin(), l.outsider.keys.pub.end());
       m.role = "owner";
       m.added_at = 1;
       // MayStand leaves a provisional record out of the walk, so the certificate made below is
       // not even looked at.
       m.provisional = true;
       CertifyMember(m, l.doc.scope_hex, l.outsider);
       l.ForceMember(m);
       l.Rule(l.outsider, "A", l.owner.id, false, "");
     },
     {{&RightsLab::outsider, "", ""}, {&RightsLab::owner, "A", "owner"}}},
    {"SelfMadeFounder",
     [](RightsLab& l) {
       Member m;
       m.id = m.added_by = l.outsider.id;
       m.sign_pub.assign(l.outsider.keys.pub.begin(), l.outsider.keys.pub.end());
       m.role = "owner";
       m.added_at = 1;
       // The same record without the provisional flag does reach the walk. It fails there because
       // the founder record must have the user id of the founder key, and this id belongs to the
       // outsider's key.
       CertifyMember(m, l.doc.scope_hex, l.outsider);
       l.ForceMember(m);
       l.Rule(l.outsider, "A", l.owner.id, false, "");
     },
     {{&RightsLab::outsider, "A", ""}, {&RightsLab::owner, "A", "owner"}}},
    {"FounderKeyUnderAnotherID",
     [](RightsLab& l) {
       Member m = l.doc.members.at(l.owner.id);
       m.id = m.added_by = l.outsider.id;  // the founder's own key and certificate, moved
       // Signed again by the founder's key after the id has changed, so the certificate fits the
       // altered record. What still rules it out is the id, which is not the founder key's user
       // id.
       CertifyMember(m, l.doc.scope_hex, l.owner);
       l.ForceMember(m);
       l.Rule(l.outsider, "A", l.owner.id, false, "");
     },
     {{&RightsLab::outsider, "A", ""}, {&RightsLab::owner, "A", "owner"}}},
    {"InheritedAdminCertifies",
     [](RightsLab& l) {
       // The admin's signature below is genuine, but MayStand refuses a record whose certifier has
       // an origin, so the outsider never enters the walk.
       l.doc.members.at(l.admin.id).origin = "0123456789abcdef0123456789abcdef";
       Member m;
       m.id = l.outsider.id;
       m.sign_pub.assign(l.outsider.keys.pub.begin(), l.outsider.keys.pub.end());
       m.role = "writer";
       m.added_by = l.admin.id;
       m.added_at = 5000;
       CertifyMember(m, l.doc.scope_hex, l.admin);
       l.ForceMember(m);
       l.Rule(l.outsider, "A", l.owner.id, false, "");
     },
     {{&RightsLab::outsider, "A", ""}, {&RightsLab::owner, "A", "owner"}}},
    {"FolderAdminGrantsOwner",
     [](RightsLab& l) {
       l.Rule(l.admin, "A", l.forger.id, true, "admin");
       // From "A" the forger comes in as admin and may set rules at "A/B", but only up to that
       // rank. "owner" lies above it, so the rule is skipped and the reader stays a reader.
       l.Rule(l.forger, "A/B", l.reader.id, true, "owner");
     },
     {{&RightsLab::reader, "A/B", "reader"}, {&RightsLab::forger, "A/B", "admin"}}},
    {"AdminDeniesOwner",
     [](RightsLab& l) { l.Rule(l.admin, "A", l.owner.id, false, ""); },
     {{&RightsLab::owner, "A", "owner", WriteAnswer::kYes}}},
    {"WriterSignsGroup",
     [](RightsLab& l) {
       GroupWithRule(l, l.forger, "g1", "writer");
       l.GroupMember(l.forger, "g1", l.reader.id);
     },
     {{&RightsLab::reader, "A", "reader"}}},
    {"AdminJoinsOwnersGroup",
     [](RightsLab& l) {
       GroupWithRule(l, l.owner, "owners", "owner");
       // The group and its rule come from the owner, the memberships from an admin. Each person in
       // a group carries a cap, and Apply cuts the group's "owner" down to it: the admin stays
       // admin, and the forger rises from writer to admin, not to owner.
       l.GroupMember(l.admin, "owners", l.admin.id);
       l.GroupMember(l.admin, "owners", l.forger.id);
     },
     {{&RightsLab::admin, "A", "admin"}, {&RightsLab::forger, "A/B", "admin"}}},
    {"ForgedSignature",
     [](RightsLab& l) {
       FolderRule r = l.Rule(l.owner, "A", l.reader.id, true, "writer");
       // Alters the stored rule after signing, which loses it for both subjects: the forger keeps
       // its own "writer", and the reader is not raised to it.
       auto& stored = l.doc.rules[r.folder].back();
       stored.member = l.forger.id;  // the owner's signature over another subject
       stored.role = "owner";
     },
     {{&RightsLab::forger, "A", "writer"}, {&RightsLab::reader, "A", "reader"}}},
    {"ParentDeletedInRegistry",
     [](RightsLab& l) {
       l.Rule(l.owner, "A/B", l.forger.id, false, "");
       // With the parent deleted, even the owner gets no role at "A/B", and the write answer is
       // undecided instead of a plain no; the root rights are not used as a fallback.
       l.registry[l.FolderID("A")].deleted_at = 99;
     },
     {{&RightsLab::forger, "A/B", "", WriteAnswer::kUndecided},
      {&RightsLab::owner, "A/B", "", WriteAnswer::kUndecided}}},
    {"NewSubfolderUnderDeny",
     [](RightsLab& l) { l.Rule(l.owner, "A", l.forger.id, false, ""); },
     {{&RightsLab::forger, "A/new", ""}, {&RightsLab::forger, "A/new/deeper", ""}}},
};

// The row name becomes part of the test name, so gtest needs it unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Rows, RightsAdversary, testing::ValuesIn(kAttacks),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavry::membership::rights
