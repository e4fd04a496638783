/*
 * Maps a model file into memory, has ONNX Runtime build a session on those bytes, and then
 * describes, runs and closes that session. Open loads the runtime, maps the file, makes the
 * options and creates the session in that order, storing each piece in the Session as it is made,
 * so an early return cleans up through the destructor and Close. Runtime calls that return a
 * status go through internal::Check, which yields a Result. session_ also serves as the open flag:
 * Close nulls it, and Metadata, Bind and both forms of Run test it before they reach the API.
 */
#include "ortsession/ortsession.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "base/os_error.h"
#include "base/quote.h"
#include "ortsession/internal/runtime.h"

namespace tavry::ortsession {
namespace {

// The loaded runtime's interface; only called where a Session exists, so one was loaded.
const OrtApi& Api() { return *internal::LoadedApi(); }

// Frees what ONNX Runtime allocated for us; a failure to free leaves nothing to do.
void Free(const OrtApi& api, OrtAllocator* alloc, void* p) {
  (void)internal::Check(api, api.AllocatorFree(alloc, p));
}

// A plain view without a destructor: whoever receives it must munmap data with this same size,
// which a Session takes over in Open.
struct Mapping {
  const void* data = nullptr;
  size_t size = 0;
};

base::Result<Mapping> MapFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return base::OsError("open", path, errno);
  struct stat st;
  if (fstat(fd, &st) != 0) {
    // close may overwrite errno, so the reason fstat failed is saved first.
    int e = errno;
    close(fd);
    return base::OsError("stat", path, e);
  }
  if (st.st_size == 0) {
    close(fd);
    return ErrEmptyModel;
  }
  void* p = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  // Saved before close for the same reason; it means something only when mmap failed.
  int e = errno;
  close(fd);  // the mapping outlives the descriptor
  if (p == MAP_FAILED) return base::OsError("mmap", path, e);
  return Mapping{p, static_cast<size_t>(st.st_size)};
}

// Names, kinds, element types and shapes of one side of a session.
base::Result<std::vector<ValueInfo>> Describe(const OrtApi& api, OrtSession* s, bool inputs) {
  // The default allocator belongs to ONNX Runtime and is not released; the names it hands out are,
  // through Free.
  OrtAllocator* alloc = nullptr;
  TAVRY_RETURN_IF_ERROR(internal::Check(api, api.GetAllocatorWithDefaultOptions(&alloc)));
  size_t n = 0;
  TAVRY_RETURN_IF_ERROR(internal::Check(
      api, inputs ? api.SessionGetInputCount(s, &n) : api.SessionGetOutputCount(s, &n)));
  std::vector<ValueInfo> out(n);
  for (size_t i = 0; i < n; ++i) {
    char* name = nullptr;
    TAVRY_RETURN_IF_ERROR(internal::Check(api, inputs
                                                   ? api.SessionGetInputName(s, i, alloc, &name)
                                                   : api.SessionGetOutputName(s, i, alloc, &name)));
    out[i].name = name;
    Free(api, alloc, name);
    OrtTypeInfo* type = nullptr;
    TAVRY_RETURN_IF_ERROR(internal::Check(api, inputs ? api.SessionGetInputTypeInfo(s, i, &type)
                                                      : api.SessionGetOutputTypeInfo(s, i, &type)));
    // From here until ReleaseTypeInfo a failure is kept in info rather than returned, since an
    // early return would leak type.
    auto info = internal::Check(api, api.GetOnnxTypeFromTypeInfo(type, &out[i].kind));
    // A view into type: it gets no release of its own and is dead once type is released.
    const OrtTensorTypeAndShapeInfo* tensor = nullptr;
    if (info.ok() && out[i].kind == ONNX_TYPE_TENSOR) {
      info = internal::Check(api, api.CastTypeInfoToTensorInfo(type, &tensor));
      size_t dims = 0;
      if (info.ok()) info = internal::Check(api, api.GetTensorElementType(tensor, &out[i].element));
      if (info.ok()) info = internal::Check(api, api.GetDimensionsCount(tensor, &dims));
      // Sized before GetDimensions writes into it. A scalar has 0 dimensions, so its shape stays
      // empty and that call is skipped.
      out[i].shape.assign(dims, 0);
      if (info.ok() && dims > 0)
        info = internal::Check(api, api.GetDimensions(tensor, out[i].shape.data(), dims));
    }
    api.ReleaseTypeInfo(type);
    TAVRY_RETURN_IF_ERROR(info);
  }
  return out;
}

// A signature naming a value the model lacks fails when the session is made, not at its first
// run.
base::Result<void> CheckNames(const OrtApi& api, OrtSession* s, const Signature& sig) {
  // Each side is searched on its own, so an output name listed as an input is refused. Only
  // presence counts: a signature may name fewer values than the model has, in another order.
  for (bool inputs : {true, false}) {
    TAVRY_ASSIGN_OR_RETURN(std::vector<ValueInfo> have, Describe(api, s, inputs));
    for (const std::string& name : inputs ? sig.inputs : sig.outputs) {
      bool found =
          std::any_of(have.begin(), have.end(), [&](const ValueInfo& v) { return v.name == name; });
      if (!found) {
        return base::Error::New(std::string("ortsession: the model has no ") +
                                (inputs ? "input " : "output ") + base::Quote(name));
      }
    }
  }
  return base::Ok();
}

// The caller owns the options returned; when a step fails they are released here and only the
// error leaves.
base::Result<OrtSessionOptions*> MakeOptions(const OrtApi& api, int threads, bool prepack,
                                             bool arena) {
  OrtSessionOptions* opts = nullptr;
  TAVRY_RETURN_IF_ERROR(internal::Check(api, api.CreateSessionOptions(&opts)));
  // The runtime call has already been made while the argument was evaluated, so it is recorded
  // whether it succeeded or not.
  auto step = [&](OrtStatus* status, std::string call) {
    internal::RecordOptionCall(std::move(call));
    return internal::Check(api, status);
  };
  auto entry = [&](const char* key) {
    return step(api.AddSessionConfigEntry(opts, key, "1"), std::string("entry ") + key + "=1");
  };
  // r holds the first failure and the later steps are skipped, so the record ends with the call
  // that failed.
  base::Result<void> r =
      step(api.SetIntraOpNumThreads(opts, threads), "intra " + std::to_string(threads));
  if (r.ok()) r = step(api.SetInterOpNumThreads(opts, 1), "inter 1");
  if (r.ok()) {
    r = arena ? step(api.EnableCpuMemArena(opts), "arena on")
              : step(api.DisableCpuMemArena(opts), "arena off");
  }
  // The model and its initializers are read from the mapping in place, never copied.
  if (r.ok()) r = entry("session.use_ort_model_bytes_directly");
  // Works only together with the entry before it. Weights are then read from the caller's bytes
  // during runs, which ties the session's life to the mapping.
  if (r.ok()) r = entry("session.use_ort_model_bytes_for_initializers");
  // With prepacking on, kernels may still build rearranged copies of weights on the heap.
  if (r.ok() && !prepack) r = entry("session.disable_prepacking");
  if (!r.ok()) {
    api.ReleaseSessionOptions(opts);
    return r.error();
  }
  return opts;
}

}  // namespace

