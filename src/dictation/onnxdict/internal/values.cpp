#include "dictation/onnxdict/internal/values.h"

#include <cstdint>
#include <span>
#include <vector>

namespace tavry::dictation::onnxdict::internal {
namespace {

template <typename T>
base::Result<void> CopyOut(const OrtValue* v, std::vector<T>& into) {
  TAVRY_ASSIGN_OR_RETURN(std::span<const T> data, ortsession::DataOf<T>(v));
  into.assign(data.begin(), data.end());
  return base::Ok();
}

}  // namespace

base::Result<const OrtValue*> Wrap(ortsession::Tensors& into, const Tensor& t) {
  // Inputs are only read by a run, so the caller's list serves without a copy.
  if (!t.f32.empty()) return into.In(std::span<const float>(t.f32), t.shape);
  if (!t.i32.empty()) return into.In(std::span<const int32_t>(t.i32), t.shape);
  if (!t.i64.empty()) return into.In(std::span<const int64_t>(t.i64), t.shape);
  return base::Error::New("empty tensor");
}

base::Result<Tensor> Read(const OrtValue* v) {
  TAVRY_ASSIGN_OR_RETURN(std::optional<ortsession::TensorInfo> info, ortsession::Describe(v));
  Tensor t;
  if (!info) return t;
  base::Result<void> copied = base::Ok();
  switch (info->element) {
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT:
      copied = CopyOut(v, t.f32);
      break;
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32:
      copied = CopyOut(v, t.i32);
      break;
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64:
      copied = CopyOut(v, t.i64);
      break;
    default:
      return Tensor{};
  }
  if (!copied.ok())
    return base::Error::WrapText("onnxdict: output data unreadable", copied.error());
  t.shape = std::move(info->shape);
  return t;
}

}  // namespace tavry::dictation::onnxdict::internal
