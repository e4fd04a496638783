// An input/output binding of a Session: values bound to names once, the session then run with
// the binding as often as wanted, the outputs read back from it.
//
//   TAVRY_ASSIGN_OR_RETURN(auto b, session->Bind());
//   TAVRY_RETURN_IF_ERROR(b->Input("x", x));              // x made by a Tensors object
//   TAVRY_RETURN_IF_ERROR(b->OutputOnCpu("y"));           // ONNX Runtime allocates it at each run
//   TAVRY_RETURN_IF_ERROR(session->Run(*b));
//   TAVRY_ASSIGN_OR_RETURN(auto outs, b->Outputs(tensors));   // owned by `tensors`
//
// Thread safety: like its Session, a Binding has no lock; the owner serialises its use with the
// session's runs and Close.
#ifndef TAVRY_ORTSESSION_BINDING_H_
#define TAVRY_ORTSESSION_BINDING_H_

#include <onnxruntime_c_api.h>

#include <string>
#include <vector>

#include "base/result.h"
#include "ortsession/tensors.h"

namespace tavry::ortsession {

class Session;

class Binding {
 public:
  Binding(const Binding&) = delete;
  Binding& operator=(const Binding&) = delete;
  ~Binding();

  // Binds input `name` to `value`, which must stay alive until the binding's last run. Every
  // call fails once the session is closed; ONNX Runtime refuses a name the model lacks.
  base::Result<void> Input(const std::string& name, const OrtValue* value);
  // Binds output `name` to `value` (the run writes into it; it must stay alive as for Input).
  base::Result<void> Output(const std::string& name, OrtValue* value);
  // Binds output `name` to memory ONNX Runtime allocates on the CPU at each run.
  base::Result<void> OutputOnCpu(const std::string& name);
  // The output values after a run, in the order they were bound; `into` owns them.
  base::Result<std::vector<OrtValue*>> Outputs(Tensors& into) const;
  // Forgets every bound input and output.
  void Clear();

 private:
  friend class Session;
  Binding(const Session* session, OrtIoBinding* binding) : session_(session), binding_(binding) {}
  base::Result<const OrtApi*> Live() const;

  const Session* session_;  // outlives the binding
  OrtIoBinding* binding_;
  OrtMemoryInfo* cpu_ = nullptr;  // made by the first OutputOnCpu
};

}  // namespace tavry::ortsession

#endif  // TAVRY_ORTSESSION_BINDING_H_
