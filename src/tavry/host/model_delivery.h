// How the shell delivers on-device models: where they live, where they come from, which ONNX
// Runtime library opens them, a fetcher set up for the device, and the model state event
// "model:progress" that tells the windows how far a download came or why it waits.
//
//   TAVRY_ASSIGN_OR_RETURN(std::string dir, ModelDir());
//   modelfetch::Fetcher f = NewFetcher(dir, WindowsSink());
//   auto got = f.Ensure(ctx, modeltable::ModelNamed("ppocr-v5-latin"), false);
//   if (!got.ok()) ReportWait(WindowsSink(), "ppocr-v5-latin", got.error());
//
// Thread safety: every function may be called from any thread; the fetcher's functions run on
// the task that delivers, the event may go from any task.
#ifndef TAVRY_TAVRY_HOST_MODEL_DELIVERY_H_
#define TAVRY_TAVRY_HOST_MODEL_DELIVERY_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "appshell/bindings.h"
#include "base/result.h"
#include "modelfetch/fetcher.h"

namespace tavry {

inline constexpr char kModelProgressEvent[] = "model:progress";

// Where events go: the event's name and its JSON array of arguments.
using EventSink = std::function<void(const std::string& name, const appshell::Json& args)>;
// Every window of the shell (EmitEvent).
EventSink WindowsSink();

// The build's ONNX Runtime library, or "libonnxruntime.so" (the system's library search) when
// the build left it empty.
std::string OrtLibraryPath();
std::string OrtLibraryPathFor(std::string_view build_setting);

// "models" in the program's cache folder; not created here. The cache folder's error otherwise.
base::Result<std::string> ModelDir();

// The web origins of the device's cloud node and of the built-in default node, in that order,
// without empty entries or repeats: one or two hosts. A node on this machine keeps its port.
std::vector<std::string> ModelHosts();

// A fetcher into `models_dir` from ModelHosts, judging downloads by the metered-network flag and
// the directory's free space, its progress sent to `emit` as "downloading". Read afresh each call.
modelfetch::Fetcher NewFetcher(const std::string& models_dir, EventSink emit);

// Sends "model:progress" with one object: "name", "status" and every key of `extra` (an
// object; null for none).
void EmitModelState(const EventSink& emit, const std::string& model, const std::string& status,
                    const appshell::Json& extra);

// For an error that is or wraps a modelfetch::WaitError: sends the model state "nospace",
// else "large", else "waiting", with "need", "free" and "metered", and answers true. Any other
// error sends nothing and answers false.
bool ReportWait(const EventSink& emit, const std::string& model, const base::Error& err);

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_MODEL_DELIVERY_H_
