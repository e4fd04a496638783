/*
 * Runs a detector and a recogniser session behind one lock. Open creates both or returns an error,
 * taking the character list from the recogniser's metadata. Detect and Recognize hold the lock
 * shared for the whole run, and Close takes it exclusively before it resets the sessions, so a
 * null session is the sign of a closed model.
 */
#include "ocr/onnxocr/model.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <mutex>

#include "base/error_list.h"
#include "ortsession/tensors.h"

namespace tavry::ocr::onnxocr {
namespace {

base::Result<std::unique_ptr<ortsession::Session>> OpenPlain(const std::string& path,
                                                             const std::string& library,
                                                             int threads) {
  return ortsession::Session::Open(path, library, threads, /*signature=*/nullptr,
                                   /*prepack=*/false, /*arena=*/false);
}

// Wording for Recognize's error when the output is not a float tensor; types without a name here
// show their number.
std::string KindOf(const std::optional<ortsession::TensorInfo>& info) {
  if (!info) return "not a tensor";
  switch (info->element) {
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_DOUBLE:
      return "a tensor of float64";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16:
      return "a tensor of float16";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64:
      return "a tensor of int64";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32:
      return "a tensor of int32";
    default:
      return fmt::format("a tensor of element type {}", static_cast<int>(info->element));
  }
}

}  // namespace

base::Result<std::unique_ptr<Model>> Model::Open(const std::string& library_path,
                                                 const std::string& det_path,
                                                 const std::string& rec_path, int threads) {
  auto det = OpenPlain(det_path, library_path, threads);
  if (!det.ok()) return base::Error::Wrap("onnxocr: detector: ", det.error());
  auto rec = OpenPlain(rec_path, library_path, threads);
  if (!rec.ok()) {
    (void)(*det)->Close();
    return base::Error::Wrap("onnxocr: recognizer: ", rec.error());
  }
  std::string charset;
  if (auto meta = (*rec)->Metadata()) {
    if (auto it = meta->find("character"); it != meta->end()) charset = it->second;
  }
  // Missing metadata, a missing key and an empty value all end here. Both sessions are already
  // open, so both are closed before the return.
  if (charset.empty()) {
    (void)(*det)->Close();
    (void)(*rec)->Close();
    return ErrNoCharacters;
  }
  // The constructor is private, which rules out std::make_unique.
  return std::unique_ptr<Model>(
      new Model(std::move(det).value(), std::move(rec).value(), std::move(charset)));
}

// Harmless after an explicit Close, since that leaves both sessions null; an error has nowhere to
// go from a destructor.
Model::~Model() { (void)Close(); }

base::Result<std::vector<float>> Model::Detect(std::span<const float> input, int h, int w) const {
  std::shared_lock lock(mu_);
  if (det_ == nullptr) return ErrClosed;
  // A negative size counts as 0, as casting it straight to size_t would ask for a huge buffer.
  std::vector<float> map(size_t(h > 0 ? h : 0) * size_t(w > 0 ? w : 0));
  ortsession::Tensors t;
  TAVRY_ASSIGN_OR_RETURN(const OrtValue* in, t.In(input, {1, 3, h, w}));
  // The output tensor is laid over map, so Run fills it directly and map must not be resized
  // before then.
  TAVRY_ASSIGN_OR_RETURN(OrtValue * out, t.Out(std::span<float>(map), {1, 1, h, w}));
  std::array<OrtValue*, 1> outs{out};
  TAVRY_RETURN_IF_ERROR(det_->Run(std::array{in}, outs));
  return map;
}

base::Result<Recognized> Model::Recognize(std::span<const float> input, int n, int h, int w) const {
  std::shared_lock lock(mu_);
  if (rec_ == nullptr) return ErrClosed;
  ortsession::Tensors t;
  TAVRY_ASSIGN_OR_RETURN(const OrtValue* in, t.In(input, {n, 3, h, w}));
  // A null output makes the runtime allocate the tensor, since the numbers of steps and classes
  // are known only after the run.
  std::array<OrtValue*, 1> out{nullptr};
  base::Result<void> ran = rec_->Run(std::array{in}, out);
  // Handed to t before the error check, so that the early return cannot skip it.
  t.Adopt(out);
  TAVRY_RETURN_IF_ERROR(ran);
  TAVRY_ASSIGN_OR_RETURN(std::optional<ortsession::TensorInfo> info, ortsession::Describe(out[0]));
  if (!info || info->element != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) {
    return base::Error::New("onnxocr: recognizer output is " + KindOf(info));
  }
  // The rank is tested first because the code goes on to index shape[0] to shape[2]. A shape of
  // [4, 40, 97] for n = 4 means 40 steps of 97 classes for each strip.
  if (info->shape.size() != 3 || info->shape[0] != n) {
    return base::Error::New(
        fmt::format("onnxocr: recognizer output shape [{}]", fmt::join(info->shape, " ")));
  }
  TAVRY_ASSIGN_OR_RETURN(std::span<const float> values, ortsession::DataOf<float>(out[0]));
  // The values are copied because the span points into a tensor that t holds, and t ends with this
  // call.
  return Recognized{.values = std::vector<float>(values.begin(), values.end()),
                    .t = static_cast<int>(info->shape[1]),
                    .c = static_cast<int>(info->shape[2])};
}

base::Result<void> Model::Close() {
  std::unique_lock lock(mu_);
  base::ErrorList errors;
  for (std::unique_ptr<ortsession::Session>* s : {&det_, &rec_}) {
    if (*s == nullptr) continue;
    // Errors are gathered rather than returned at once, so a failing detector does not keep the
    // recogniser open.
    errors.Add((*s)->Close());
    s->reset();
  }
  return errors.Joined();
}

}  // namespace tavry::ocr::onnxocr
