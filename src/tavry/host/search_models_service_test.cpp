// Search by meaning as the program delivers it: the sample vault opened on a service whose model
// hosts are a dev node serving the test model table, so that the models arrive, the vault indexes
// itself in the background and a paraphrase finds a related note.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "samplevault/sample_files.h"
#include "tavry/host/model_loaders.h"
#include "tavry/host/sample_vault.h"
#include "tavry/host/search_models.h"
#include "tavry/host/test_models_test_util.h"
#include "tavry/host/vault_host_test_util.h"
#include "tavry/host/vault_open.h"

namespace tavry {
namespace {

class SearchModelsServiceTest : public testing::HostTest {
 protected:
  // The model states `model` went through, in order.
  std::vector<std::string> States(const std::string& model) {
    std::vector<std::string> out;
    for (const auto& e : events_.All()) {
      if (e.name != kModelProgressEvent || e.args.empty() || e.args[0].value("name", "") != model) {
        continue;
      }
      std::string status = e.args[0].value("status", "");
      if (out.empty() || out.back() != status) out.push_back(status);
    }
    return out;
  }
};

// A model's download, load and a vault's first indexing take minutes on a sanitized build on a
// machine loaded many times over.
constexpr std::chrono::seconds kLoaded{300};

TEST_F(SearchModelsServiceTest, TheSampleVaultIndexesItselfAndAnswersAParaphrase) {
  testing::ServedModels served((root_ / "cache").string());
  if (!served.Serves("multilingual-e5-small")) GTEST_SKIP() << "this build has no test models";
  const std::string folder = (root_ / "Sample").string();
  auto made = samplevault::MakeSampleVault(folder, samplevault::kMinNotes);
  ASSERT_TRUE(made.ok()) << made.error().Text();
  Svc().SetModelLoadersForTesting(ShellModelLoaders(
      [this](const std::string& name, const appshell::Json& args) {
        events_.Add({0, name, args});
      },
      served.catalogue));
  auto opened = Svc().opening().OpenVault({1}, folder);
  ASSERT_TRUE(opened.ok()) << opened.error().Text();

  ASSERT_TRUE(events_.WaitForMatch(
      kModelProgressEvent,
      [](const appshell::Json& state) {
        return state.value("name", "") == "multilingual-e5-small" &&
               state.value("status", "") == "ready";
      },
      kLoaded));
  std::vector<std::string> states = States("multilingual-e5-small");
  ASSERT_GE(states.size(), 2u);
  EXPECT_EQ(states.front(), "downloading");
  EXPECT_EQ(states.back(), "ready");
  ASSERT_TRUE(events_.WaitForMatch(
      "index:progress",
      [](const appshell::Json& p) { return p.value("done", false) && p.value("indexed", 0) > 0; },
      kLoaded))
      << "the vault never finished indexing";

  RuntimePtr rt = Svc().Rt({1});
  ASSERT_NE(rt, nullptr);
  // "Found a useful detail in an old letter." in other words. The first searches after the
  // re-ranker's files have arrived start its load; the searches after it score with it. Waiting
  // for the files rather than searching until they come leaves the download the machine.
  const std::string query = "an ancient correspondence held a helpful fact";
  auto reranker = std::dynamic_pointer_cast<LazyReranker>(Svc().models().search().StartReranker());
  ASSERT_NE(reranker, nullptr);
  ASSERT_TRUE(reranker->WaitFetchedForTesting(kLoaded)) << "the re-ranker's files never arrived";
  for (auto until = std::chrono::steady_clock::now() + kLoaded;
       !reranker->LoadedForTesting() && std::chrono::steady_clock::now() < until;) {
    ASSERT_TRUE(rt->v->search().Search(query).ok());
    reranker->WaitLoadedForTesting();
  }
  ASSERT_TRUE(reranker->LoadedForTesting());
  auto results = rt->v->search().Search(query);
  ASSERT_TRUE(results.ok()) << results.error().Text();
  int related = 0;
  for (const vault::SearchResult& r : *results) {
    if (!r.related) continue;
    ++related;
    EXPECT_FALSE(r.snippet.empty()) << r.rel_path;
  }
  EXPECT_GT(related, 0);
  // A word no note relates to, and none the word model knows: nothing by meaning.
  auto unrelated = rt->v->search().Search("xylophonist");
  ASSERT_TRUE(unrelated.ok()) << unrelated.error().Text();
  for (const vault::SearchResult& r : *unrelated) ADD_FAILURE() << "found " << r.rel_path;
  Svc().Shutdown();  // before the node and the environment go
}

}  // namespace
}  // namespace tavry
