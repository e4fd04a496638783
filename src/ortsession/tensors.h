// Tensors for the runs of a Session: values over arrays the caller owns, values ONNX Runtime
// allocated, and reading a value's element type, shape and data back.
//
//   Tensors t;
//   TAVRY_ASSIGN_OR_RETURN(const OrtValue* ids, t.In(std::span<const int64_t>(v), {1, n}));
//   TAVRY_ASSIGN_OR_RETURN(OrtValue* out, t.Out(std::span<float>(hidden), {1, n, dims}));
//   session->Run(std::array{ids}, std::array{out});   // every value goes with `t`
//
// Thread safety: a Tensors object belongs to one call; different objects may be used at once.
#ifndef TAVRY_ORTSESSION_TENSORS_H_
#define TAVRY_ORTSESSION_TENSORS_H_

#include <onnxruntime_c_api.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

#include "base/result.h"

namespace tavry::ortsession {

// The ONNX element type of float, int32_t and int64_t.
template <typename T>
constexpr ONNXTensorElementDataType kElementOf =
    std::is_same_v<T, float>     ? ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT
    : std::is_same_v<T, int32_t> ? ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32
    : std::is_same_v<T, int64_t> ? ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64
                                 : ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;

// The values of one call, released together when the object goes, on every way out.
class Tensors {
 public:
  // Making a value fails until a Session was opened in this process.
  Tensors();
  Tensors(const Tensors&) = delete;
  Tensors& operator=(const Tensors&) = delete;
  ~Tensors();

  // An input tensor over `data`, which must outlive this object; a run only reads it. Fails
  // unless `shape` holds exactly data.size() values: ONNX Runtime reads as many as the shape says.
  template <typename T>
  base::Result<const OrtValue*> In(std::span<const T> data, std::span<const int64_t> shape) {
    static_assert(kElementOf<T> != ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED);
    TAVRY_ASSIGN_OR_RETURN(OrtValue * v, Make(const_cast<T*>(data.data()), data.size(), sizeof(T),
                                              kElementOf<T>, shape));
    return v;
  }
  template <typename T>
  base::Result<const OrtValue*> In(std::span<const T> data, std::initializer_list<int64_t> shape) {
    return In(data, std::span<const int64_t>(shape.begin(), shape.size()));
  }

  // An output tensor over `data`, which a run writes; the same size rule as In.
  template <typename T>
  base::Result<OrtValue*> Out(std::span<T> data, std::span<const int64_t> shape) {
    static_assert(kElementOf<T> != ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED);
    return Make(data.data(), data.size(), sizeof(T), kElementOf<T>, shape);
  }
  template <typename T>
  base::Result<OrtValue*> Out(std::span<T> data, std::initializer_list<int64_t> shape) {
    return Out(data, std::span<const int64_t>(shape.begin(), shape.size()));
  }

  // Takes ownership of values ONNX Runtime allocated (null entries are skipped).
  void Adopt(std::span<OrtValue* const> values);

 private:
  base::Result<OrtValue*> Make(void* data, size_t count, size_t width,
                               ONNXTensorElementDataType type, std::span<const int64_t> shape);

  const OrtApi* api_;  // the loaded runtime's, once known
  std::vector<OrtValue*> values_;
};

// What a tensor value holds.
struct TensorInfo {
  ONNXTensorElementDataType element = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
  std::vector<int64_t> shape;
  size_t count = 0;  // elements
};

// The element type, shape and element count of `v`; nothing when `v` is not a tensor.
base::Result<std::optional<TensorInfo>> Describe(const OrtValue* v);

// The elements of tensor `v`, valid while `v` lives. Fails when `v` is not a tensor of T.
template <typename T>
base::Result<std::span<const T>> DataOf(const OrtValue* v);

extern template base::Result<std::span<const float>> DataOf<float>(const OrtValue*);
extern template base::Result<std::span<const int32_t>> DataOf<int32_t>(const OrtValue*);
extern template base::Result<std::span<const int64_t>> DataOf<int64_t>(const OrtValue*);

}  // namespace tavry::ortsession

#endif  // TAVRY_ORTSESSION_TENSORS_H_
