// What the shell's search models need of the outside world: delivering a model's files, opening
// them, handing freed memory back and the clock their retries wait by. ShellModelLoaders gives
// the real ones; tests hand in stand-ins that record what they were asked.
//
//   ModelLoaders loaders = ShellModelLoaders(WindowsSink());
//   auto got = loaders.ensure(ctx, StaticSpec());   // delivered without the user's approval
//
// Thread safety: the functions may be called from any task.
#ifndef TAVRY_TAVRY_HOST_MODEL_LOADERS_H_
#define TAVRY_TAVRY_HOST_MODEL_LOADERS_H_

#include <functional>
#include <memory>
#include <string>

#include "base/context.h"
#include "base/result.h"
#include "embed/models.h"
#include "modelfetch/spec.h"
#include "tavry/host/model_catalogue.h"
#include "tavry/host/model_delivery.h"
#include "tavry/host/wait_clock.h"

namespace tavry {

inline constexpr char kStaticModelName[] = "static-similarity-mrl-multilingual-v1";
inline constexpr char kRerankModelName[] = "mmarco-mminilmv2-l12-h384";

// The embedding model this build names (TAVRY_EMBED_MODEL, by default "multilingual-e5-small"),
// the static model and the re-ranker, as the build's model table lists them.
modelfetch::Spec EmbeddingSpec();
modelfetch::Spec StaticSpec();
modelfetch::Spec RerankSpec();

// The program's cache folder is unknown, so no model can be kept; background fetches give up.
inline const base::Error ErrNoModelDir = base::Error::New("the models folder is not known");

// A model opened by the shell and how to close it; `close` is empty for a model that cannot be
// closed. Closing while another task uses the model is safe: the model's own lock keeps them
// apart and a closed model runs nothing.
template <typename T>
struct Loaded {
  std::shared_ptr<T> model;
  std::function<void()> close;
};

struct ModelLoaders {
  // Delivers the spec's files without the user's approval; an error wrapping ErrNoModelDir when
  // the models folder is not known.
  std::function<base::Result<modelfetch::Installed>(const base::Context&, const modelfetch::Spec&)>
      ensure;
  std::function<base::Result<std::shared_ptr<embed::StaticEmbedder>>(const modelfetch::Installed&)>
      load_static;
  std::function<base::Result<Loaded<embed::Reranker>>(const modelfetch::Installed&)> load_reranker;
  // Delivers and opens the embedding model (its waits reported as model states).
  std::function<base::Result<Loaded<embed::Embedder>>(const base::Context&)> new_embedder;
  // Hands the freed memory of a closed model back to the system.
  std::function<void()> release_memory;
  WaitClock* clock = &SystemWaitClock();
  // What the static task and the re-ranker's fetch deliver.
  modelfetch::Spec static_spec = StaticSpec();
  modelfetch::Spec rerank_spec = RerankSpec();
};

// Fetchers from NewFetcher into ModelDir, progress and waits sent to `emit`; the catalogue's
// models, opened on its ONNX Runtime library (without ONNX Runtime in the build, the embedder and
// re-ranker fail with embed::ErrNoModel).
ModelLoaders ShellModelLoaders(EventSink emit, const ModelCatalogue& models = BuildCatalogue());

// A model the shell opens in the background, delivered without the user's approval:
// ErrNoModelNamed for a spec the build names not, or without every digest (before any request);
// ModelDir's error; the delivery's error after ReportWait; else the model state "ready" and the
// delivered files.
base::Result<modelfetch::Installed> DeliverReady(const base::Context& ctx,
                                                 const modelfetch::Spec& spec,
                                                 const EventSink& emit);

// `newEmbedder` of the model `spec` (EmbeddingSpec for the shell): ErrNoModelNamed for a spec
// the build names not, or without every digest (before any request); ModelDir's error; the
// delivery's error after ReportWait; then the model state "ready" and the embedder opened on
// `ort_library`, or the opening's error.
base::Result<Loaded<embed::Embedder>> NewEmbedder(
    const base::Context& ctx, const modelfetch::Spec& spec, const EventSink& emit,
    const std::string& ort_library = OrtLibraryPath());

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_MODEL_LOADERS_H_
