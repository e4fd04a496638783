// Dictation tensors turned into ONNX Runtime values of one run, and values read back into them.
#ifndef TAVRY_DICTATION_ONNXDICT_INTERNAL_VALUES_H_
#define TAVRY_DICTATION_ONNXDICT_INTERNAL_VALUES_H_

#include <onnxruntime_c_api.h>

#include "base/result.h"
#include "dictation/model.h"
#include "ortsession/tensors.h"

namespace tavry::dictation::onnxdict::internal {

// A value over the tensor's data, which must outlive `into` and is only read. Fails with
// "empty tensor" when no data list is set, and when the shape does not hold exactly the data.
base::Result<const OrtValue*> Wrap(ortsession::Tensors& into, const Tensor& t);

// A copy of `v`'s shape and data; an empty Tensor for anything but a float32, int32 or int64
// tensor.
base::Result<Tensor> Read(const OrtValue* v);

}  // namespace tavry::dictation::onnxdict::internal

#endif  // TAVRY_DICTATION_ONNXDICT_INTERNAL_VALUES_H_
