/*
 * Wraps caller arrays and runtime-allocated results as OrtValues, and reads a value's type, shape
 * and data back. Make and Adopt both append to values_, which the destructor releases; the arrays
 * beneath are only pointed to. Make, Describe and DataOf fail until a runtime is loaded, and
 * DataOf relies on Describe for the type and count before it exposes raw memory.
 */
#include "ortsession/tensors.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "ortsession/internal/runtime.h"

namespace tavry::ortsession {
namespace {

const base::Error& ErrNotLoaded() {
  static const base::Error err = base::Error::New("ortsession: ONNX Runtime is not loaded");
  return err;
}

// The values a shape holds; -1 for a negative dimension or a product past int64.
int64_t Count(std::span<const int64_t> shape) {
  int64_t n = 1;
  for (int64_t d : shape) {
    // A dimension of 0 gives 0, and an empty shape leaves n at 1, a scalar.
    if (d < 0 || __builtin_mul_overflow(n, d, &n)) return -1;
  }
  return n;
}

// The CPU memory every tensor over the caller's arrays is described with: made once, and kept
// for the life of the process as the environment is.
base::Result<const OrtMemoryInfo*> CpuMemory(const OrtApi& api) {
  // The first outcome, good or bad, is kept, and later calls return it whatever api they pass.
  // Threads arriving together wait for that one initialisation.
  static const base::Result<const OrtMemoryInfo*> made =
      [&]() -> base::Result<const OrtMemoryInfo*> {
    OrtMemoryInfo* mem = nullptr;
    TAVRY_RETURN_IF_ERROR(
        internal::Check(api, api.CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &mem)));
    return mem;
  }();
  return made;
}

}  // namespace

Tensors::Tensors() : api_(internal::LoadedApi()) {}

Tensors::~Tensors() {
  if (api_ == nullptr) return;  // nothing was made
  for (OrtValue* v : values_) api_->ReleaseValue(v);
}

base::Result<OrtValue*> Tensors::Make(void* data, size_t count, size_t width,
                                      ONNXTensorElementDataType type,
                                      std::span<const int64_t> shape) {
  // Looked up again, so an object built before the first Open works after it.
  if (api_ == nullptr) api_ = internal::LoadedApi();
  if (api_ == nullptr) return ErrNotLoaded();
  int64_t holds = Count(shape);
  // The sign is tested before the cast, which would turn -1 into a huge count. Shape {2, 4} over 6
  // values gives 8 and is refused.
  if (holds < 0 || static_cast<uint64_t>(holds) != count) {
    return base::Error::New(fmt::format("shape [{}] holds {} values, the data {}",
                                        fmt::join(shape, " "), holds, count));
  }
  TAVRY_ASSIGN_OR_RETURN(const OrtMemoryInfo* mem, CpuMemory(*api_));
  // Room first, so that a value made always finds its place.
  if (values_.size() == values_.capacity())
    values_.reserve(std::max<size_t>(8, 2 * values_.size()));
  OrtValue* v = nullptr;
  // The length is in bytes, 6 * 4 = 24 for six floats, and the value keeps pointing at data.
  TAVRY_RETURN_IF_ERROR(
      internal::Check(*api_, api_->CreateTensorWithDataAsOrtValue(
                                 mem, data, count * width, shape.data(), shape.size(), type, &v)));
  // Cannot allocate, thanks to the reserve above, so it cannot throw and leave v without an owner.
  values_.push_back(v);
  return v;
}

void Tensors::Adopt(std::span<OrtValue* const> values) {
  if (api_ == nullptr) api_ = internal::LoadedApi();  // a value exists, so a runtime does
  // Each value must come in once; a second copy in values_ would be released twice.
  for (OrtValue* v : values) {
    if (v != nullptr) values_.push_back(v);
  }
}

base::Result<std::optional<TensorInfo>> Describe(const OrtValue* v) {
  const OrtApi* api = internal::LoadedApi();
  if (api == nullptr) return ErrNotLoaded();
  int is_tensor = 0;
  if (v == nullptr || !internal::Check(*api, api->IsTensor(v, &is_tensor)).ok() || !is_tensor) {
    return std::optional<TensorInfo>();
  }
  OrtTensorTypeAndShapeInfo* info = nullptr;
  TAVRY_RETURN_IF_ERROR(internal::Check(*api, api->GetTensorTypeAndShape(v, &info)));
  TensorInfo out;
  size_t dims = 0;
  // Failures wait in got until info is released.
  base::Result<void> got = internal::Check(*api, api->GetTensorElementType(info, &out.element));
  if (got.ok()) got = internal::Check(*api, api->GetDimensionsCount(info, &dims));
  if (got.ok()) {
    out.shape.assign(dims, 0);
    got = internal::Check(*api, api->GetDimensions(info, out.shape.data(), dims));
  }
  if (got.ok()) got = internal::Check(*api, api->GetTensorShapeElementCount(info, &out.count));
  api->ReleaseTensorTypeAndShapeInfo(info);
  TAVRY_RETURN_IF_ERROR(got);
  return std::optional(std::move(out));
}

template <typename T>
base::Result<std::span<const T>> DataOf(const OrtValue* v) {
  TAVRY_ASSIGN_OR_RETURN(std::optional<TensorInfo> info, Describe(v));
  if (!info || info->element != kElementOf<T>) {
    return base::Error::New("ortsession: the value is not a tensor of the type asked for");
  }
  // Answered early, because an empty tensor may have no data pointer and would fail the null check
  // below.
  if (info->count == 0) return std::span<const T>();
  const OrtApi& api = *internal::LoadedApi();
  void* data = nullptr;
  // Reading only: ONNX Runtime has no const form of this call.
  TAVRY_RETURN_IF_ERROR(
      internal::Check(api, api.GetTensorMutableData(const_cast<OrtValue*>(v), &data)));
  if (data == nullptr) return base::Error::New("ortsession: tensor data unreadable");
  return std::span<const T>(static_cast<const T*>(data), info->count);
}

// The template's body is only in this file, so another element type needs a line here, one in the
// header and a case in kElementOf.
template base::Result<std::span<const float>> DataOf<float>(const OrtValue*);
template base::Result<std::span<const int32_t>> DataOf<int32_t>(const OrtValue*);
template base::Result<std::span<const int64_t>> DataOf<int64_t>(const OrtValue*);

}  // namespace tavry::ortsession
