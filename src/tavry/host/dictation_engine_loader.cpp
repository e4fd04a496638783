/*
 * Opens the speech engine from the installed model files and registers that as the process's
 * loader. The parts are opened in turn, tokens, voice activity, then the transducer, and joined
 * into one engine; the first failure ends the load with its error. Without TAVRY_HAS_ONNX both
 * functions shrink to stubs.
 */
#include <algorithm>
#include <fstream>
#include <thread>

#include "base/os_error.h"
#include "tavry/config/desktop_utils.h"
#include "tavry/host/dictation_delivery.h"
#include "tavry/host/model_catalogue.h"

#ifdef TAVRY_HAS_ONNX
#include "dictation/onnxdict/runtime.h"
#include "dictation/segmenter.h"
#include "dictation/tokens.h"
#include "dictation/transducer.h"
#include "dictation/vad.h"
#include "ortsession/ortsession.h"
#endif

namespace tavry {

#ifdef TAVRY_HAS_ONNX

base::Result<std::unique_ptr<SpeechEngine>> LoadDictationEngine(const modelfetch::Installed& files,
                                                                const std::string& ort_library) {
  const std::string tokens_path = modelfetch::PathIn(files, "tokens.txt");
  std::ifstream in(tokens_path, std::ios::binary);
  if (!in) return base::OsError("open", tokens_path, errno);
  TAVRY_ASSIGN_OR_RETURN(dictation::Tokens tokens, dictation::LoadTokens(in));
  in.close();
  dictation::onnxdict::Runtime rt;
  rt.library_path = ort_library;
  rt.prepack = true;
  TAVRY_ASSIGN_OR_RETURN(dictation::VAD vad,
                         dictation::LoadVAD(rt, modelfetch::PathIn(files, "silero_vad.ort")));
  // hardware_concurrency may return 0 when the count is unknown; the clamp turns that into 1
  // thread, leaves 2 at 2 and holds 16 to 4.
  const int threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
  base::Result<dictation::Transducer> tr = dictation::LoadTransducer(
      rt, threads, std::move(tokens), modelfetch::PathIn(files, "encoder.ort"),
      modelfetch::PathIn(files, "decoder.ort"), modelfetch::PathIn(files, "joiner.ort"));
  // vad is already open here, so it is closed by hand; its own result is dropped to let the
  // transducer's error reach the caller.
  if (!tr.ok()) {
    (void)vad.Close();
    return tr.error();
  }
  return WrapEngine(
      dictation::NewEngine(std::move(vad), dictation::DefaultSegmenter(), std::move(tr).value()));
}

void InstallDictationLoader() {
  RegisterDictationLoader([](const modelfetch::Installed& files) {
    // The library path is looked up at each load, not once at registration.
    return LoadDictationEngine(files, BuildCatalogue().ort_library);
  });
  // A closed model leaves its pages in the C heap; nothing else of the process holds freed memory.
  SetReclaimMemory(ortsession::TrimHeap);
}

#else

base::Result<std::unique_ptr<SpeechEngine>> LoadDictationEngine(const modelfetch::Installed&,
                                                                const std::string&) {
  return ErrDictationUnavailable;
}

void InstallDictationLoader() {}

#endif

}  // namespace tavry
