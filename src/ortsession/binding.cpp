/*
 * Calls that can fail first pass Live, which turns a closed session into an error before ONNX
 * Runtime is reached, and then internal::Check, which turns its status into a Result. The
 * destructor and Clear go straight to the loaded interface instead, without asking whether the
 * session is open.
 */
#include "ortsession/binding.h"

#include "ortsession/internal/runtime.h"
#include "ortsession/ortsession.h"

namespace tavry::ortsession {

Binding::~Binding() {
  const OrtApi& api = *internal::LoadedApi();
  // The binding holds only its own lists, so it may go after the session closed.
  api.ReleaseIoBinding(binding_);
  if (cpu_ != nullptr) api.ReleaseMemoryInfo(cpu_);
}

base::Result<const OrtApi*> Binding::Live() const {
  if (session_->Raw() == nullptr)
    return base::Error::New("ortsession: binding of a closed session");
  return internal::LoadedApi();
}

base::Result<void> Binding::Input(const std::string& name, const OrtValue* value) {
  TAVRY_ASSIGN_OR_RETURN(const OrtApi* api, Live());
  return internal::Check(*api, api->BindInput(binding_, name.c_str(), value));
}

base::Result<void> Binding::Output(const std::string& name, OrtValue* value) {
  TAVRY_ASSIGN_OR_RETURN(const OrtApi* api, Live());
  return internal::Check(*api, api->BindOutput(binding_, name.c_str(), value));
}

base::Result<void> Binding::OutputOnCpu(const std::string& name) {
  TAVRY_ASSIGN_OR_RETURN(const OrtApi* api, Live());
  // One memory description serves every output bound this way; later calls reuse it, and the
  // destructor releases it.
  if (cpu_ == nullptr) {
    TAVRY_RETURN_IF_ERROR(internal::Check(
        *api, api->CreateCpuMemoryInfo(OrtDeviceAllocator, OrtMemTypeDefault, &cpu_)));
  }
  return internal::Check(*api, api->BindOutputToDevice(binding_, name.c_str(), cpu_));
}

base::Result<std::vector<OrtValue*>> Binding::Outputs(Tensors& into) const {
  TAVRY_ASSIGN_OR_RETURN(const OrtApi* api, Live());
  OrtAllocator* alloc = nullptr;
  TAVRY_RETURN_IF_ERROR(internal::Check(*api, api->GetAllocatorWithDefaultOptions(&alloc)));
  OrtValue** values = nullptr;
  size_t count = 0;
  TAVRY_RETURN_IF_ERROR(
      internal::Check(*api, api->GetBoundOutputValues(binding_, alloc, &values, &count)));
  // The array was allocated by ONNX Runtime through `alloc`, so its pointers are copied out before
  // it is freed below. With no outputs the vector is simply empty.
  std::vector<OrtValue*> out(values, values + count);
  into.Adopt(out);
  // Only the array goes back to the allocator; the values live on in `into`. A failure here is
  // dropped because the outputs are already in hand.
  if (values != nullptr) (void)internal::Check(*api, api->AllocatorFree(alloc, values));
  return out;
}

void Binding::Clear() {
  const OrtApi& api = *internal::LoadedApi();
  api.ClearBoundInputs(binding_);
  api.ClearBoundOutputs(binding_);
}

}  // namespace tavry::ortsession
