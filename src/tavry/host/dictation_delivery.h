// The dictation model's side of the shell: the record of its state shown to the user, the
// delivery between the dictation controller and the model's files, and the process's engine
// loader. The model's five files (about 673 MB) are fetched on demand into the models folder.
//
//   std::unique_ptr<DictationDelivery> d = NativeDictationDelivery(BuildCatalogue());
//   if (!d->Have()) TAVRY_RETURN_IF_ERROR(d->Ensure(ctx, /*user=*/true, progress));
//   TAVRY_ASSIGN_OR_RETURN(std::unique_ptr<SpeechEngine> engine, d->Load());
//
// Thread safety: a delivery may be used from any task; the loader is registered once at start.
#ifndef TAVRY_TAVRY_HOST_DICTATION_DELIVERY_H_
#define TAVRY_TAVRY_HOST_DICTATION_DELIVERY_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "appshell/bindings.h"
#include "base/context.h"
#include "base/result.h"
#include "dictation/engine.h"
#include "modelfetch/spec.h"
#include "modelfetch/verdict.h"
#include "tavry/host/model_catalogue.h"

namespace tavry {

inline constexpr char kDictationModelName[] = "parakeet-tdt-0.6b-v3";

inline const base::Error ErrDictationUnavailable =
    base::Error::New("dictation is not available in this build");
inline const base::Error ErrDictationNotInstalled =
    base::Error::New("dictation: the model is not installed");
inline const base::Error ErrDictationNotFetchable =
    base::Error::New("dictation: this build cannot download its speech model");

// The dictation model as the front end sees it. Statuses: "absent", "ready", "nospace",
// "large", "waiting", "downloading", "none", and "unfetchable" when the model is missing and this
// build's model table cannot fetch it.
struct DictationModel {
  std::string name = kDictationModelName;
  std::string status = "absent";
  int64_t size = 0;   // the model's bytes
  int64_t need = 0;   // still to fetch; -1 when unknown
  int64_t free = -1;  // free where models are kept; -1 when unknown or not asked
  int64_t done = 0;   // fetched so far by the running download
  int64_t total = 0;  // what the running download fetches in all
  bool metered = false;
};
appshell::Json ToJson(const DictationModel& m);

// What the controller needs of a speech engine (dictation::Engine in the program).
class SpeechEngine {
 public:
  virtual ~SpeechEngine() = default;
  virtual void SetTitles(const std::vector<std::string>& titles) = 0;
  virtual base::Result<dictation::Output> Feed(const std::vector<float>& samples) = 0;
  virtual base::Result<dictation::Output> Flush() = 0;
  virtual base::Result<void> Close() = 0;
};
std::unique_ptr<SpeechEngine> WrapEngine(dictation::Engine engine);

// Progress of a download: bytes done and bytes in all.
using DownloadProgress = std::function<void(int64_t done, int64_t total)>;

class DictationDelivery {
 public:
  virtual ~DictationDelivery() = default;
  // This build can run dictation.
  virtual bool Available() = 0;
  // This build's model table names every file of the model with its digest, so Ensure can fetch
  // it; a model the table does not pin is never offered for download.
  virtual bool Fetchable() = 0;
  // Fetches and verifies what is missing; `user` lets a large or metered download go ahead.
  virtual base::Result<void> Ensure(const base::Context& ctx, bool user,
                                    DownloadProgress progress) = 0;
  // Every file is present and verified.
  virtual bool Have() = 0;
  virtual modelfetch::Verdict Judge(const base::Context& ctx) = 0;
  virtual base::Result<std::unique_ptr<SpeechEngine>> Load() = 0;
};

// Builds an engine from the installed files (file name to path).
using DictationLoader =
    std::function<base::Result<std::unique_ptr<SpeechEngine>>(const modelfetch::Installed&)>;
// The process's loader; none (the default) makes dictation unavailable.
void RegisterDictationLoader(DictationLoader loader);
DictationLoader RegisteredDictationLoader();

// The loader of builds with ONNX Runtime: tokens, voice activity, the transducer on up to 4
// threads, the default segmenter; opened on `ort_library`.
base::Result<std::unique_ptr<SpeechEngine>> LoadDictationEngine(const modelfetch::Installed& files,
                                                                const std::string& ort_library);

// At start, in builds with ONNX Runtime: LoadDictationEngine on the build's library becomes the
// loader, and the memory-release hook trims the C heap. Nothing in other builds.
void InstallDictationLoader();

// The delivery through the shell's fetcher into the models folder, for the catalogue's
// dictation model; available while a loader is registered.
std::unique_ptr<DictationDelivery> NativeDictationDelivery(ModelCatalogue models);

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_DICTATION_DELIVERY_H_
