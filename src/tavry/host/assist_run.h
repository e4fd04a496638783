// Runs one of the assistant's tasks in the background on a vault's endpoints, one after the
// other until one answers, and tells the vault's windows what it gives: "assist:text",
// "assist:sentence", then exactly one "assist:done" or "assist:error" — or nothing more once a
// newer task or CancelAsk stopped it.
//
//   uint64_t id = RunAssist(svc, {rt, "cleanup", seq, task, nullptr, targets});
//
// An endpoint that fails before giving any result is marked down for two minutes and the next
// one is tried; later tasks pass over it while it is not the last. The page gets short sentences
// only; the full failure goes to the log.
//
// Thread safety: any thread; each task runs as a task of the service, which shut-down waits for.
#ifndef TAVRY_TAVRY_HOST_ASSIST_RUN_H_
#define TAVRY_TAVRY_HOST_ASSIST_RUN_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "assist/choice.h"
#include "assist/task.h"
#include "base/json_writer.h"
#include "tavry/host/assist_tasks.h"
#include "tavry/host/vault_runtime.h"

namespace tavry {

class VaultService;

// Sees every result of a task before the result's event goes out.
using AssistRecorder = std::function<void(const assist::Result&)>;

struct AssistJob {
  RuntimePtr rt;
  std::string scope;  // "search", "note", "cleanup" or "catchup"
  int64_t seq = 0;    // the page's own number for its request, sent back in every event
  std::shared_ptr<const assist::Task> task;
  AssistRecorder recorder;  // may be empty
  std::vector<assist::Target> targets;
  int passages = 0;
};

// Takes the task slot and starts the job; the task id.
uint64_t RunAssist(VaultService& svc, AssistJob job);
// Starts the job under a slot already taken.
void RunAssistWith(VaultService& svc, AssistTaskSlot::Taken taken, AssistJob job);

// The payload of "assist:done".
struct AssistDone {
  uint64_t id = 0;
  int64_t seq = 0;
  std::string scope, status;
  int sentences = 0, dropped = 0;
  std::string endpoint;
  int passages = 0;
  int64_t ms = 0, first_ms = 0;
  bool reasoned = false;
};
void WriteJson(base::JsonWriter& w, const AssistDone& d);
void EmitAssistDone(VaultService& svc, const RuntimePtr& rt, const AssistDone& done);

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_ASSIST_RUN_H_
