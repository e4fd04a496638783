// The one embedding model every open vault's index loop shares: loaded for the first loop that
// needs it, closed when the last one lets go, its memory handed back to the system. It also
// holds the process's pass lock, so only one indexing pass runs at a time in the process, and
// the static model and re-ranker searches use.
//
//   auto e = svc.models().Acquire(ctx);   // waits for another vault's load with `ctx`
//   ...
//   svc.models().Release();
//
// Thread safety: any task. The first load runs while other callers of Acquire wait for it; each
// waits with its own context, so a vault being closed leaves at once instead of waiting out
// another vault's download.
#ifndef TAVRY_TAVRY_HOST_SHARED_EMBEDDER_H_
#define TAVRY_TAVRY_HOST_SHARED_EMBEDDER_H_

#include <memory>
#include <mutex>

#include "base/context.h"
#include "base/mutex.h"
#include "base/result.h"
#include "embed/models.h"
#include "tavry/host/model_loaders.h"
#include "tavry/host/search_models.h"

namespace tavry {

class SharedEmbedder {
 public:
  explicit SharedEmbedder(ModelLoaders loaders) : loaders_(std::move(loaders)) {}
  SharedEmbedder(const SharedEmbedder&) = delete;
  SharedEmbedder& operator=(const SharedEmbedder&) = delete;

  // The model, loaded now when none is (new_embedder's error returned, nothing kept); one more
  // reference held. The context's cause when it ends while another caller loads.
  base::Result<std::shared_ptr<embed::Embedder>> Acquire(const base::Context& ctx);
  // Gives one reference back; the last one closes the model and releases its memory.
  void Release();
  // Held for the whole of every indexing pass.
  std::mutex& PassMu() { return pass_mu_; }
  SearchModels& search() { return search_; }
  const ModelLoaders& loaders() const { return loaders_; }

  int RefsForTesting() const;

 private:
  const ModelLoaders loaders_;
  mutable base::Mutex mu_;
  base::StopCondVar load_ended_;
  Loaded<embed::Embedder> e_ ABSL_GUARDED_BY(mu_);
  int refs_ ABSL_GUARDED_BY(mu_) = 0;
  bool loading_ ABSL_GUARDED_BY(mu_) = false;
  std::mutex pass_mu_;
  SearchModels search_{loaders_};
};

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_SHARED_EMBEDDER_H_
