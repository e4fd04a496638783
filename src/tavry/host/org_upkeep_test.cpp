// The organisation upkeep of an open vault as the host runs it for a person who owns an
// organisation at a dev node and a dev hub on this machine: ticks that look for joins, none while
// sync is paused.
#include "tavry/host/org_upkeep.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/mutex.h"
#include "devhub/devhub.h"
#include "devnode/node.h"
#include "hubaccount/members.h"
#include "orgs/join_watch.h"
#include "orgs/owned_org_test_util.h"
#include "orgs/realm_manager.h"
#include "orgs/realm_settle.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/coordinator/sync/sync_rounds.h"
#include "tavry/host/realm_vault_upkeep.h"
#include "tavry/host/vault_host_test_util.h"
#include "vsync/realm/list_tag.h"

namespace tavry {
namespace {

using namespace std::chrono_literals;

// Polls `done` for up to 30 s.
bool Eventually(const std::function<bool()>& done) {
  for (auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;
       std::this_thread::sleep_for(5ms)) {
    if (done()) return true;
  }
  return done();
}

// Notes, at each call, whether the join watch of `org` was still armed then.
class WatchedVaultUpkeep final : public RealmVaultUpkeep {
 public:
  struct Call {
    bool armed = false;
    bool force = false;
  };
  explicit WatchedVaultUpkeep(std::string org) : org_(std::move(org)) {}
  void SettleRealmVault(reconcile::Coordinator&, bool force) override {
    const bool armed = orgs::RealmJoinsAwaited(org_).second;
    base::MutexLock lock(mu_);
    calls_.push_back({armed, force});
  }
  std::vector<Call> Calls() {
    base::MutexLock lock(mu_);
    return calls_;
  }

 private:
  const std::string org_;
  base::Mutex mu_;
  std::vector<Call> calls_ ABSL_GUARDED_BY(mu_);
};

class OrgUpkeepTest : public testing::HostTest {
 protected:
  // This person owns `org` at the dev node and opens a vault whose upkeep ticks every 5 ms;
  // `before_open` runs between the two.
  void OwnAndOpen(const std::string& org, const std::function<void()>& before_open = {}) {
    auto node = devnode::Node::Start(devnode::Options{});
    ASSERT_TRUE(node.ok());
    node_ = std::move(*node);
    WriteIdentity();
    dir_ = identity_->IdentityDir().value();
    org_ = orgs::OwnOrg(*Svc().person(), dir_, hub_, org,
                        vsync::NodeRef{"tcp://" + node_->Addresses().front().second, 0});
    if (before_open) before_open();
    Svc().passes().SetOrgTick(5ms);
    ASSERT_TRUE(Svc().folders().CreateVault({}, Folder("Team")).ok());
    c_ = Svc().CoordinatorWait({}, 30s).coord;
    ASSERT_NE(c_, nullptr);
    upkeep_ = OrgUpkeep::Of(*c_);
    ASSERT_NE(upkeep_, nullptr);
  }
  // Waits until `n` more ticks have ended.
  bool TicksPass(int64_t n) {
    const int64_t from = upkeep_->Ticks();
    return Eventually([&] { return upkeep_->Ticks() >= from + n; });
  }
  orgs::RealmManager Manager() {
    return orgs::RealmManager::Of(*Svc().person(), dir_, org_->membership.org).value();
  }

