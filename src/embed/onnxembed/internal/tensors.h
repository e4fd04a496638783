// The tensors one model run makes over arrays the caller owns, released on every way out.
#ifndef TAVRY_EMBED_ONNXEMBED_INTERNAL_TENSORS_H_
#define TAVRY_EMBED_ONNXEMBED_INTERNAL_TENSORS_H_

#include <onnxruntime_c_api.h>

#include <cstdint>
#include <vector>

#include "base/result.h"

namespace tavry::embed::onnxembed::internal {

// Tensors of one call, released on every way out.
class Tensors {
 public:
  explicit Tensors(const OrtApi& api) : api_(api) {}
  Tensors(const Tensors&) = delete;
  Tensors& operator=(const Tensors&) = delete;
  ~Tensors() {
    for (OrtValue* v : values_) api_.ReleaseValue(v);
    if (mem_ != nullptr) api_.ReleaseMemoryInfo(mem_);
  }

  // A tensor over `data` (which must outlive this object) of the given shape.
  template <typename T>
  base::Result<OrtValue*> Over(std::vector<T>& data, std::vector<int64_t> shape,
                               ONNXTensorElementDataType type) {
    if (mem_ == nullptr) {
      TAVRY_RETURN_IF_ERROR(
          Check(api_.CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &mem_)));
    }
    OrtValue* v = nullptr;
    TAVRY_RETURN_IF_ERROR(Check(api_.CreateTensorWithDataAsOrtValue(
        mem_, data.data(), data.size() * sizeof(T), shape.data(), shape.size(), type, &v)));
    values_.push_back(v);
    return v;
  }

 private:
  base::Result<void> Check(OrtStatus* status) {
    if (status == nullptr) return base::Ok();
    base::Error err = base::Error::New(api_.GetErrorMessage(status));
    api_.ReleaseStatus(status);
    return err;
  }

  const OrtApi& api_;
  OrtMemoryInfo* mem_ = nullptr;
  std::vector<OrtValue*> values_;
};

}  // namespace tavry::embed::onnxembed::internal

#endif  // TAVRY_EMBED_ONNXEMBED_INTERNAL_TENSORS_H_
