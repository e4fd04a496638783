/*
 * Turns dictation tensors into ONNX Runtime values and copies results back. Wrap builds an input
 * value over the caller's own data and Adopt takes over output values; both record them in one
 * list that the destructor releases. Read copies what it returns, so its Tensor does not depend on
 * the value staying alive. API statuses pass through Check, which turns them into a Result and
 * frees them.
 */
#include "dictation/onnxdict/internal/values.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cstdint>
#include <limits>

namespace tavry::dictation::onnxdict::internal {
namespace {

base::Result<void> Check(const OrtApi& api, OrtStatus* status) {
  if (status == nullptr) return base::Ok();
  // The message text belongs to the status, so the error is built before the release.
  base::Error err = base::Error::New(api.GetErrorMessage(status));
  api.ReleaseStatus(status);
  return err;
}

// The values a shape holds; -1 for a negative dimension or a product past int64.
int64_t Count(const std::vector<int64_t>& shape) {
  // Starting at 1 makes an empty shape count as a scalar's single value; a zero dimension brings
  // the count to 0.
  int64_t n = 1;
  for (int64_t d : shape) {
    if (d < 0 || __builtin_mul_overflow(n, d, &n)) return -1;
  }
  return n;
}

template <typename T>
void CopyOut(const OrtApi& api, OrtValue* v, size_t n, std::vector<T>& into, bool& ok) {
  void* data = nullptr;
  if (n > 0 && Check(api, api.GetTensorMutableData(v, &data)).ok() && data != nullptr) {
    const T* p = static_cast<const T*>(data);
    into.assign(p, p + n);
    return;
  }
  // Reached when nothing was copied: that is right for an empty tensor, while one with values that
  // could not be fetched clears ok.
  ok = n == 0;
}

}  // namespace

Values::~Values() {
  for (OrtValue* v : values_) api_.ReleaseValue(v);
  if (mem_ != nullptr) api_.ReleaseMemoryInfo(mem_);
}

base::Result<OrtValue*> Values::Wrap(const Tensor& t) {
  ONNXTensorElementDataType type;
  const void* data;
  size_t size, width;
  // The first non-empty list decides the element type, so a tensor of zero values is refused even
  // when its shape is [0].
  if (!t.f32.empty()) {
    type = ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, data = t.f32.data(), size = t.f32.size();
    width = sizeof(float);
  } else if (!t.i32.empty()) {
    type = ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32, data = t.i32.data(), size = t.i32.size();
    width = sizeof(int32_t);
  } else if (!t.i64.empty()) {
    type = ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64, data = t.i64.data(), size = t.i64.size();
    width = sizeof(int64_t);
  } else {
    return base::Error::New("empty tensor");
  }
  // ONNX Runtime reads as many values as the shape says, whatever the list holds.
  int64_t holds = Count(t.shape);
  if (holds < 0 || static_cast<uint64_t>(holds) != size) {
    return base::Error::New(fmt::format("shape [{}] holds {} values, the data {}",
                                        fmt::join(t.shape, " "), holds, size));
  }
  if (mem_ == nullptr) {
    TAVRY_RETURN_IF_ERROR(
        Check(api_, api_.CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &mem_)));
  }
  OrtValue* v = nullptr;
  // Inputs are only read by a run, so the caller's list serves without a copy.
  TAVRY_RETURN_IF_ERROR(
      Check(api_, api_.CreateTensorWithDataAsOrtValue(mem_, const_cast<void*>(data), size * width,
                                                      t.shape.data(), t.shape.size(), type, &v)));
  // Recorded at once, so this value is released even if a later input fails to wrap.
  values_.push_back(v);
  return v;
}

void Values::Adopt(const std::vector<OrtValue*>& values) {
  for (OrtValue* v : values) {
    if (v != nullptr) values_.push_back(v);
  }
}

base::Result<Tensor> Read(const OrtApi& api, const OrtValue* v) {
  Tensor t;
  int is_tensor = 0;
  // A failed IsTensor call counts as "not a tensor": the caller gets an empty Tensor, not an
  // error.
  if (!Check(api, api.IsTensor(v, &is_tensor)).ok() || !is_tensor) return t;
  OrtTensorTypeAndShapeInfo* info = nullptr;
  TAVRY_RETURN_IF_ERROR(Check(api, api.GetTensorTypeAndShape(v, &info)));
  ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
  size_t dims = 0, count = 0;
  // Each query runs only if those before it succeeded, and the first error waits in got until info
  // is released; returning sooner would leak info.
  base::Result<void> got = Check(api, api.GetTensorElementType(info, &type));
  if (got.ok()) got = Check(api, api.GetDimensionsCount(info, &dims));
  std::vector<int64_t> shape(got.ok() ? dims : 0);
  if (got.ok()) got = Check(api, api.GetDimensions(info, shape.data(), dims));
  if (got.ok()) got = Check(api, api.GetTensorShapeElementCount(info, &count));
  api.ReleaseTensorTypeAndShapeInfo(info);
  TAVRY_RETURN_IF_ERROR(got);
  bool ok = true;
  // GetTensorMutableData takes a non-const value, but CopyOut only reads through the pointer it
  // gets.
  OrtValue* mv = const_cast<OrtValue*>(v);
  switch (type) {
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT:
      CopyOut(api, mv, count, t.f32, ok);
      break;
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32:
      CopyOut(api, mv, count, t.i32, ok);
      break;
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64:
      CopyOut(api, mv, count, t.i64, ok);
      break;
    default:
      return Tensor{};
  }
  if (!ok) return base::Error::New("onnxdict: output data unreadable");
  t.shape = std::move(shape);
  return t;
}

}  // namespace tavry::dictation::onnxdict::internal
