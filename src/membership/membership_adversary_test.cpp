// Attacks on who signs as whom: each row forges device records, member records or envelopes, and
// states the verdict an honest device's store reaches on the change the attacker then sends.
#include <functional>
#include <set>

#include "gtest/gtest.h"
#include "membership/bucket_binding.h"
#include "membership/confirm_member.h"
#include "membership/device_keys.h"
#include "membership/membership_lab_test_util.h"
#include "membership/membership_verifier.h"
#include "membership/rights/bindings.h"

namespace tavry::membership {
namespace {

using rights::Member;
using rights::Membership;
using rights::RightsLab;
using vsync::Verdict;

// A shared scope founded by `founder`, with its own member record.
struct Scope {
  Membership doc;
  explicit Scope(const LabPerson& founder) {
    doc.scope_hex = "5c0be5c0be5c0be5c0be5c0be5c0be00";
    doc.founder.assign(founder.keys.pub.begin(), founder.keys.pub.end());
    Enter(founder, founder, "owner");
  }
  // A member record for `who` with `whose` keys, certified by `by` (the scope founder).
  void Enter(const LabPerson& who, const LabPerson& by, const char* role,
             const LabPerson* whose = nullptr) {
    Member m;
    m.id = who.id;
    const LabPerson& keys = whose != nullptr ? *whose : who;
    m.sign_pub.assign(keys.keys.pub.begin(), keys.keys.pub.end());
    m.role = role;
    m.added_by = by.id;
    m.added_at = 5;
    rights::CertifyMember(m, doc.scope_hex, by);
    doc.members[m.id] = m;
  }
};

struct World {
  RightsLab lab;
  LabDevice o1 = AddDevice(lab.doc, lab.owner);
  LabDevice o2 = AddDevice(lab.doc, lab.owner);
  LabDevice f1 = AddDevice(lab.doc, lab.forger);
  std::optional<Scope> scope;
  std::set<vsync::DeviceID> unlisted;  // home devices the vault's keyring lacks

