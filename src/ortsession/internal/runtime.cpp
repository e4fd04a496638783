/*
 * Load runs LoadOnce under a once_flag and keeps its Result, while `loaded_api` publishes the
 * interface separately so that LoadedApi can answer without a lock or a Result. Check converts
 * ONNX Runtime's statuses for this code and its callers. The record of option calls is independent
 * of the runtime, with a mutex of its own.
 */
#include "ortsession/internal/runtime.h"

#include <dlfcn.h>
#include <fmt/format.h>

#include <atomic>
#include <mutex>
#include <optional>

#include "ortsession/ortsession.h"

namespace tavry::ortsession::internal {
namespace {

using GetApiBaseFn = const OrtApiBase* (*)();

base::Result<Runtime> LoadOnce(const std::string& library_path) {
  void* handle = nullptr;
  std::string tried;
  if (!library_path.empty()) {
    handle = dlopen(library_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) tried = dlerror();
  } else {
    // The fallback is tried only when the default does not open; if both fail, the error carries
    // the fallback's message.
    for (const char* path : {kDefaultLibrary, kFallbackLibrary}) {
      handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
      if (handle != nullptr) break;
      tried = dlerror();
    }
  }
  if (handle == nullptr) return base::Error::New("ortsession: " + tried);
  auto get_base = reinterpret_cast<GetApiBaseFn>(dlsym(handle, "OrtGetApiBase"));
  const OrtApiBase* api_base = get_base != nullptr ? get_base() : nullptr;
  if (api_base == nullptr) {
    return base::Error::New("ortsession: " + library_path + " is not ONNX Runtime");
  }
  // An older library answers a newer API version with null; calling through it would crash.
  Runtime rt;
  rt.api = api_base->GetApi(ORT_API_VERSION);
  if (rt.api == nullptr) {
    return base::Error::New(fmt::format("ortsession: ONNX Runtime {} offers no API {}",
                                        api_base->GetVersionString(), ORT_API_VERSION));
  }
  auto made = Check(*rt.api, rt.api->CreateEnv(ORT_LOGGING_LEVEL_ERROR, "tavry", &rt.env));
  if (!made.ok()) return base::Error::Wrap("ortsession: ", made.error());
  return rt;
}

// Set once by the first successful Load, before any session or value can exist.
std::atomic<const OrtApi*> loaded_api{nullptr};

std::mutex calls_mu;
std::vector<std::string>* calls = nullptr;  // guarded by calls_mu

}  // namespace

base::Result<Runtime> Load(const std::string& library_path) {
  // Never torn down: sessions may outlive any owner, and the library cannot be unloaded safely.
  static std::once_flag once;
  // A failure is kept as well, so a later call with a different path cannot repair it within the
  // process.
  static std::optional<base::Result<Runtime>> outcome;
  std::call_once(once, [&] {
    outcome.emplace(LoadOnce(library_path));
    // Set only on success and before Load returns, so whoever holds a good Runtime finds LoadedApi
    // non-null.
    if (outcome->ok()) loaded_api = (*outcome)->api;
  });
  return *outcome;
}

const OrtApi* LoadedApi() { return loaded_api.load(std::memory_order_acquire); }

base::Result<void> Check(const OrtApi& api, OrtStatus* status) {
  if (status == nullptr) return base::Ok();
  base::Error err = base::Error::New(api.GetErrorMessage(status));
  // The message text belongs to the status, so it has to be read before this release.
  api.ReleaseStatus(status);
  return err;
}

// The vector remains the caller's and must stay alive until another call replaces it; null ends
// the recording.
void RecordOptionCalls(std::vector<std::string>* into) {
  std::lock_guard lock(calls_mu);
  calls = into;
}

void RecordOptionCall(std::string call) {
  // Held across the append, so that threads cannot interleave in the vector nor see `calls`
  // replaced between the test and its use.
  std::lock_guard lock(calls_mu);
  if (calls != nullptr) calls->push_back(std::move(call));
}

}  // namespace tavry::ortsession::internal
