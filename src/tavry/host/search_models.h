// The process's static model and re-ranker, beside the shared embedding model. The static model
// is fetched and loaded once in the background and kept; the re-ranker is fetched once in the
// background, loaded only when a search asks it to score, and unloaded after two minutes unused.
//
//   models.StartStatic();                                  // any vault's index loop; once
//   std::shared_ptr<embed::Reranker> r = models.StartReranker();
//   auto got = r->TryScore(query, passages);               // nothing until loaded
//
// Fetches retry after 30 s, doubling to 15 min; a build that names no such model and a failure
// of every host end them silently, as does an unknown models folder. A re-ranker that fails to
// load is never tried again in this process.
//
// Thread safety: any task. The background tasks stop when the object is destroyed (so a download
// in progress is cancelled only then); a re-ranker a vault still holds then scores nothing.
#ifndef TAVRY_TAVRY_HOST_SEARCH_MODELS_H_
#define TAVRY_TAVRY_HOST_SEARCH_MODELS_H_

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "base/mutex.h"
#include "embed/models.h"
#include "modelfetch/spec.h"
#include "tavry/host/model_loaders.h"

namespace tavry {

inline constexpr std::chrono::seconds kReapEvery{30};
inline constexpr std::chrono::minutes kRerankIdle{2};
inline constexpr std::chrono::seconds kFirstRetry{30};
inline constexpr std::chrono::minutes kLongestRetry{15};

// Delivers `spec` in the background: retries as above, logging `first_fault` with the first
// retried error only. Nothing when it gave up or `stop` was requested.
std::optional<modelfetch::Installed> FetchInBackground(const ModelLoaders& loaders,
                                                       const modelfetch::Spec& spec,
                                                       std::stop_token stop,
                                                       const char* first_fault);

// The re-ranker handed to every vault's search; it outlives them all.
class LazyReranker final : public embed::Reranker {
 public:
  // Its fetch and reap tasks start at once. `loaders` must outlive them: Stop, or the end of the
  // re-ranker, whichever comes first. Made only as a shared object, handed to every vault.
  static std::shared_ptr<LazyReranker> Start(const ModelLoaders& loaders);
  ~LazyReranker() override;
  LazyReranker(const LazyReranker&) = delete;
  LazyReranker& operator=(const LazyReranker&) = delete;

  std::string ModelID() const override { return kRerankModelName; }
  // Scores with the loaded re-ranker; without one nothing (a load starts when the files are
  // delivered and none runs). A re-ranker closed meanwhile scores nothing, without error.
  base::Result<std::optional<std::vector<float>>> TryScore(
      std::string_view query, const std::vector<std::string>& passages) override;

  // Stops the fetch and reap tasks, waits for a load that runs and closes the model; from then
  // on TryScore scores nothing and touches no loader. For the owner of the loaders, before they
  // go: vaults may hold the re-ranker longer.
  void Stop();
  // One tick of the reaper: unloads a re-ranker unused for over 2 minutes.
  void Reap();
  bool LoadedForTesting() const;
  // Waits until no load runs.
  void WaitLoadedForTesting() const;
  // Waits up to `limit` for the fetch to end; whether the files were delivered.
  bool WaitFetchedForTesting(std::chrono::seconds limit) const;

 private:
  explicit LazyReranker(const ModelLoaders& loaders) : loaders_(loaders) {}
  void Fetch(std::stop_token stop);
  void Load();
  void ReapEvery(std::stop_token stop);

  const ModelLoaders& loaders_;
  mutable base::Mutex mu_;
  mutable base::CondVar load_ended_;  // also told when the fetch ends
  std::optional<modelfetch::Installed> files_ ABSL_GUARDED_BY(mu_);
  Loaded<embed::Reranker> r_ ABSL_GUARDED_BY(mu_);
  bool loading_ ABSL_GUARDED_BY(mu_) = false;
  bool fetched_ ABSL_GUARDED_BY(mu_) = false;  // the fetch task ended, delivered or not
  bool stopped_ ABSL_GUARDED_BY(mu_) = false;
  WaitClock::Clock::time_point used_ ABSL_GUARDED_BY(mu_);
  std::jthread load_task_ ABSL_GUARDED_BY(mu_);
  std::vector<std::jthread> tasks_;  // fetch and reap
};

class SearchModels {
 public:
  // `loaders` outlives the models.
  explicit SearchModels(const ModelLoaders& loaders) : loaders_(loaders) {}
  // Stops the re-ranker (vaults may still hold it) before the loaders can go.
  ~SearchModels();
  SearchModels(const SearchModels&) = delete;
  SearchModels& operator=(const SearchModels&) = delete;

  // Starts the static model's task, once per process; later calls do nothing.
  void StartStatic();
  // The loaded static model, or null.
  std::shared_ptr<embed::StaticEmbedder> StaticModel() const { return static_.load(); }
  // Makes the re-ranker (with its tasks) once, and returns it.
  std::shared_ptr<embed::Reranker> StartReranker();
  // Waits for the static task to end (for tests).
  void WaitStaticForTesting();

 private:
  const ModelLoaders& loaders_;
  std::once_flag static_once_;
  std::atomic<std::shared_ptr<embed::StaticEmbedder>> static_;
  std::once_flag rerank_once_;
  std::shared_ptr<LazyReranker> rerank_;  // written once under rerank_once_
  std::jthread static_task_;              // declared last: stopped and joined first
};

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_SEARCH_MODELS_H_
