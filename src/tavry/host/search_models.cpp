/*
 * Fetches the static model and the re-ranker's files on background threads, retrying with growing
 * pauses, and lets searches go on without them meanwhile. SearchModels starts each of the two
 * once. In LazyReranker the fetch leaves the files behind, the next TryScore starts a load thread,
 * and a reaper takes the model away when idle; mu_ guards that shared state, while loading,
 * scoring and closing run outside it. Stop has to run before the loaders go.
 */
#include "tavry/host/search_models.h"

#include <algorithm>

#include "base/log.h"

namespace tavry {
namespace {

// Errors that end the retries at once. base::Is also matches a wrapped error, so ErrNoHost behind
// a host prefix still counts.
bool GivesUp(const base::Error& err) {
  return base::Is(err, modelfetch::ErrNoModelNamed) || base::Is(err, modelfetch::ErrNoHost) ||
         base::Is(err, ErrNoModelDir);
}

}  // namespace

std::optional<modelfetch::Installed> FetchInBackground(const ModelLoaders& loaders,
                                                       const modelfetch::Spec& spec,
                                                       std::stop_token stop,
                                                       const char* first_fault) {
  WaitClock::Clock::duration pause = kFirstRetry;
  for (bool first = true; !stop.stop_requested(); first = false) {
    base::Result<modelfetch::Installed> got = loaders.ensure(base::Context{stop}, spec);
    if (got.ok()) return std::move(got).value();
    if (GivesUp(got.error()) || stop.stop_requested()) return std::nullopt;
    if (first) base::Logf("{}: {}", first_fault, got.error().Text());
    if (!loaders.clock->Wait(stop, pause)) return std::nullopt;
    // The pauses run 30, 60, 120, 240 and 480 s, then 900 instead of 960, and stay there.
    pause = std::min<WaitClock::Clock::duration>(pause * 2, kLongestRetry);
  }
  return std::nullopt;
}

std::shared_ptr<LazyReranker> LazyReranker::Start(const ModelLoaders& loaders) {
  std::shared_ptr<LazyReranker> r(new LazyReranker(loaders));
  r->tasks_.emplace_back([raw = r.get()](std::stop_token stop) { raw->Fetch(stop); });
  r->tasks_.emplace_back([raw = r.get()](std::stop_token stop) { raw->ReapEvery(stop); });
  return r;
}

LazyReranker::~LazyReranker() { Stop(); }

void LazyReranker::Stop() {
  std::jthread load;
  {
    base::MutexLock lock(mu_);
    if (stopped_) return;
    stopped_ = true;
    load = std::move(load_task_);
  }
  // Both tasks are told to stop before either is joined, so they wind down together. The joins
  // happen without mu_, which Fetch, Reap and Load take themselves.
  for (std::jthread& t : tasks_) t.request_stop();
  tasks_.clear();
  if (load.joinable()) load.join();
  Loaded<embed::Reranker> last;
  {
    base::MutexLock lock(mu_);
    // Taken only after the join: the load that just ended may have filled r_, and with stopped_
    // set no other can start.
    last = std::exchange(r_, {});
  }
  if (last.close) last.close();
}

void LazyReranker::Fetch(std::stop_token stop) {
  std::optional<modelfetch::Installed> files =
      FetchInBackground(loaders_, loaders_.rerank_spec, stop, "[search] no reranker yet");
  base::MutexLock lock(mu_);
  files_ = std::move(files);
  fetched_ = true;
  load_ended_.NotifyAll();
}

base::Result<std::optional<std::vector<float>>> LazyReranker::TryScore(
    std::string_view query, const std::vector<std::string>& passages) {
  std::shared_ptr<embed::Reranker> model;
  std::jthread ended;  // a load that finished, joined once the lock is let go
  {
    base::MutexLock lock(mu_);
    if (stopped_) return std::optional<std::vector<float>>();
    // Stamped before the model is looked at, so a search that merely starts a load also restarts
    // the idle time.
    used_ = loaders_.clock->Now();
    if (r_.model == nullptr && files_ && !loading_) {
      loading_ = true;
      ended = std::exchange(load_task_, std::jthread([this] { Load(); }));
    }
    model = r_.model;
  }
  if (model == nullptr) return std::optional<std::vector<float>>();
  base::Result<std::optional<std::vector<float>>> got = model->TryScore(query, passages);
  // The reaper closed it while this search held it.
  if (!got.ok() && base::Is(got.error(), embed::ErrNoModel)) {
    return std::optional<std::vector<float>>();
  }
  return got;
}

void LazyReranker::Load() {
  modelfetch::Installed files;
  {
    base::MutexLock lock(mu_);
    files = *files_;
  }
  const auto began = std::chrono::steady_clock::now();
  base::Result<Loaded<embed::Reranker>> got = loaders_.load_reranker(files);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - began)
                      .count();
  base::MutexLock lock(mu_);
  loading_ = false;
  load_ended_.NotifyAll();
  if (!got.ok()) {
    base::Logf("[search] reranker: {}", got.error().Text());
    // Without files TryScore starts no further load, and the fetch task has already ended, so
    // nothing supplies them again.
    files_.reset();
    return;
  }
  r_ = std::move(got).value();
  base::Logf("[search] reranker loaded in {}ms", ms);
}

