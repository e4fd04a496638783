// A stand-in for an ONNX Runtime older than the API the program needs: its OrtGetApiBase answers
// every API version with null, as a real older library does for a version newer than its own.
#include <onnxruntime_c_api.h>

namespace {

const OrtApi* NoApi(uint32_t) noexcept { return nullptr; }
const char* Version() noexcept { return "1.10.0"; }

const OrtApiBase kBase = {NoApi, Version};

}  // namespace

extern "C" const OrtApiBase* OrtGetApiBase() noexcept { return &kBase; }
