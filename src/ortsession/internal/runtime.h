// The process's one ONNX Runtime: the library loaded and the environment made on first use, the
// outcome kept for the life of the process.
#ifndef TAVRY_ORTSESSION_INTERNAL_RUNTIME_H_
#define TAVRY_ORTSESSION_INTERNAL_RUNTIME_H_

#include <onnxruntime_c_api.h>

#include <string>
#include <vector>

#include "base/result.h"

namespace tavry::ortsession::internal {

struct Runtime {
  const OrtApi* api = nullptr;
  OrtEnv* env = nullptr;
};

// The runtime, loading it from `library_path` on the first call only (empty: the default
// locations); every later call returns the first outcome. A failure reads "ortsession: " and
// its cause.
base::Result<Runtime> Load(const std::string& library_path);

// The interface of a runtime loaded by an earlier Load; null before one succeeded.
const OrtApi* LoadedApi();

// ONNX Runtime's message of a failed call (releasing the status); success for null.
base::Result<void> Check(const OrtApi& api, OrtStatus* status);

// Test hook: while `into` is set, the session-option calls of Open are appended to it as
// "intra 1", "inter 1", "arena off", "entry session.disable_prepacking=1" and so on.
void RecordOptionCalls(std::vector<std::string>* into);
void RecordOptionCall(std::string call);

}  // namespace tavry::ortsession::internal

#endif  // TAVRY_ORTSESSION_INTERNAL_RUNTIME_H_
