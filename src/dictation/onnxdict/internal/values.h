// ONNX Runtime values of one run, made from and read back into dictation tensors, and released
// on every way out.
#ifndef TAVRY_DICTATION_ONNXDICT_INTERNAL_VALUES_H_
#define TAVRY_DICTATION_ONNXDICT_INTERNAL_VALUES_H_

#include <onnxruntime_c_api.h>

#include <vector>

#include "base/result.h"
#include "dictation/model.h"

namespace tavry::dictation::onnxdict::internal {

class Values {
 public:
  explicit Values(const OrtApi& api) : api_(api) {}
  Values(const Values&) = delete;
  Values& operator=(const Values&) = delete;
  ~Values();

  // A value over the tensor's data, which must outlive this object and is only read. Fails with
  // "empty tensor" when no data list is set, and when the shape does not hold exactly the data.
  base::Result<OrtValue*> Wrap(const Tensor& t);
  // Takes ownership of values ONNX Runtime allocated (null entries are skipped).
  void Adopt(const std::vector<OrtValue*>& values);

 private:
  const OrtApi& api_;
  OrtMemoryInfo* mem_ = nullptr;
  std::vector<OrtValue*> values_;
};

// A copy of `v`'s shape and data; an empty Tensor for anything but a float32, int32 or int64
// tensor.
base::Result<Tensor> Read(const OrtApi& api, const OrtValue* v);

}  // namespace tavry::dictation::onnxdict::internal

#endif  // TAVRY_DICTATION_ONNXDICT_INTERNAL_VALUES_H_
