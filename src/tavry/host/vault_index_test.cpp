// The index loop on an open vault that closes under it: a pass stuck in the embedder when the
// close began holds the coordinator, and what it writes afterwards is refused, never done on the
// parts the close let go.
#include "tavry/host/vault_index.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "reconcile/coordinator/vectors/semantic_index.h"
#include "tavry/host/model_stand_ins_test_util.h"
#include "tavry/service/method_table_test_util.h"

namespace tavry {
namespace {

// Embeds 4 zeros per text once let go; every call waits for that.
class HeldEmbedder final : public embed::Embedder {
 public:
  int Dims() const override { return 4; }
  std::string ModelID() const override { return "held"; }
  embed::Prefixes GetPrefixes() const override { return {"query: ", "passage: "}; }
  base::Result<std::vector<std::vector<float>>> Embed(
      const std::vector<std::string>& texts) override {
    entered = true;
    entered.notify_all();
    go.wait(false);
    return std::vector<std::vector<float>>(texts.size(), std::vector<float>(4, 0.5f));
  }
  std::atomic<bool> entered{false}, go{false};
};

// The vault as its loop sees it, except that no sync round is wanted: a test vault has no node,
// so the round it asks for at open never begins.
class NoSyncWanted final : public IndexVault {
 public:
  explicit NoSyncWanted(IndexVault& v) : v_(v) {}
  bool Current() override { return v_.Current(); }
  bool SyncWanted() override { return false; }
  bool SearchWanted() override { return v_.SearchWanted(); }
  uint64_t ChangeGen() override { return v_.ChangeGen(); }
  void SetEmbedder(std::shared_ptr<embed::Embedder> e) override { v_.SetEmbedder(std::move(e)); }
  void SetStatic(std::shared_ptr<embed::StaticEmbedder> s) override { v_.SetStatic(std::move(s)); }
  void SetReranker(std::shared_ptr<embed::Reranker> r) override { v_.SetReranker(std::move(r)); }
  std::unique_ptr<IndexPasses> NewIndexer(std::shared_ptr<embed::Embedder> e) override {
    return v_.NewIndexer(std::move(e));
  }
  void Progress(const embed::PassStats& s) override { v_.Progress(s); }

 private:
  IndexVault& v_;
};

class VaultIndexTest : public testing::MethodTableTest {
 protected:
  void OpenNotes() {
    ASSERT_NO_FATAL_FAILURE(OpenWith({{"Stove.md", "The wood burner keeps everyone warm.\n"}}));
    rt_ = Svc().Rt({1});
    coord_ = rt_->Coordinator();
    ASSERT_NE(coord_, nullptr);
    ASSERT_TRUE(coord_->WaitSettled());
  }

  RuntimePtr rt_;
  std::shared_ptr<reconcile::Coordinator> coord_;
};

TEST_F(VaultIndexTest, APassOutlivingTheCloseFailsWithTheVaultClosing) {
  Svc().passes().SetIndexPass(nullptr);
  ASSERT_NO_FATAL_FAILURE(OpenNotes());
  auto embedder = std::make_shared<HeldEmbedder>();
  VaultIndex vault(Svc(), rt_, coord_);
  EXPECT_TRUE(vault.Current());
  std::unique_ptr<IndexPasses> ix = vault.NewIndexer(embedder);
  base::Result<embed::PassStats> got = embed::PassStats{};
  std::thread pass([&] { got = ix->Pass({}, {}); });
  embedder->entered.wait(false);
  rt_->Close();
  EXPECT_FALSE(vault.Current());
  embedder->go = true;
  embedder->go.notify_all();
  pass.join();
  ASSERT_FALSE(got.ok());
  EXPECT_NE(got.error().Text().find("reconcile: the vault is closing"), std::string::npos)
      << got.error().Text();
  // The models' setters and marks reach nothing either.
  vault.SetEmbedder(nullptr);
  EXPECT_FALSE(vault.SearchWanted());
  EXPECT_EQ(vault.ChangeGen(), 0u);
}

// The vault's own loop, stuck in the embedder: the close gives up on it after 2 s with its log
// line, and the loop ends later, giving the shared model back.
TEST_F(VaultIndexTest, AStuckPassDoesNotHoldTheCloseLongerThanTwoSeconds) {
  testing::FakeWaitClock still(false);
  testing::CountingLoaders loaders;
  auto embedder = std::make_shared<HeldEmbedder>();
  loaders.open_embedder = [&](const base::Context&) -> base::Result<Loaded<embed::Embedder>> {
    return Loaded<embed::Embedder>{embedder, [&] { ++loaders.closed; }};
  };
  loaders.deliver = [](const base::Context&, const std::string&) {
    return base::Result<modelfetch::Installed>(base::Error::Wrap("", modelfetch::ErrNoHost));
  };
  Svc().SetModelLoadersForTesting(loaders.Make(still));
  VaultService& svc = Svc();
  svc.passes().SetIndexPass([&svc](std::stop_token stop, const RuntimePtr& rt) {
    std::shared_ptr<reconcile::Coordinator> c = rt->Coordinator();
    if (c == nullptr) return;
    VaultIndex vault(svc, rt, std::move(c));
    NoSyncWanted loop_vault(vault);
    RunIndexLoop(stop, {loop_vault, svc.models(), SystemWaitClock()}, SearchPlanFor("balanced"));
  });
  ASSERT_NO_FATAL_FAILURE(OpenNotes());
  embedder->entered.wait(false);

  std::vector<std::string> lines;
  base::Mutex mu;
  base::SetLogSink([&](std::string_view line) {
    base::MutexLock lock(mu);
    lines.emplace_back(line);
  });
  rt_->Close();
  {
    base::MutexLock lock(mu);
    bool logged = false;
    for (const std::string& l : lines) {
      logged |= l.find("[index] the pass did not stop in time; closing the vault anyway") !=
                std::string::npos;
    }
    EXPECT_TRUE(logged);
  }
  coord_.reset();
  rt_.reset();
  embedder->go = true;
  embedder->go.notify_all();
  while (loaders.closed == 0) std::this_thread::yield();
  base::SetLogSink({});
  EXPECT_EQ(loaders.embedder_loads.load(), 1);
}

}  // namespace
}  // namespace tavry
