/*
 * The conversion is a side effect of opening a session: ONNX Runtime writes the optimised model to
 * the path set in the options while CreateSession runs, and the session is then discarded.
 */
#include "ortsession/convert.h"

#include "ortsession/internal/runtime.h"

namespace tavry::ortsession {

base::Result<void> SaveOrtFormat(const std::string& onnx_path, const std::string& ort_path,
                                 const std::string& library_path) {
  TAVRY_ASSIGN_OR_RETURN(internal::Runtime rt, internal::Load(library_path));
  const OrtApi& api = *rt.api;
  OrtSessionOptions* opts = nullptr;
  TAVRY_RETURN_IF_ERROR(internal::Check(api, api.CreateSessionOptions(&opts)));
  base::Result<void> r =
      internal::Check(api, api.SetSessionGraphOptimizationLevel(opts, ORT_ENABLE_BASIC));
  // Each step runs only while `r` is ok, so a failure falls through to the releases below instead
  // of leaking `opts`.
  if (r.ok())
    r = internal::Check(api, api.AddSessionConfigEntry(opts, "session.save_model_format", "ORT"));
  if (r.ok()) r = internal::Check(api, api.SetOptimizedModelFilePath(opts, ort_path.c_str()));
  OrtSession* s = nullptr;
  if (r.ok()) r = internal::Check(api, api.CreateSession(rt.env, onnx_path.c_str(), opts, &s));
  if (s != nullptr) api.ReleaseSession(s);
  api.ReleaseSessionOptions(opts);
  return r;
}

}  // namespace tavry::ortsession