  devhub::DevHub hub_;
  std::unique_ptr<devnode::Node> node_;
  std::string dir_;
  std::optional<orgs::OrgOwnership> org_;
  std::shared_ptr<reconcile::Coordinator> c_;
  OrgUpkeep* upkeep_ = nullptr;
};

TEST_F(OrgUpkeepTest, WhileSyncIsPausedNoTickLooks) {
  ASSERT_NO_FATAL_FAILURE(OwnAndOpen("acme-paused"));
  c_->sync().rounds().SetSyncPaused(true);
  ASSERT_TRUE(TicksPass(2));  // a tick begun before the pause has ended
  orgs::WatchRealmJoins("acme-paused");
  const uint64_t reads = node_->counters().BucketRequests("list-read");
  ASSERT_TRUE(TicksPass(3));
  EXPECT_TRUE(orgs::RealmJoinsAwaited("acme-paused").second);  // still armed: nothing settled
  EXPECT_EQ(node_->counters().BucketRequests("list-read"), reads);

  c_->sync().rounds().SetSyncPaused(false);
  EXPECT_TRUE(Eventually([] { return !orgs::RealmJoinsAwaited("acme-paused").second; }));
}

// Every tick that looks keeps the vault in line with its organisation, not forced, after the
// look: a watch armed before the first tick has already been settled when the vault's upkeep
// first runs.
TEST_F(OrgUpkeepTest, EachTickKeepsTheVaultInLineAfterLookingForJoins) {
  auto vault_upkeep = std::make_shared<WatchedVaultUpkeep>("acme-vault");
  Svc().SetAttachForTesting([vault_upkeep](reconcile::Coordinator& vault, reconcile::VaultSeams&) {
    OrgUpkeep::Of(vault)->SetRealmVaultUpkeep(vault_upkeep);
  });
  ASSERT_NO_FATAL_FAILURE(OwnAndOpen("acme-vault", [] { orgs::WatchRealmJoins("acme-vault"); }));
  Svc().SetAttachForTesting(nullptr);
  ASSERT_TRUE(TicksPass(2));
  std::vector<WatchedVaultUpkeep::Call> calls = vault_upkeep->Calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_FALSE(calls.front().armed);
  for (const WatchedVaultUpkeep::Call& call : calls) EXPECT_FALSE(call.force);

  c_->sync().rounds().SetSyncPaused(true);
  ASSERT_TRUE(TicksPass(2));  // a tick begun before the pause has ended
  const size_t paused = vault_upkeep->Calls().size();
  ASSERT_TRUE(TicksPass(3));
  EXPECT_EQ(vault_upkeep->Calls().size(), paused);
}

// An invitation awaited in the people document and taken up on another device: the next tick
// reads the list, sees the invitee's tag with a user and settles the join into the document.
TEST_F(OrgUpkeepTest, AJoinOnTheListIsSeenAndSettled) {
  ASSERT_NO_FATAL_FAILURE(OwnAndOpen("acme-join"));
  ASSERT_TRUE(TicksPass(1));  // the first tick's membership upkeep has settled once
  hubaccount::HubClient owner(hub_.URL(), org_->membership.credential);
  auto made = owner.MemberInviteAs(0, "member");
  ASSERT_TRUE(made.ok());
  auto redeemed = hubaccount::HubClient(hub_.URL(), "").MemberRedeem(made->secret);
  ASSERT_TRUE(redeemed.ok());
  auto doc = Manager().EditDoc([&](orgs::RealmDocument& d) {
    vsync::RealmPerson bea = d.Person(made->id);
    bea.name = "Bea";
    d.Put(bea);
    return true;
  });
  ASSERT_TRUE(doc.ok());
  orgs::NotePendingJoins("acme-join", base::NowUnixMillis(), doc->doc);
  ASSERT_EQ(orgs::RealmJoinsAwaited("acme-join").first.count(made->id), 1u);

  const uint64_t joins = orgs::RealmJoins();
  vsync::ListTag tag;
  tag.invite = made->id;
  tag.member = redeemed->member;
  tag.user = "u-bea";
  auto sealed = vsync::SealListTag(org_->realm.TagKey().pub, tag);
  ASSERT_TRUE(sealed.ok());
  const base::Ed25519Pair bea_key = base::Ed25519Random();
  ASSERT_TRUE(node_->lists().Join(org_->realm.ListID(), bea_key.pub, *sealed).ok());
  ASSERT_TRUE(Eventually([&] { return orgs::RealmJoins() > joins; }));
  auto settled = Manager().ReadDoc();
  ASSERT_TRUE(settled.ok());
  EXPECT_EQ(settled->doc.people.at(made->id).user, "u-bea");
  EXPECT_EQ(settled->doc.people.at(made->id).member_key, bea_key.pub);
  EXPECT_TRUE(orgs::RealmJoinsAwaited("acme-join").first.empty());
}

}  // namespace
}  // namespace tavry
