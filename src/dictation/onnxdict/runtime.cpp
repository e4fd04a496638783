/*
 * Adapts ortsession sessions to dictation's Session interface. Open creates the underlying
 * session, reads its metadata and hands both to an OrtSession, which copies the shapes and input
 * names up front. Run wraps the input tensors, lets the session fill the output values and reads
 * those back into tensors. Run and Close share one lock, and once Close has dropped the session,
 * Run returns an error.
 */
#include "dictation/onnxdict/runtime.h"

#include <fmt/format.h>

#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "dictation/onnxdict/internal/values.h"
#include "ortsession/ortsession.h"

namespace tavry::dictation::onnxdict {
namespace {

std::vector<std::vector<int64_t>> Shapes(const std::vector<ortsession::ValueInfo>& infos) {
  std::vector<std::vector<int64_t>> shapes;
  for (const auto& info : infos) shapes.push_back(info.shape);
  return shapes;
}

class OrtSession : public Session {
 public:
  OrtSession(std::unique_ptr<ortsession::Session> s, std::map<std::string, std::string> meta)
      : s_(std::move(s)),
        meta_(std::move(meta)),
        inputs_(Shapes(s_->Inputs())),
        outputs_(Shapes(s_->Outputs())) {
    for (const auto& info : s_->Inputs()) input_names_.push_back(info.name);
  }

  base::Result<void> Close() override {
    std::lock_guard lock(mu_);
    if (s_ == nullptr) return base::Ok();
    base::Result<void> closed = s_->Close();
    // Dropped even when closing failed, so that error is returned once and a second Close gives
    // Ok.
    s_.reset();
    return closed;
  }
  std::vector<std::vector<int64_t>> Inputs() const override { return inputs_; }
  std::map<std::string, std::string> Metadata() const override { return meta_; }
  std::vector<std::vector<int64_t>> Outputs() const override { return outputs_; }
  base::Result<std::vector<Tensor>> Run(const std::vector<Tensor>& inputs) override;

 private:
  std::mutex mu_;  // serialises Run and Close
  // Null once closed. It must stay declared before inputs_ and outputs_, whose initialisers call
  // through it. Those lists and meta_ are const copies, so their getters need no lock and still
  // answer after Close.
  std::unique_ptr<ortsession::Session> s_;
  const std::map<std::string, std::string> meta_;
  const std::vector<std::vector<int64_t>> inputs_, outputs_;
  std::vector<std::string> input_names_;
};

base::Result<std::vector<Tensor>> OrtSession::Run(const std::vector<Tensor>& inputs) {
  std::lock_guard lock(mu_);
  if (s_ == nullptr) return base::Error::New("onnxdict: session closed");
  if (inputs.size() != input_names_.size()) {
    return base::Error::New(fmt::format("onnxdict: {} inputs for a model declaring {}",
                                        inputs.size(), input_names_.size()));
  }
  const OrtApi& api = ortsession::Session::Api();
  // Releases its values on every return below, including inputs already wrapped when a later one
  // is refused.
  internal::Values values(api);
  std::vector<const OrtValue*> in;
  in.reserve(inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i) {
    auto v = values.Wrap(inputs[i]);
    if (!v.ok()) {
      return base::Error::WrapText(
          fmt::format("onnxdict: input {} ({}): {}", i, input_names_[i], v.error().Text()),
          v.error());
    }
    in.push_back(*v);
  }
  std::vector<OrtValue*> out(outputs_.size(), nullptr);
  base::Result<void> ran = s_->Run(in, out);
  // Adopted before the error check, so that outputs already set when a run fails are released too.
  values.Adopt(out);
  TAVRY_RETURN_IF_ERROR(ran);
  std::vector<Tensor> result;
  result.reserve(out.size());
  for (OrtValue* v : out) {
    if (v == nullptr) {
      // An empty Tensor holds the place of a missing output, so the later ones keep their index.
      result.emplace_back();
      continue;
    }
    TAVRY_ASSIGN_OR_RETURN(Tensor t, internal::Read(api, v));
    result.push_back(std::move(t));
  }
  return result;
}

}  // namespace

base::Result<std::unique_ptr<Session>> Runtime::Open(const std::string& path, int threads,
                                                     const std::optional<Signature>& signature) {
  ortsession::Signature sig;
  // Without a signature a null pointer is passed below, not an empty signature.
  if (signature) sig = {signature->inputs, signature->outputs};
  TAVRY_ASSIGN_OR_RETURN(auto s, ortsession::Session::Open(path, library_path, threads,
                                                           signature ? &sig : nullptr, prepack,
                                                           /*arena=*/false));
  auto meta = s->Metadata().value_or(std::map<std::string, std::string>{});
  return std::unique_ptr<Session>(std::make_unique<OrtSession>(std::move(s), std::move(meta)));
}

}  // namespace tavry::dictation::onnxdict
