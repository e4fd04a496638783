/*
 * Connects the model fetcher to the device's settings and windows. NewFetcher fixes the folder and
 * hosts when it is called, while its conditions callback reads the metered flag and the free space
 * on each run. Download progress and reported waits both pass through EmitModelState, which builds
 * one state object and hands it to the sink in a one-element array.
 */
#include "tavry/host/model_delivery.h"

#include <algorithm>

#include "base/path.h"
#include "modelfetch/free_bytes.h"
#include "modelfetch/verdict.h"
#include "tavry/config/desktop_utils.h"
#include "tavry/config/events.h"
#include "tavry/config/settings.h"
#include "wsconn/node_address.h"

#ifndef TAVRY_ONNX_LIBRARY_PATH
// Applies only when the macro is undefined. A build that defines it as an empty string skips this
// default, and OrtLibraryPathFor then gives the bare library name.
#define TAVRY_ONNX_LIBRARY_PATH "/usr/lib/tavry/libonnxruntime.so"
#endif

namespace tavry {

EventSink WindowsSink() {
  return [](const std::string& name, const appshell::Json& args) { EmitEvent(name, args); };
}

std::string OrtLibraryPathFor(std::string_view build_setting) {
  return build_setting.empty() ? "libonnxruntime.so" : std::string(build_setting);
}

std::string OrtLibraryPath() { return OrtLibraryPathFor(TAVRY_ONNX_LIBRARY_PATH); }

base::Result<std::string> ModelDir() {
  TAVRY_ASSIGN_OR_RETURN(std::string cache, PlatformCacheDir());
  return base::JoinPath(cache, "models");
}

std::vector<std::string> ModelHosts() {
  std::vector<std::string> hosts;
  for (const std::string& address : {CloudUrl(), std::string(kDefaultNode)}) {
    std::string origin = wsconn::WebOrigin(address);
    if (origin.empty() || std::find(hosts.begin(), hosts.end(), origin) != hosts.end()) continue;
    hosts.push_back(origin);
  }
  return hosts;
}

modelfetch::Fetcher NewFetcher(const std::string& models_dir, EventSink emit) {
  modelfetch::Fetcher f;
  f.dir = models_dir;
  f.hosts = ModelHosts();
  f.conditions = [models_dir] {
    base::Result<int64_t> free = modelfetch::FreeBytes(models_dir);
    // The folder is captured by copy because the callback lives on in the returned fetcher. A free
    // space of -1 says that it could not be read.
    return modelfetch::Conditions{NetworkMetered(), free.ok() ? free.value() : -1};
  };
  f.progress = [emit = std::move(emit)](const modelfetch::Progress& p) {
    EmitModelState(emit, p.name, "downloading", {{"done", p.done}, {"total", p.total}});
  };
  return f;
}

void EmitModelState(const EventSink& emit, const std::string& model, const std::string& status,
                    const appshell::Json& extra) {
  appshell::Json state = {{"name", model}, {"status", status}};
  if (extra.is_object()) {
    // These keys are written last, so a "name" or "status" in extra would replace the argument.
    for (const auto& [key, value] : extra.items()) state[key] = value;
  }
  emit(kModelProgressEvent, appshell::Json::array({state}));
}

bool ReportWait(const EventSink& emit, const std::string& model, const base::Error& err) {
  const modelfetch::WaitError* wait = base::As<modelfetch::WaitError>(err);
  if (wait == nullptr) return false;
  const modelfetch::Verdict& v = wait->verdict();
  const char* status = v.no_space ? "nospace" : v.large ? "large" : "waiting";
  EmitModelState(emit, model, status, {{"need", v.need}, {"free", v.free}, {"metered", v.metered}});
  return true;
}

}  // namespace tavry