  // What an honest device's store says of the change.
  Verdict Judge(const SignedChange& c, MembershipVerifier* out = nullptr) const {
    const auto home = lab.Table();
    std::vector<ScopeDoc> scopes;
    std::optional<rights::RuleTable> scope_table;
    if (scope) {
      scope_table = rights::RuleTableOf(scope->doc, {});
      scopes.push_back({&scope->doc, &*scope_table});
    }
    MembershipVerifier local;
    MembershipVerifier& v = out != nullptr ? *out : local;
    DeviceKeyTable keys = BuildDeviceKeys(lab.doc, *home, scopes);
    keys.MarkUnlisted(
        [&](const vsync::DeviceID& d, const DeviceKey&) { return !unlisted.count(d); });
    v.Replace(std::move(keys));
    vsync::KnownAuthors authority(v);
    vsync::DecodedEnvelope env{c.attribution, c.signature, {}};
    return vsync::JudgeArrivedChange(&v, authority, c.key, env, nullptr);
  }
};

// A scope the outsider founded publishes the home device `target`'s id under the outsider's own
// device key; the device that signs with that key.
LabDevice ScopeRepublishes(World& w, const vsync::DeviceID& target) {
  w.scope.emplace(w.lab.outsider);
  LabDevice fake = AddDevice(w.scope->doc, w.lab.outsider);
  auto rec = w.scope->doc.devices.extract(base::Hex(fake.id));
  rec.key() = base::Hex(target);
  rec.mapped().id = rec.key();
  const auto cert = UserOf(w.lab.outsider).CertifyDevice(target, fake.keys.pub, fake.box, 10);
  rec.mapped().cert.assign(cert.begin(), cert.end());
  w.scope->doc.devices.insert(std::move(rec));
  fake.id = target;
  return fake;
}

struct DeviceAttack {
  const char* name;
  // Forges what it needs and answers the change the attacker sends.
  std::function<SignedChange(World&)> attack;
  Verdict verdict;
};

void PrintTo(const DeviceAttack& a, std::ostream* os) { *os << a.name; }

class DeviceAdversary : public testing::TestWithParam<DeviceAttack> {};

TEST_P(DeviceAdversary, HonestVerdict) {
  World w;
  const SignedChange change = GetParam().attack(w);
  EXPECT_EQ(w.Judge(change), GetParam().verdict);
}

const vsync::NoteID kNote = {1, 2, 3};

const DeviceAttack kDeviceAttacks[] = {
    {"OwnerDevicesVerifyEachOther", [](World& w) { return SignChange(w.o2, w.lab.owner, kNote); },
     Verdict::kAllow},
    {"ScopeSubstitutesHomeDevice",
     [](World& w) { return SignChange(ScopeRepublishes(w, w.o1.id), w.lab.owner, kNote); },
     Verdict::kRefuse},
    {"FakeHomeMemberInScope",
     [](World& w) {
       // The scope founder enters the home reader under her own keys, with a device.
       w.scope.emplace(w.lab.outsider);
       w.scope->Enter(w.lab.reader, w.lab.outsider, "owner", &w.lab.outsider);
       const LabDevice d = AddDevice(w.scope->doc, w.lab.reader, &w.lab.outsider);
       return SignChange(d, w.lab.reader, kNote);
     },
     Verdict::kHold},
    {"UncertifiedDevice",
     [](World& w) {
       const LabDevice d = AddDevice(w.lab.doc, w.lab.reader, &w.lab.forger);
       return SignChange(d, w.lab.reader, kNote);
     },
     Verdict::kHold},
    {"DeviceSignsAsOtherUser", [](World& w) { return SignChange(w.f1, w.lab.owner, kNote); },
     Verdict::kRefuse},
    {"UnknownDevice", [](World& w) { return SignChange(NewLabDevice(), w.lab.owner, kNote); },
     Verdict::kHold},
    {"DeviceTheKeyringLacks",
     [](World& w) {
       w.unlisted.insert(w.o2.id);
       return SignChange(w.o2, w.lab.owner, kNote);
     },
     Verdict::kHold},
    {"ScopeRepublishesAnUnlistedHomeDevice",
     [](World& w) {
       // The home device stays known though unlisted: a scope cannot give it another key.
       w.unlisted.insert(w.o1.id);
       return SignChange(ScopeRepublishes(w, w.o1.id), w.lab.outsider, kNote);
     },
     Verdict::kHold},
};

INSTANTIATE_TEST_SUITE_P(Rows, DeviceAdversary, testing::ValuesIn(kDeviceAttacks),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DeviceAdversary, RevokedDeviceWrites) {
  World w;
  w.lab.doc.devices[base::Hex(w.f1.id)].revoked_at = 20;
  MembershipVerifier v;
  // Its key checks nothing any more: what it sends is held; its record says it is revoked.
  EXPECT_EQ(w.Judge(SignChange(w.f1, w.lab.forger, kNote), &v), Verdict::kHold);
  ASSERT_TRUE(v.Lookup(w.f1.id));
  EXPECT_TRUE(v.Lookup(w.f1.id)->revoked);
  EXPECT_FALSE(v.Lookup(w.o1.id)->revoked);
}

// A provisional record as adoption writes it for a device holding the vault key.
std::string Provisional(RightsLab& lab, const char* role) {
  const LabPerson p = rights::NewLabPerson();
  Member m;
  m.id = p.id;
  m.sign_pub.assign(p.keys.pub.begin(), p.keys.pub.end());
  m.role = role;
  m.added_at = 30;
  m.provisional = true;
  lab.ForceMember(m);
  return p.id;
}

TEST(ConfirmAdversary, OnlyARankHighEnoughAdmits) {
  struct Case {
    const char* name;
    LabPerson RightsLab::*by;
    const char* role;
    bool admitted;
  };
  const Case cases[] = {
      {"ConfirmByWriter", &RightsLab::forger, "reader", false},
      {"AdminConfirmsOwner", &RightsLab::admin, "owner", false},
      {"AdminConfirmsWriter", &RightsLab::admin, "writer", true},
      {"OwnerConfirmsOwner", &RightsLab::owner, "owner", true},
  };
  for (const Case& c : cases) {
    RightsLab lab;
    const std::string key = Provisional(lab, c.role);
    auto changed = ConfirmMember(lab.doc, *lab.Table(), key, AdmitterOf(lab.*c.by));
    if (!c.admitted) {
      ASSERT_FALSE(changed.ok()) << c.name;
      EXPECT_EQ(changed.error().Text(), kAdmitRefused) << c.name;
      EXPECT_TRUE(lab.doc.members.at(key).provisional) << c.name;
      EXPECT_FALSE(lab.Table()->certified.count(key)) << c.name;
      continue;
    }
    ASSERT_TRUE(changed.ok() && *changed) << c.name;
    EXPECT_TRUE(lab.Table()->certified.count(key)) << c.name;
  }
  RightsLab lab;
  const std::string key = Provisional(lab, "reader");
  EXPECT_FALSE(ConfirmMember(lab.doc, *lab.Table(), key, std::nullopt).ok());
  // Nothing to confirm: no change and no error, whoever asks.
  EXPECT_FALSE(*ConfirmMember(lab.doc, *lab.Table(), "nobody", std::nullopt));
  EXPECT_FALSE(*ConfirmMember(lab.doc, *lab.Table(), lab.reader.id, std::nullopt));
}

TEST(BindAdversary, UnverifiedOwnerBinds) {
  RightsLab lab;
  const std::string key = Provisional(lab, "owner");
  LabPerson me{key, base::Ed25519Random()};
  BindInputs in{Admitter{key, me.keys}, true, rights::Bytes(32, 4), false, true, 3};
  // No record: the unverified owner binds nothing, from generation 0 or any other.
  EXPECT_FALSE(PlanBucketBinding(lab.doc, *lab.Table(), in).bind);
  EXPECT_FALSE(lab.doc.bucket_admin);
  // A record signed by a writer is no better.
  rights::BucketAdminRecord forged{rights::Bytes(32, 5), 0, lab.forger.id, {}};
  forged.sig = rights::SignBinding(lab.forger.keys.priv.span(),
                                   rights::BucketAdminBinding(lab.doc.scope_hex, forged));
  lab.doc.bucket_admin = forged;
  EXPECT_FALSE(PlanBucketBinding(lab.doc, *lab.Table(), in).bind);
  // A record by a certified owner is taken from its generation.
  rights::BucketAdminRecord real{rights::Bytes(32, 6), 4, lab.owner.id, {}};
  real.sig = rights::SignBinding(lab.owner.keys.priv.span(),
                                 rights::BucketAdminBinding(lab.doc.scope_hex, real));
  lab.doc.bucket_admin = real;
  const BindPlan plan = PlanBucketBinding(lab.doc, *lab.Table(), in);
  EXPECT_TRUE(plan.bind);
  EXPECT_EQ(plan.from, 4);
  EXPECT_FALSE(plan.rotate || plan.recorded);
}

}  // namespace
}  // namespace tavry::membership