// A Session closed by hand has only null pointers left, so nothing is released twice.
Session::~Session() { (void)Close(); }

base::Result<std::unique_ptr<Session>> Session::Open(const std::string& model_path,
                                                     const std::string& library_path, int threads,
                                                     const Signature* signature, bool prepack,
                                                     bool arena) {
  TAVRY_ASSIGN_OR_RETURN(internal::Runtime rt, internal::Load(library_path));
  const OrtApi& api = *rt.api;
  // ONNX Runtime takes 0 as leave to pick a count itself, so it is clamped along with negatives:
  // max(-3, 1) = 1.
  threads = std::max(threads, 1);
  TAVRY_ASSIGN_OR_RETURN(Mapping m, MapFile(model_path));
  // The constructor is private, which rules out std::make_unique.
  std::unique_ptr<Session> s(new Session);
  s->map_ = m.data;  // from here on the destructor releases what is made
  s->map_size_ = m.size;
  TAVRY_ASSIGN_OR_RETURN(s->opts_, MakeOptions(api, threads, prepack, arena));
  TAVRY_RETURN_IF_ERROR(internal::Check(
      api, api.CreateSessionFromArray(rt.env, m.data, m.size, s->opts_, &s->session_)));
  // The values are described by the session itself: a second session made only to read them
  // would copy every weight out of the mapping and leave the whole file resident.
  if (signature != nullptr) {
    TAVRY_RETURN_IF_ERROR(CheckNames(api, s->session_, *signature));
    // The signature's order becomes the order in which Run expects its values.
    for (const std::string& n : signature->inputs) s->inputs_.emplace_back().name = n;
    for (const std::string& n : signature->outputs) s->outputs_.emplace_back().name = n;
  } else {
    TAVRY_ASSIGN_OR_RETURN(s->inputs_, Describe(api, s->session_, true));
    TAVRY_ASSIGN_OR_RETURN(s->outputs_, Describe(api, s->session_, false));
  }
  // The pointers are taken only once both vectors are complete: growth moves the strings, and a
  // short name may be stored inside the string object itself. inputs_ and outputs_ must not change
  // afterwards.
  for (const ValueInfo& v : s->inputs_) s->input_names_.push_back(v.name.c_str());
  for (const ValueInfo& v : s->outputs_) s->output_names_.push_back(v.name.c_str());
  return s;
}

