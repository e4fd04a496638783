/*
 * Runs a job's targets in order on a background task of the service and turns what the runner
 * yields into JSON events for one vault's windows. RunAssist takes the process-wide slot and hands
 * its id and stop source to RunAssistWith, whose task calls RunTargets. That makes a fresh
 * EventSink for each target it runs, so counts and the refusal flag do not carry over from a
 * failed endpoint. Finish then sends the closing event. The stop token is read before each target,
 * at each result and after each run, and a stop seen there ends the task without a closing event.
 */
#include "tavry/host/assist_run.h"

#include <chrono>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/log.h"
#include "tavry/host/assist_targets.h"
#include "tavry/host/vault_service.h"

namespace tavry {
namespace {

using appshell::Json;

int64_t Millis(std::chrono::steady_clock::duration d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// The event's one argument, its keys in the order written.
template <typename Write>
void EmitRecord(VaultService& svc, const RuntimePtr& rt, const std::string& name, Write write) {
  base::JsonWriter w;
  write(w);
  // An event that cannot be written is logged and dropped; the task itself goes on.
  base::Result<std::string> text = w.Finish();
  if (!text.ok()) {
    base::Logf("[assist] {} not sent: {}", name, text.error().Text());
    return;
  }
  svc.EmitFor(rt, name, Json::array({Json::parse(*text)}));
}

// Leaves the object open: the caller adds its own fields and must call EndObject.
void BeginEvent(base::JsonWriter& w, uint64_t id, int64_t seq, const std::string& scope) {
  w.BeginObject().Field("id", id).Field("seq", seq).Field("scope", scope);
}

// Turns the runner's results into the vault's events while the task has not been stopped.
class EventSink : public assist::Sink {
 public:
  EventSink(VaultService& svc, const AssistJob& job, uint64_t id, std::stop_token stop)
      : svc_(svc), job_(job), id_(id), stop_(std::move(stop)) {}

  // After a stop request the result is dropped before the recorder as well, so a stopped task adds
  // nothing more to a record or a window.
  void Emit(const assist::Result& result) override {
    if (stop_.stop_requested()) return;
    if (job_.recorder) job_.recorder(result);
    std::visit([this](const auto& r) { Handle(r); }, result);
  }

  int emitted() const { return emitted_; }
  // A refusal can arrive as a result of its own or as a flag in the summary; either one is enough.
  bool refused() const { return refused_ || summary_.refused; }
  const assist::Summary& summary() const { return summary_; }

 private:
  void Handle(const assist::Cleaned& c) {
    ++emitted_;
    EmitRecord(svc_, job_.rt, "assist:text", [&](base::JsonWriter& w) {
      BeginEvent(w, id_, job_.seq, job_.scope);
      w.Field("text", c.text).EndObject();
    });
  }
  // Neither a refusal nor a summary raises emitted_, so an endpoint that gave only these and then
  // failed still counts as having given nothing, and RunTargets moves on.
  void Handle(const assist::Refusal&) { refused_ = true; }
  void Handle(const assist::Summary& s) { summary_ = s; }
  void Handle(const assist::Narration& n) {
    ++emitted_;
    EmitRecord(svc_, job_.rt, "assist:sentence", [&](base::JsonWriter& w) {
      BeginEvent(w, id_, job_.seq, job_.scope);
      // A narration shares the event name with a cited sentence; its null "cites" tells the two
      // apart.
      w.Field("index", n.index).Field("text", n.text).Key("cites").Null();
      w.FieldUnlessEmpty("who", n.who).EndObject();
    });
  }
  void Handle(const assist::Sentence& s) {
    ++emitted_;
    EmitRecord(svc_, job_.rt, "assist:sentence", [&](base::JsonWriter& w) {
      BeginEvent(w, id_, job_.seq, job_.scope);
      w.Field("index", s.index).Field("text", s.text).Field("cites", s.cites).EndObject();
    });
  }

  VaultService& svc_;
  // Held by reference: the job must outlive the sink, which it does because RunTargets makes the
  // sink inside its loop.
  const AssistJob& job_;
  const uint64_t id_;
  const std::stop_token stop_;
  int emitted_ = 0;
  bool refused_ = false;
  assist::Summary summary_;
};

void EmitError(VaultService& svc, const AssistJob& job, uint64_t id, const std::string& reason) {
  EmitRecord(svc, job.rt, "assist:error", [&](base::JsonWriter& w) {
    BeginEvent(w, id, job.seq, job.scope);
    w.Field("reason", reason).EndObject();
  });
}

bool Cancelled(const base::Context& ctx, const std::optional<base::Error>& err) {
  return ctx.stop.stop_requested() || (err && base::Is(*err, base::ErrContextCanceled));
}

// Ends the task on the endpoint that gave something, or failed in a way that is not "down".
void Finish(VaultService& svc, const AssistJob& job, uint64_t id, const assist::Target& target,
            const assist::Ran& ran, const EventSink& sink) {
  const std::string& name = target.endpoint.name;
  // The count comes from the runner's summary, not from emitted(). An error after 3 counted
  // sentences still ends as "assist:done" with sentences 3, while an error with 0 ends as
  // "assist:error" even if text events went out.
  if (ran.error && sink.summary().sentences == 0) {
    base::Logf("[assist] {}: {}", name, ran.error->Text());
    EmitError(svc, job, id, BriefFor(job.rt, ran.error, target));
    return;
  }
  // Filled by position, so the order must follow the fields of AssistDone; swapping two neighbours
  // of the same type, such as sentences and dropped, would still compile.
  AssistDone done{id,
                  job.seq,
                  job.scope,
                  sink.refused() ? "refused" : "answered",
                  sink.summary().sentences,
                  sink.summary().dropped,
                  name,
                  job.passages,
                  Millis(ran.stats.total),
                  Millis(ran.stats.first),
                  ran.stats.usage.reasoning_chars > 0};
  base::Logf(
      "[assist] {} ({}): {} in {}ms (first {}ms), {} passages, {} sentences, {} dropped, "
      "reasoned={}",
      name, done.scope, done.status, done.ms, done.first_ms, done.passages, done.sentences,
      done.dropped, done.reasoned);
  EmitAssistDone(svc, job.rt, done);
}

void RunTargets(VaultService& svc, const AssistJob& job, const AssistTaskSlot::Taken& taken) {
  const base::Context ctx{taken.stop->get_token()};
  bool found_down = false;
  std::string last_failure, last_reason;
  for (size_t i = 0; i < job.targets.size(); ++i) {
    if (ctx.Done()) return;
    const assist::Target& target = job.targets[i];
    const std::string& id = target.endpoint.id;
    // The last target is tried even when marked down, so a job with targets gets at least one
    // attempt: with A, B and C all down, A and B are passed over and C runs.
    if (i + 1 < job.targets.size() && AssistDown().IsDown(id)) continue;
    std::unique_ptr<assist::Provider> provider = ProviderFor(job.rt, target);
    EventSink sink(svc, job, taken.id, ctx.stop);
    const assist::Ran ran = assist::Runner(*provider).Run(ctx, *job.task, sink);
    if (Cancelled(ctx, ran.error)) return;
    // Only a failure with no event sent moves on, since a second endpoint would otherwise repeat
    // or contradict what the windows already show. ErrReasoned is the exception: it does not mark
    // the endpoint down, and Finish reports it.
    if (ran.error && sink.emitted() == 0 && !base::Is(*ran.error, assist::ErrReasoned)) {
      base::Logf("[assist] {}: down ({}); trying the next", target.endpoint.name,
                 ran.error->Text());
      AssistDown().MarkDown(id);
      found_down = true;
      last_failure = target.endpoint.name + ": " + ran.error->Text();
      last_reason = BriefFor(job.rt, ran.error, target);
      continue;
    }
    AssistDown().MarkUp(id);
    Finish(svc, job, taken.id, target, ran, sink);
    return;
  }
  // False here only for an empty target list, because the last target is never passed over; such a
  // job sends no event.
  if (!found_down) return;
  base::Logf("[assist] every endpoint failed; the last was {}", last_failure);
  EmitError(svc, job, taken.id, last_reason);
}

}  // namespace

void WriteJson(base::JsonWriter& w, const AssistDone& d) {
  BeginEvent(w, d.id, d.seq, d.scope);
  w.Field("status", d.status).Field("sentences", d.sentences).Field("dropped", d.dropped);
  w.Field("endpoint", d.endpoint).Field("passages", d.passages).Field("ms", d.ms);
  w.Field("firstMs", d.first_ms).Field("reasoned", d.reasoned).EndObject();
}

void EmitAssistDone(VaultService& svc, const RuntimePtr& rt, const AssistDone& done) {
  EmitRecord(svc, rt, "assist:done", [&](base::JsonWriter& w) { w.Value(done); });
}

void RunAssistWith(VaultService& svc, AssistTaskSlot::Taken taken, AssistJob job) {
  // The task owns the job and the slot entry but holds the service by reference, so the service
  // must outlive it.
  svc.tasks().Go([&svc, taken = std::move(taken), job = std::move(job)] {
    RunTargets(svc, job, taken);
    // Comes after the closing event, since a stop requested earlier would make the sink drop
    // results.
    taken.stop->request_stop();
  });
}

uint64_t RunAssist(VaultService& svc, AssistJob job) {
  AssistTaskSlot::Taken taken = AssistSlot().Take();
  // Read before `taken` is moved away. The task may send events before the caller has this id.
  const uint64_t id = taken.id;
  RunAssistWith(svc, std::move(taken), std::move(job));
  return id;
}

}  // namespace tavry
