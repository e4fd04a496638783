// How dictation sees a model: a Session that takes and returns Tensor values, opened by a Runtime.
// The component never calls ONNX Runtime itself, so features, voice activity and decoding build and
// test without it; onnxdict is the one Runtime over ONNX Runtime.
//
//   TAVRY_ASSIGN_OR_RETURN(auto s, runtime.Open(path, 1, std::nullopt));
//   TAVRY_ASSIGN_OR_RETURN(auto out, s->Run({F32Tensor({1, 576}, samples), state}));
//
// Thread safety: a Session may be run and closed from different threads unless an implementation
// says otherwise; a Tensor is a plain value.
#ifndef TAVRY_DICTATION_MODEL_H_
#define TAVRY_DICTATION_MODEL_H_

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace tavry::dictation {

// Row-major in the order of shape; one data list is set.
struct Tensor {
  std::vector<int64_t> shape;
  std::vector<float> f32;
  std::vector<int32_t> i32;
  std::vector<int64_t> i64;

  // shape[i], or 0 when i lies outside the shape.
  int64_t Dim(int i) const {
    return i < 0 || static_cast<size_t>(i) >= shape.size() ? 0 : shape[static_cast<size_t>(i)];
  }
};

Tensor F32Tensor(std::vector<int64_t> shape, std::vector<float> data);
Tensor I32Tensor(std::vector<int64_t> shape, std::vector<int32_t> data);
Tensor I64Tensor(std::vector<int64_t> shape, std::vector<int64_t> data);

// Tensor names in the order in which tensors are passed and returned.
struct Signature {
  std::vector<std::string> inputs;
  std::vector<std::string> outputs;
};

class Session {
 public:
  virtual ~Session() = default;
  // Releases the model; later runs fail.
  virtual base::Result<void> Close() = 0;
  // Declared dimensions of each bound input (dynamic ones as declared); empty lists for a session
  // opened with a signature.
  virtual std::vector<std::vector<int64_t>> Inputs() const = 0;
  virtual std::map<std::string, std::string> Metadata() const = 0;
  virtual std::vector<std::vector<int64_t>> Outputs() const = 0;
  // One tensor per bound input in order; returns one per bound output in order.
  virtual base::Result<std::vector<Tensor>> Run(const std::vector<Tensor>& inputs) = 0;
};

class Runtime {
 public:
  virtual ~Runtime() = default;
  // `threads` bounds the threads of one operator; without a signature the session binds the
  // model's declared inputs and outputs in their declared order.
  virtual base::Result<std::unique_ptr<Session>> Open(
      const std::string& path, int threads, const std::optional<Signature>& signature) = 0;
};

}  // namespace tavry::dictation

#endif  // TAVRY_DICTATION_MODEL_H_
