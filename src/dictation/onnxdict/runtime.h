// Dictation's models on ONNX Runtime: each model file opens as one ortsession session, and
// tensors are converted on the way in and out (float32, int32 and int64).
//
//   onnxdict::Runtime rt;
//   rt.prepack = true;
//   TAVRY_ASSIGN_OR_RETURN(auto s, rt.Open(dir + "/silero_vad.ort", 1, std::nullopt));
//
// Thread safety: Open may run on any thread; a session's Run and Close are serialised by its own
// lock, so a Close at shut-down waits for a run in progress. Different sessions run in parallel.
#ifndef TAVRY_DICTATION_ONNXDICT_RUNTIME_H_
#define TAVRY_DICTATION_ONNXDICT_RUNTIME_H_

#include <memory>
#include <optional>
#include <string>

#include "dictation/model.h"

namespace tavry::dictation::onnxdict {

class Runtime : public dictation::Runtime {
 public:
  std::string library_path;  // the ONNX Runtime library; empty: ortsession's default locations
  bool prepack = false;      // keep ONNX Runtime's pre-packing of weights

  // Opens with the CPU memory arena off; ortsession's errors come back unchanged. The metadata is
  // read once here (empty when it cannot be read).
  base::Result<std::unique_ptr<Session>> Open(const std::string& path, int threads,
                                              const std::optional<Signature>& signature) override;
};

}  // namespace tavry::dictation::onnxdict

#endif  // TAVRY_DICTATION_ONNXDICT_RUNTIME_H_
