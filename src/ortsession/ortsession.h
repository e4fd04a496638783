// The one place where the program opens an ONNX model. ONNX Runtime is loaded on the first Open
// (dlopen, never linked), the model file is mapped rather than read, and the session is told to
// work on the mapped bytes in place.
//
//   auto s = Session::Open("model.ort", "", 1, nullptr, /*prepack=*/true, /*arena=*/false);
//   if (!s.ok()) return s.error();          // "ortsession: ..." when ONNX Runtime is missing
//   auto meta = (*s)->Metadata();           // custom metadata; nothing after Close
//   (*s)->Close();                          // idempotent
//
// Tensors for the runs are made with ortsession/tensors.h, bindings with Bind (binding.h).
//
// Thread safety: Open may run from any number of threads (the environment is made once). A
// Session has no lock: its owner serialises runs against Close; runs may overlap each other.
#ifndef TAVRY_ORTSESSION_ORTSESSION_H_
#define TAVRY_ORTSESSION_ORTSESSION_H_

#include <onnxruntime_c_api.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "ortsession/binding.h"

namespace tavry::ortsession {

// The default library locations when Open is given none, tried in this order.
inline constexpr char kDefaultLibrary[] = "/usr/lib/tavry/libonnxruntime.so";
inline constexpr char kFallbackLibrary[] = "libonnxruntime.so";

// "ortsession: empty model file": mapping 0 bytes is undefined.
inline const base::Error ErrEmptyModel = base::Error::New("ortsession: empty model file");

// Input and output names a caller fixes instead of reading them from the model.
struct Signature {
  std::vector<std::string> inputs;   // in the order input values are passed to Run
  std::vector<std::string> outputs;  // in the order output values are passed to Run
};

// One described input or output. With a Signature only `name` is filled in.
struct ValueInfo {
  std::string name;
  ONNXType kind = ONNX_TYPE_UNKNOWN;
  ONNXTensorElementDataType element = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
  std::vector<int64_t> shape;  // a free dimension reads as -1
};

class Session {
 public:
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session();

  // Opens `model_path` (mapped read-only, private). The first Open of the process loads the
  // library at `library_path` (empty: kDefaultLibrary, else kFallbackLibrary) and makes the one
  // environment; its outcome is kept, so after a failure every Open fails with "ortsession: " and
  // that failure, whatever library it names. A thread count below 1 means 1. File errors are
  // returned as the file system gives them; ONNX Runtime's errors as its message. No partial
  // Session is ever returned.
  static base::Result<std::unique_ptr<Session>> Open(const std::string& model_path,
                                                     const std::string& library_path, int threads,
                                                     const Signature* signature, bool prepack,
                                                     bool arena);

  // The model's custom metadata; nothing without a session (also after Close) or when ONNX
  // Runtime cannot read the metadata; an empty map when the model has none.
  std::optional<std::map<std::string, std::string>> Metadata() const;

  // Releases the session, its options and the mapping, in that order. Always succeeds; a second
  // Close does nothing.
  base::Result<void> Close();

  const std::vector<ValueInfo>& Inputs() const { return inputs_; }
  const std::vector<ValueInfo>& Outputs() const { return outputs_; }

  // Runs the model: `inputs` in the order of Inputs(), `outputs` for the first outputs.size()
  // of Outputs(); an output left null is allocated by ONNX Runtime and owned by the caller
  // afterwards. Fails after Close, or when the counts do not fit the model.
  base::Result<void> Run(std::span<const OrtValue* const> inputs, std::span<OrtValue*> outputs);

  // A new, empty binding of this session, which must not outlive this object. Fails after Close.
  base::Result<std::unique_ptr<Binding>> Bind();
  // Runs the model on what `binding` holds. Fails after Close, or as ONNX Runtime says.
  base::Result<void> Run(const Binding& binding);

 private:
  friend class Binding;
  Session() = default;
  OrtSession* Raw() const { return session_; }

  OrtSession* session_ = nullptr;
  std::vector<ValueInfo> inputs_;
  std::vector<ValueInfo> outputs_;
  std::vector<const char*> input_names_;   // into inputs_
  std::vector<const char*> output_names_;  // into outputs_
  OrtSessionOptions* opts_ = nullptr;
  const void* map_ = nullptr;
  size_t map_size_ = 0;
};

// Hands the C heap's free memory back to the system (malloc_trim(0)), after a large model closed.
void TrimHeap();

}  // namespace tavry::ortsession

#endif  // TAVRY_ORTSESSION_ORTSESSION_H_