void LazyReranker::Reap() {
  Loaded<embed::Reranker> idle;
  {
    base::MutexLock lock(mu_);
    // The comparison is strict: with ticks every 30 s, a model last used at 0 survives the tick at
    // 120 s and goes at the one at 150 s.
    if (r_.model == nullptr || loaders_.clock->Now() - used_ <= kRerankIdle) return;
    idle = std::exchange(r_, {});
  }
  // A search may still hold the model, so dropping this reference alone might not end it; closing
  // makes such a search get ErrNoModel, which TryScore turns into no scores.
  if (idle.close) idle.close();
  idle.model.reset();
  loaders_.release_memory();
  base::Log("[search] reranker unloaded after idle");
}

void LazyReranker::ReapEvery(std::stop_token stop) {
  while (loaders_.clock->Wait(stop, kReapEvery)) Reap();
}

bool LazyReranker::LoadedForTesting() const {
  base::MutexLock lock(mu_);
  return r_.model != nullptr;
}

void LazyReranker::WaitLoadedForTesting() const {
  base::MutexLock lock(mu_);
  load_ended_.Wait(lock, [&]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) { return !loading_; });
}

bool LazyReranker::WaitFetchedForTesting(std::chrono::seconds limit) const {
  base::MutexLock lock(mu_);
  load_ended_.WaitFor(lock, limit, [&]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) { return fetched_; });
  // Also false after a failed load, which clears files_.
  return files_.has_value();
}

SearchModels::~SearchModels() {
  // Null when StartReranker never ran.
  if (rerank_) rerank_->Stop();
}

void SearchModels::StartStatic() {
  std::call_once(static_once_, [this] {
    static_task_ = std::jthread([this](std::stop_token stop) {
      std::optional<modelfetch::Installed> files =
          FetchInBackground(loaders_, loaders_.static_spec, stop, "[index] no static model yet");
      if (!files) return;
      base::Result<std::shared_ptr<embed::StaticEmbedder>> model = loaders_.load_static(*files);
      if (!model.ok()) {
        base::Logf("[index] static model: {}", model.error().Text());
        return;
      }
      // Published only once loaded, so StaticModel gives either null or a complete model.
      static_.store(model.value());
      base::Logf("[index] static model ready ({} dims)", model.value()->Dims());
    });
  });
}

std::shared_ptr<embed::Reranker> SearchModels::StartReranker() {
  // Returning from call_once also makes the write to rerank_ visible to each caller, so the read
  // below needs no lock.
  std::call_once(rerank_once_, [this] { rerank_ = LazyReranker::Start(loaders_); });
  return rerank_;
}

void SearchModels::WaitStaticForTesting() {
  if (static_task_.joinable()) static_task_.join();
}

}  // namespace tavry
