// Vault runtimes and their registry over real vault folders: opening in the background, calls
// finding their vault, events reaching their windows, closing while the coordinator opens,
// another process holding the folder, detaching, and shut-down.
#include "tavry/host/vault_service.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <ctime>

#include "reconcile/vaultdir/vault_lock.h"
#include "tavry/config/app_config.h"
#include "tavry/config/settings.h"
#include "tavry/host/vault_host_test_util.h"

namespace tavry {
namespace {

using namespace std::chrono_literals;
using testing::HostTest;

class VaultServiceTest : public HostTest {};

TEST_F(VaultServiceTest, AnOpenIsAnsweredAtOnceAndTheCoordinatorFollows) {
  std::string root = MadeVault("Notes");
  auto rt = Svc().opening().OpenPath({}, root);
  ASSERT_TRUE(rt.ok()) << rt.error().Text();
  auto got = Svc().CoordinatorWait({}, 30s);
  ASSERT_NE(got.coord, nullptr) << got.reason;
  EXPECT_TRUE((*rt)->StoreReady().Fired());
  ASSERT_TRUE(events_.WaitFor("vault:ready"));
  // No window shows any vault: the primary vault's events go to every window.
  auto all = events_.All();
  auto ready =
      std::find_if(all.begin(), all.end(), [](const auto& e) { return e.name == "vault:ready"; });
  EXPECT_EQ(ready->view, 0u);
  EXPECT_EQ(ready->args, appshell::Json::array({root}));
  EXPECT_EQ(Svc().SyncStatus({}).ready, true);

  // A second open of the root finds the runtime and announces nothing new.
  int changed = events_.Count("vaults:changed");
  auto again = Svc().opening().OpenPath({7}, root);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *rt);
  EXPECT_EQ(events_.Count("vaults:changed"), changed);
  EXPECT_EQ(Svc().Rt({7}), *rt);
}

TEST_F(VaultServiceTest, CallsFindTheirVaultByRuntimeWindowOrPrimary) {
  auto a = *Svc().opening().OpenPath({1}, MadeVault("A"));
  auto b = *Svc().opening().OpenPath({2}, MadeVault("B"));
  EXPECT_EQ(Svc().Rt({1}), a);
  EXPECT_EQ(Svc().Rt({2}), b);
  EXPECT_EQ(Svc().Rt({}), b) << "the last bound vault is primary";
  EXPECT_EQ(Svc().Rt({9}), b) << "an unknown window uses the primary vault";
  EXPECT_EQ(Svc().Rt(WithRuntime({2}, a)), a) << "a carried runtime wins";

  ASSERT_TRUE(Svc().CloseVault({1}).ok());
  EXPECT_EQ(Svc().Rt({1}), nullptr) << "a closed window's calls act on no vault";
  EXPECT_EQ(Svc().CloseVault({1}).error().Text(), app::kNoVaultOpen);
  EXPECT_EQ(Svc().CoordinatorWait({1}, 1s).reason, app::kNoVaultOpen);
  EXPECT_FALSE(a->IsClosing()) << "CloseVault leaves the vault open";

  // Events go only to the windows showing the runtime; a non-primary runtime with no window
  // reaches nobody.
  events_.Clear();
  Svc().EmitFor(b, "x");
  Svc().EmitFor(a, "y");
  EXPECT_EQ(events_.Names(2), std::vector<std::string>{"x"});
  EXPECT_EQ(events_.Count("y"), 0);
}

TEST_F(VaultServiceTest, OpenVaultsListsRecentVaultsFirstThenByName) {
  std::string beta = MadeVault("beta"), alpha = MadeVault("Alpha"), gamma = MadeVault("gamma");
  for (const auto& root : {beta, alpha, gamma})
    ASSERT_TRUE(Svc().opening().OpenPath({}, root).ok());
  RememberVault(gamma);
  std::vector<std::string> names;
  for (const OpenVaultRef& r : Svc().OpenVaults({})) names.push_back(r.name);
  EXPECT_EQ(names, (std::vector<std::string>{"gamma", "Alpha", "beta"}));
}

TEST_F(VaultServiceTest, ACloseBegunWhileTheCoordinatorOpensWaitsForIt) {
  std::string root = MadeVault("Notes");
  for (int i = 0; i < 3; ++i) {
    auto v = vault::Vault::Open(root, VaultOpening::VaultOptions(root));
    ASSERT_TRUE(v.ok());
    auto hold = VaultOpening::ClaimVault(root);
    ASSERT_TRUE(hold.ok());
    RuntimePtr rt = Svc().OpenAt({}, *v, std::move(*hold));
    Svc().Detach(rt).finish(nullptr, false);
    EXPECT_TRUE(rt->Closed().Fired());
    EXPECT_TRUE(rt->CoordReady().Fired());
    EXPECT_EQ(rt->Coordinator(), nullptr);
    EXPECT_EQ(Svc().RuntimeByRoot(root), nullptr);
    // Nothing holds the folder's lock any more.
    auto lock = reconcile::LockVault(root + "/.tavry");
    ASSERT_TRUE(lock.ok()) << lock.error().Text();
    (*lock)->Release();
  }
}

TEST_F(VaultServiceTest, AnEarlierRunsLeftoverTemporariesGoBesideTheOpen) {
  std::string root = MadeVault("Notes");
  const std::string stale = root + "/.tavry/state/.index.json.tmp42";
  std::ofstream(stale) << "half a write";
  struct timespec long_ago[2] = {{1000, 0}, {1000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, stale.c_str(), long_ago, 0), 0);
  // A note write killed after its temporary was filled, and one killed after the exchange, whose
  // temporary holds another program's save: only the copy goes.
  std::ofstream(root + "/n.md") << "the note\n";
  const std::string copy = root + "/.n.md.tmp7", displaced = root + "/.n.md.tmp8";
  std::ofstream(copy) << "the note\n";
  std::ofstream(displaced) << "saved by another program\n";
  const int64_t now = time(nullptr);
  auto age = [&](const std::string& path, int64_t seconds_ago) {
    struct timespec times[2] = {{now - seconds_ago, 0}, {now - seconds_ago, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
  };
  for (const auto& entry : std::filesystem::directory_iterator(root + "/.tavry")) {
    if (entry.is_regular_file()) age(entry.path().string(), 7200);  // a vault two hours old
  }
  age(copy, 3600);
  age(displaced, 3600);
  ASSERT_TRUE(Svc().opening().OpenVault({}, root).ok());
  ASSERT_NE(Svc().CoordinatorWait({}, 30s).coord, nullptr);
  ASSERT_TRUE(Svc().Shutdown());
  EXPECT_FALSE(std::filesystem::exists(stale)) << "the close waits for the sweep, which removed it";
  EXPECT_FALSE(std::filesystem::exists(copy));
  EXPECT_TRUE(std::filesystem::exists(displaced));
}

TEST_F(VaultServiceTest, AVaultOpenInAnotherProcessIsRefused) {
  std::string root = MadeVault("Notes");
  testing::OtherProcessHold other(root);
  auto refused = Svc().opening().OpenVault({}, root);
  other.LetGo();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().Text(), kAlreadyOpenElsewhere);
  EXPECT_EQ(Svc().RuntimeByRoot(root), nullptr);
  EXPECT_TRUE(Svc().opening().OpenVault({}, root).ok()) << "the lock went with the process";
}

TEST_F(VaultServiceTest, DetachingMovesWindowsToAnotherVault) {
  auto a = *Svc().opening().OpenPath({1}, MadeVault("A"));
  auto b = *Svc().opening().OpenPath({2}, MadeVault("B"));
  Svc().Bind({3}, b);
  events_.Clear();
  VaultInfo next = Svc().StopVault(b, nullptr);
  EXPECT_EQ(next.path, a->root);
  EXPECT_EQ(Svc().Rt({2}), a);
  EXPECT_EQ(Svc().Rt({}), a);
  b->Closed().Wait();
  // B's own start may still tell its windows of a change before they hear it closed.
  EXPECT_THAT(events_.Names(2), ::testing::Contains("vault:closed"));
  EXPECT_THAT(events_.Names(3), ::testing::Contains("vault:closed"));

  // The only vault detached: windows lose their entries and the next vault is empty.
  events_.Clear();
  EXPECT_EQ(Svc().StopVault(a, nullptr), VaultInfo{});
  EXPECT_EQ(Svc().Rt({1}), nullptr);
  EXPECT_EQ(Svc().Primary(), nullptr);
}

TEST_F(VaultServiceTest, APassStuckInASlowReadDoesNotHoldUpTheCloseAndOutlivesItSafely) {
  std::string root = MadeVault("Notes");
  std::atomic<bool> started{false};
  auto released = std::make_shared<Signal>(), finished = std::make_shared<Signal>();
  Svc().passes().SetIndexPass(
      [&started, released, finished](std::stop_token, const RuntimePtr& rt) {
        started = true;
        released->WaitFor(60s);  // a read that ignores the cancel, until the test lets it go
        (void)rt->v->search().Search("anything");  // the vault stays alive for it after the close
        (void)rt->KeepsPlainFiles();
        finished->Fire();
      });
  auto rt = *Svc().opening().OpenPath({}, root);
  ASSERT_NE(Svc().CoordinatorWait({}, 30s).coord, nullptr);
  for (int i = 0; i < 3000 && !started; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(started);
  rt.reset();
  EXPECT_TRUE(Svc().Shutdown());
  EXPECT_FALSE(finished->Fired());
  released->Fire();
  EXPECT_TRUE(finished->WaitFor(30s));
}

TEST_F(VaultServiceTest, ShutDownRemembersTheOpenVaultsAndEmptiesTheRegistry) {
  std::vector<std::string> roots = {MadeVault("A"), MadeVault("B"), MadeVault("C")};
  for (const auto& r : roots) ASSERT_TRUE(Svc().opening().OpenPath({}, r).ok());
  auto closing = Svc().RuntimeByRoot(roots[1]);
  Svc().Detach(closing);
  EXPECT_TRUE(Svc().Shutdown());
  EXPECT_TRUE(Svc().AllRuntimes().empty());
  auto open = LoadAppConfig().open_vaults;
  std::sort(open.begin(), open.end());
  EXPECT_EQ(open, (std::vector<std::string>{roots[0], roots[2]}));
  for (const auto& r : roots) {
    auto lock = reconcile::LockVault(r + "/.tavry");
    EXPECT_TRUE(lock.ok()) << r;
  }
}

TEST_F(VaultServiceTest, RoundHoldsAndTheConnectionHold) {
  auto first = Svc().holds().HoldForRound();
  auto second = Svc().holds().HoldForRound();
  first();
  first();  // a second run gives back nothing more
  EXPECT_TRUE(Svc().holds().Holds().active);
  EXPECT_EQ(Svc().holds().Holds().rounds, 1);
  Svc().holds().HoldConnection(false);
  EXPECT_TRUE(Svc().holds().Holds().active);
  EXPECT_FALSE(Svc().holds().Holds().kind) << "still the round's kind";
  Svc().holds().HoldConnection(true);
  EXPECT_TRUE(Svc().holds().Holds().kind);
  second();
  Svc().holds().HoldConnection(false);
  EXPECT_FALSE(Svc().holds().Holds().active);

  EXPECT_FALSE(Svc().holds().FastSync());
  Svc().holds().SetFastSync(true);
  EXPECT_TRUE(Svc().holds().FastSync());
}

}  // namespace
}  // namespace tavry
