// Carrying a rotation through against dev nodes in this process: the envelopes for the other
// owners (and the one receiving side), the tags at every node, and the previous generation
// dropped only once nothing is owed.
#include "orgs/rotation_finish.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orgs/chain_publish.h"
#include "orgs/org_people_test_util.h"
#include "orgs/owner_envelope_take.h"
#include "orgs/realm_chain_test_util.h"
#include "orgs/realm_rotation.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "vlog/vlog.h"
#include "vsync/realm/owner_envelope.h"

namespace tavry::orgs {
namespace {

std::string Text(const base::Result<void>& r) { return r.ok() ? "" : r.error().Text(); }

// The debug lines too, while it lives.
struct DebugLog : reconcile::LogCapture {
  DebugLog() { vlog::SetLevel(vlog::kDebug); }
  ~DebugLog() { vlog::SetLevel(vlog::kInfo); }
  bool Has(std::string_view text) const { return Text().find(text) != std::string::npos; }
};

class RotationFinishTest : public ::testing::Test {
 protected:
  void Publish() {
    ASSERT_EQ(Text(PublishRealmChain(*org_.acme.person, org_.acme.root(), org_.acme.membership)),
              "");
  }
  base::Result<void> Rotate(TestPerson& who) {
    return RotateRealm(*who.person, who.root(), "acme");
  }
  base::Result<void> Finish() {
    return FinishRotation(*org_.acme.person, org_.acme.root(), "acme");
  }
  vsync::PubKey List() const { return org_.acme.realm.ListID(); }
  uint64_t Asked(devnode::Node& node, const std::string& kind) {
    return node.counters().BucketRequests(kind);
  }
  // The entry's previous generation is held: the rotation is not carried through.
  bool Owing(ManagedOrg& org) { return !org.Entry().prev_seed.IsZero(); }
  vsync::Membership MembershipIn(TestPerson& p) {
    auto set = identity::PeekPersonSetLocked(*p.person, p.root());
    return *vsync::MembershipOf((*set)->memberships, "acme");
  }

