/*
 * Bridges the dictation controller to the model files on disk and to whichever engine loader the
 * process has registered. Ensure, Have, Judge and Load each build a fresh fetcher for the current
 * models folder, so nothing but the fixed spec_ is kept between calls. Load hands the installed
 * files to the registered loader, whose engine comes back behind SpeechEngine. The loader is the
 * one shared global, and g_loader_mu covers it.
 */
#include "tavry/host/dictation_delivery.h"

#include <utility>

#include "base/mutex.h"
#include "tavry/host/model_delivery.h"

namespace tavry {
namespace {

base::Mutex g_loader_mu;
DictationLoader g_loader ABSL_GUARDED_BY(g_loader_mu);

class WrappedEngine final : public SpeechEngine {
 public:
  explicit WrappedEngine(dictation::Engine e) : e_(std::move(e)) {}
  void SetTitles(const std::vector<std::string>& titles) override { e_.SetTitles(titles); }
  base::Result<dictation::Output> Feed(const std::vector<float>& samples) override {
    return e_.Feed(samples);
  }
  base::Result<dictation::Output> Flush() override { return e_.Flush(); }
  base::Result<void> Close() override { return e_.Close(); }

 private:
  dictation::Engine e_;
};

class NativeDelivery final : public DictationDelivery {
 public:
  explicit NativeDelivery(ModelCatalogue models) : spec_(models.Named(kDictationModelName)) {}

  bool Available() override { return RegisteredDictationLoader() != nullptr; }
  bool Fetchable() override { return spec_.Valid(); }

  base::Result<void> Ensure(const base::Context& ctx, bool user,
                            DownloadProgress progress) override {
    TAVRY_ASSIGN_OR_RETURN(modelfetch::Fetcher f, Fetcher());
    // The adapter turns the fetcher's progress record into two plain numbers and accepts an empty
    // callback; calling an empty std::function would throw.
    f.progress = [progress = std::move(progress)](const modelfetch::Progress& p) {
      if (progress) progress(p.done, p.total);
    };
    TAVRY_RETURN_IF_ERROR(f.Ensure(ctx, spec_, user));
    return {};
  }

  bool Have() override {
    base::Result<modelfetch::Fetcher> f = Fetcher();
    return f.ok() && f->Have(spec_).second;
  }

  modelfetch::Verdict Judge(const base::Context& ctx) override {
    base::Result<modelfetch::Fetcher> f = Fetcher();
    // Without a fetcher nothing can be measured: -1 marks both sizes as unknown and the other
    // flags keep their defaults.
    if (!f.ok()) return {.need = -1, .free = -1};
    return f->Judge(ctx, spec_);
  }

  base::Result<std::unique_ptr<SpeechEngine>> Load() override {
    TAVRY_ASSIGN_OR_RETURN(modelfetch::Fetcher f, Fetcher());
    auto [files, have] = f.Have(spec_);
    // Missing files are reported before a missing loader, so a build with neither answers
    // ErrDictationNotInstalled.
    if (!have) return ErrDictationNotInstalled;
    DictationLoader load = RegisteredDictationLoader();
    if (load == nullptr) return ErrDictationUnavailable;
    return load(files);
  }

 private:
  // The models folder and the shell's fetcher for it; progress goes where Ensure says.
  static base::Result<modelfetch::Fetcher> Fetcher() {
    TAVRY_ASSIGN_OR_RETURN(std::string dir, ModelDir());
    return NewFetcher(dir, nullptr);
  }

  const modelfetch::Spec spec_;
};

}  // namespace

appshell::Json ToJson(const DictationModel& m) {
  return {{"name", m.name}, {"status", m.status}, {"size", m.size},   {"need", m.need},
          {"free", m.free}, {"done", m.done},     {"total", m.total}, {"metered", m.metered}};
}

std::unique_ptr<SpeechEngine> WrapEngine(dictation::Engine engine) {
  return std::make_unique<WrappedEngine>(std::move(engine));
}

void RegisterDictationLoader(DictationLoader loader) {
  base::MutexLock lock(g_loader_mu);
  g_loader = std::move(loader);
}

DictationLoader RegisteredDictationLoader() {
  base::MutexLock lock(g_loader_mu);
  // A copy leaves the lock, so a slow engine load runs on the caller's copy without holding
  // g_loader_mu.
  return g_loader;
}

std::unique_ptr<DictationDelivery> NativeDictationDelivery(ModelCatalogue models) {
  return std::make_unique<NativeDelivery>(std::move(models));
}

}  // namespace tavry
