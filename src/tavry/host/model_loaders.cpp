/*
 * Binds model loading to the real fetcher, the model table and the file openers. ShellModelLoaders
 * returns closures that carry their own copies of the event sink, specs and library path. Delivery
 * takes two paths: `ensure` hands back its outcome without a model state of its own, while
 * DeliverReady also reports the wait or "ready". NewEmbedder takes the second path, then opens the
 * files.
 */
#include "tavry/host/model_loaders.h"

#include <chrono>
#include <fstream>

#include "base/log.h"
#include "base/os_error.h"
#include "embed/static_model.h"
#include "modeltable/modeltable.h"
#include "tavry/config/desktop_utils.h"
#include "tavry/host/onnx_models.h"

#ifndef TAVRY_EMBED_MODEL
#define TAVRY_EMBED_MODEL "multilingual-e5-small"
#endif

namespace tavry {
namespace {

base::Result<modelfetch::Installed> EnsureInModelDir(const base::Context& ctx,
                                                     const modelfetch::Spec& spec,
                                                     const EventSink& emit) {
  // The failure is wrapped so that a caller can tell an unknown folder from a failed delivery;
  // DeliverReady passes ModelDir's error on as it is.
  base::Result<std::string> dir = ModelDir();
  if (!dir.ok()) return base::Error::WrapText(dir.error().Text(), ErrNoModelDir);
  return NewFetcher(dir.value(), emit).Ensure(ctx, spec, false);
}

base::Result<std::shared_ptr<embed::StaticEmbedder>> LoadStaticFiles(
    const modelfetch::Installed& files) {
  std::ifstream table, tokenizer;
  // The first file that is absent or will not open ends the load, so with both absent the error is
  // "missing static.bin".
  for (auto [stream, name] : {std::pair{&table, "static.bin"}, {&tokenizer, "tokenizer.json"}}) {
    auto it = files.find(name);
    if (it == files.end()) return base::Error::New(std::string("missing ") + name);
    stream->open(it->second, std::ios::binary);
    if (!*stream) return base::OsError("open", it->second, errno);
  }
  TAVRY_ASSIGN_OR_RETURN(embed::Static model,
                         embed::LoadStatic(table, tokenizer, kStaticModelName));
  return std::shared_ptr<embed::StaticEmbedder>(std::make_shared<embed::Static>(std::move(model)));
}

}  // namespace

modelfetch::Spec EmbeddingSpec() { return modeltable::ModelNamed(TAVRY_EMBED_MODEL); }
modelfetch::Spec StaticSpec() { return modeltable::ModelNamed(kStaticModelName); }
modelfetch::Spec RerankSpec() { return modeltable::ModelNamed(kRerankModelName); }

base::Result<modelfetch::Installed> DeliverReady(const base::Context& ctx,
                                                 const modelfetch::Spec& spec,
                                                 const EventSink& emit) {
  // Checked before the folder, so an invalid spec gives ErrNoModelNamed even when ModelDir would
  // fail.
  if (!spec.Valid()) return modelfetch::ErrNoModelNamed;
  TAVRY_ASSIGN_OR_RETURN(std::string dir, ModelDir());
  base::Result<modelfetch::Installed> files = NewFetcher(dir, emit).Ensure(ctx, spec, false);
  if (!files.ok()) {
    (void)ReportWait(emit, spec.name, files.error());
    return files.error();
  }
  // Ready means delivered, not opened: NewEmbedder can still fail in OpenEmbedder after this state
  // was sent.
  EmitModelState(emit, spec.name, "ready", nullptr);
  return files;
}

base::Result<Loaded<embed::Embedder>> NewEmbedder(const base::Context& ctx,
                                                  const modelfetch::Spec& spec,
                                                  const EventSink& emit,
                                                  const std::string& ort_library) {
  TAVRY_ASSIGN_OR_RETURN(modelfetch::Installed files, DeliverReady(ctx, spec, emit));
  return OpenEmbedder(files, ort_library);
}

ModelLoaders ShellModelLoaders(EventSink emit, const ModelCatalogue& models) {
  ModelLoaders l;
  l.ensure = [emit](const base::Context& ctx, const modelfetch::Spec& spec) {
    return EnsureInModelDir(ctx, spec, emit);
  };
  l.load_static = LoadStaticFiles;
  // The path is copied because `models` may be the default argument's temporary, gone once the
  // caller's statement ends.
  l.load_reranker = [lib = models.ort_library](const modelfetch::Installed& files) {
    return OpenReranker(files, lib);
  };
  l.new_embedder = [emit, spec = models.Named(TAVRY_EMBED_MODEL), lib = models.ort_library](
                       const base::Context& ctx) { return NewEmbedder(ctx, spec, emit, lib); };
  // Replaces the specs the struct took from the build's table, so that a catalogue passed in
  // decides here too.
  l.static_spec = models.Named(kStaticModelName);
  l.rerank_spec = models.Named(kRerankModelName);
  l.release_memory = ReclaimMemory;
  return l;
}

}  // namespace tavry