  ManagedOrg org_;
};

// Of the owners the owners' part lists (as the membership service names them, whatever role the
// people document gives), only a live other one with both keys is handed the generation; the one
// without a box key keeps the debt (and the previous generation) open. The receiving device takes
// the envelope the chain bears out, and no envelope an admin could forge.
TEST_F(RotationFinishTest, EnvelopesReachOnlyLiveOtherOwnersAndOnlyTheChainsAreTaken) {
  TestPerson o1, o2, gone;
  const Joined j1 = MakeOwner(org_, o1), j2 = MakeOwner(org_, o2), jg = MakeOwner(org_, gone);
  // An owner in the people document only, as any admin could write it there.
  const Joined pretender = JoinSettled(org_, "member");
  const Joined boxless = JoinAt(org_, "owner");
  vsync::ListTag tag = TagFor(boxless);
  tag.box = {};
  PutTagAt(org_, *org_.node, boxless.key, tag);
  ASSERT_TRUE(org_.Current()
                  .EditDoc([&](RealmDocument& doc) {
                    vsync::RealmPerson p = doc.Person(boxless.invite);
                    p.role = "owner";
                    doc.Put(p);
                    vsync::RealmPerson o = doc.Person(pretender.invite);
                    o.role = "owner";
                    doc.Put(o);
                    vsync::RealmPerson g = doc.Person(jg.invite);
                    g.removed_at = 5;
                    doc.Put(g);
                    return true;
                  })
                  .ok());
  Settle(org_);
  Publish();
  DebugLog log;
  ASSERT_EQ(Text(Rotate(o1)), "");
  EXPECT_TRUE(log.Has("[sync] realm: generation 1 still owes an owner their envelope"));
  const RealmManager m1 = RealmManager::Of(*o1.person, o1.root(), "acme").value();
  const std::map<std::string, uint32_t> enveloped =
      OpenOwners(m1, m1.ReadDoc()->doc.owners)->enveloped;
  EXPECT_EQ(enveloped.at(j2.invite), 1u);
  for (const Joined* j : {&j1, &jg, &boxless, &pretender}) {
    auto at = enveloped.find(j->invite);
    EXPECT_TRUE(at == enveloped.end() || at->second != 1) << j->invite;
  }
  for (const Joined* j : {&boxless, &pretender}) {
    EXPECT_TRUE(org_.node->lists().Mine(List(), j->key.pub).grant.empty()) << j->invite;
  }
  EXPECT_FALSE(m1.entry().prev_seed.IsZero()) << "an owner is still owed";

  const base::Key32 root2 = *RootSecret(o2.root());
  ASSERT_EQ(Text(TakeOwnerEnvelope(*o2.person, o2.root(), root2, MembershipIn(o2))), "");
  const vsync::RealmEntry taken = RealmManager::Of(*o2.person, o2.root(), "acme")->entry();
  EXPECT_EQ(taken.gen, 1u);
  EXPECT_EQ(taken.seed, m1.entry().seed);

  // Anybody who may leave a grant at the list can seal an envelope to an owner's box key.
  const vsync::PubKey box2 = vsync::MemberBoxKey(root2, List()).pub;
  for (const uint32_t gen : {1u, 2u}) {
    vsync::Realm forged{{}, gen, {org_.acme.realm.ID32(), List()}, org_.acme.realm.seed};
    base::RandomBytes(forged.seed.mutable_span());
    auto sealed = vsync::SealOwnerEnvelope(box2, forged, "");
    ASSERT_TRUE(sealed.ok());
    ASSERT_TRUE(org_.node->lists().Grant(List(), j2.key.pub, *sealed).ok());
    EXPECT_EQ(Text(TakeOwnerEnvelope(*o2.person, o2.root(), root2, MembershipIn(o2))),
              kEnvelopeNotBorneOut)
        << gen;
    EXPECT_EQ(RealmManager::Of(*o2.person, o2.root(), "acme")->entry(), taken) << gen;
  }
}

// Each node's tags are sealed to the new tag key once per generation; a node whose list cannot be
// read stays owed, and so does the previous generation, until nothing is owed.
TEST_F(RotationFinishTest, TagsAreResealedOncePerNodeAndGenerationUntilNothingIsOwed) {
  devnode::Options refusing;
  refusing.faults.refuse_kind = "list-read";
  refusing.faults.refuse_text = "not today";
  std::unique_ptr<devnode::Node> far = devnode::Node::Start(refusing).value();
  const vsync::NodeRef far_ref{"tcp://" + far->Addresses().front().second, 0};
  const Joined bea = JoinSettled(org_, "member");
  PutTagAt(org_, *far, bea.key, TagFor(bea));
  // A tag that names nobody is no member's to re-seal.
  auto nameless = vsync::SealListTag(org_.acme.realm.TagKey().pub, vsync::ListTag{});
  ASSERT_TRUE(org_.node->lists().Join(List(), base::Ed25519Random().pub, *nameless).ok());
  auto far_too = [&](bool on) {
    ASSERT_TRUE(org_.Current()
                    .EditDoc([&](RealmDocument& doc) {
                      doc.doc.nodes.clear();
                      if (on) doc.doc.nodes.push_back(far_ref);
                      return true;
                    })
                    .ok());
  };
  far_too(true);
  Publish();
  {
    DebugLog log;
    ASSERT_EQ(Text(Rotate(org_.acme)), "");
    EXPECT_TRUE(log.Has("reading the list at " + far_ref.addr + " to re-seal its tags"));
    EXPECT_TRUE(log.Has("[sync] realm: generation 1 still owes a node its tags"));
  }
  EXPECT_EQ(Asked(*org_.node, "list-retag"), 1u);
  const gob::Bytes resealed = *org_.node->lists().TagOf(List(), bea.key.pub);
  EXPECT_EQ(vsync::OpenListTag(*org_.Current().realm(), resealed)->invite, bea.invite);
  EXPECT_TRUE(Owing(org_));

  const uint64_t home_reads = Asked(*org_.node, "list-read");
  const uint64_t far_reads = Asked(*far, "list-read");
  ASSERT_EQ(Text(Finish()), "");
  EXPECT_EQ(Asked(*org_.node, "list-read"), home_reads) << "the home node's tags are done";
  EXPECT_GT(Asked(*far, "list-read"), far_reads);
  EXPECT_TRUE(Owing(org_));

  far_too(false);
  ASSERT_EQ(Text(Finish()), "");
  EXPECT_FALSE(Owing(org_));
  const uint64_t doc_reads = Asked(*org_.node, "list-doc-get");
  ASSERT_EQ(Text(Finish()), "");
  EXPECT_EQ(Asked(*org_.node, "list-doc-get"), doc_reads) << "nothing to carry through";

  ASSERT_EQ(Text(Rotate(org_.acme)), "");
  EXPECT_EQ(Asked(*org_.node, "list-retag"), 2u) << "a new generation visits every node again";
  EXPECT_FALSE(Owing(org_));
}

}  // namespace
}  // namespace tavry::orgs