std::optional<std::map<std::string, std::string>> Session::Metadata() const {
  if (session_ == nullptr) return std::nullopt;
  const OrtApi& api = Api();
  OrtModelMetadata* meta = nullptr;
  if (!internal::Check(api, api.SessionGetModelMetadata(session_, &meta)).ok()) return std::nullopt;
  std::map<std::string, std::string> out;
  OrtAllocator* alloc = nullptr;
  char** keys = nullptr;
  int64_t count = 0;
  if (internal::Check(api, api.GetAllocatorWithDefaultOptions(&alloc)).ok() &&
      internal::Check(api, api.ModelMetadataGetCustomMetadataMapKeys(meta, alloc, &keys, &count))
          .ok()) {
    for (int64_t i = 0; i < count; ++i) {
      char* value = nullptr;
      // A key whose value cannot be looked up is left out and the rest are still returned; the key
      // string is freed either way.
      if (internal::Check(api,
                          api.ModelMetadataLookupCustomMetadataMap(meta, alloc, keys[i], &value))
              .ok() &&
          value != nullptr) {
        out.emplace(keys[i], value);
        Free(api, alloc, value);
      }
      Free(api, alloc, keys[i]);
    }
    // The array is an allocation apart from the strings it pointed to.
    if (keys != nullptr) Free(api, alloc, keys);
  }
  api.ReleaseModelMetadata(meta);
  return out;
}

base::Result<void> Session::Close() {
  // The session reads weights from the mapping, so it must be gone before munmap.
  if (session_ != nullptr) {
    Api().ReleaseSession(session_);
    session_ = nullptr;
  }
  // Tested separately because Open can stop halfway: when CreateSessionFromArray fails, there are
  // options and a mapping but no session.
  if (opts_ != nullptr) {
    Api().ReleaseSessionOptions(opts_);
    opts_ = nullptr;
  }
  if (map_ != nullptr) {
    munmap(const_cast<void*>(map_), map_size_);
    map_ = nullptr;
    map_size_ = 0;
  }
  return base::Ok();
}

base::Result<void> Session::Run(std::span<const OrtValue* const> inputs,
                                std::span<OrtValue*> outputs) {
  // Inputs must match in number, outputs may be fewer: of 4 described outputs, a span of 1 asks
  // for the first, and a span of 5 is refused.
  if (session_ == nullptr || inputs.size() != input_names_.size() ||
      outputs.size() > output_names_.size()) {
    return base::Error::New("ortsession: run of a closed session or with the wrong value count");
  }
  return internal::Check(
      Api(), Api().Run(session_, nullptr, input_names_.data(), inputs.data(), inputs.size(),
                       output_names_.data(), outputs.size(), outputs.data()));
}

base::Result<std::unique_ptr<Binding>> Session::Bind() {
  if (session_ == nullptr) return base::Error::New("ortsession: binding of a closed session");
  OrtIoBinding* b = nullptr;
  TAVRY_RETURN_IF_ERROR(internal::Check(Api(), Api().CreateIoBinding(session_, &b)));
  return std::unique_ptr<Binding>(new Binding(this, b));
}

base::Result<void> Session::Run(const Binding& binding) {
  // No counts are compared here, since names and values come from the binding; ONNX Runtime
  // reports an input that is not bound.
  if (session_ == nullptr) return base::Error::New("ortsession: run of a closed session");
  return internal::Check(Api(), Api().RunWithBinding(session_, nullptr, binding.binding_));
}

// The result only tells whether any memory went back, so it is dropped.
void TrimHeap() { (void)malloc_trim(0); }

}  // namespace tavry::ortsession
