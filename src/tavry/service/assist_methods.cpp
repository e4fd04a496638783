// The page's assistant tasks: a question about the whole vault or one note, a text to tidy, and
// the narration of what others changed in a note. Each call answers at once with the task's id;
// the task's results follow as "assist:" events to the vault's windows.
#include "tavry/service/assist_methods.h"

#include <chrono>
#include <utility>

#include "assist/answer.h"
#include "assist/catchup.h"
#include "assist/cleanup.h"
#include "base/trim_space.h"
#include "tavry/config/feature_marks.h"
#include "tavry/host/assist_run.h"
#include "tavry/host/assist_targets.h"
#include "tavry/host/narration_cache.h"
#include "tavry/host/note_catchups.h"

namespace tavry {
namespace {

using appshell::Json;

// Each handler reads its arguments, resolves which endpoints may be asked, and then either answers
// with a reason why nothing was started or starts one task. Ask and AskNote meet in AskNotes,
// which searches for passages and takes the shared task slot itself; Cleanup and Catchup hand
// their task to RunAssist. Catchup looks in the narration cache first, and a finished task fills
// that cache through its recorder. The page's `seq` and the scope travel with the task into its
// events, so that the page can match results to its request.
constexpr char kNothingToTidy[] = "Nothing to tidy";

// Three outcomes share this shape: gated with id 0 and a reason, started with an id and a passage
// count, and ended at once with an id but 0 passages.
struct AskReply {
  uint64_t id = 0;
  bool gated = false;
  std::string reason;
  int passages = 0;
};

// The reason is left out when empty; the other three fields are written in every reply.
void WriteJson(base::JsonWriter& w, const AskReply& r) {
  w.BeginObject().Field("id", r.id).Field("gated", r.gated).FieldUnlessEmpty("reason", r.reason);
  w.Field("passages", r.passages).EndObject();
}

// No slot is taken on this path, so a task already running goes on undisturbed.
base::Result<Json> Gated(std::string reason) {
  return PageJson(AskReply{0, true, std::move(reason), 0});
}

// The shared procedure of Ask and AskNote; `rel` empty asks the whole vault.
base::Result<Json> AskNotes(const MethodCall& m, const std::string& scope, const std::string& rel,
                            const std::string& question, int64_t seq) {
  // Runs before any check, so a question that ends up gated counts as use too.
  MarkUsed("assistant");
  std::shared_ptr<vault::Vault> v;
  if (rel.empty()) {
    TAVRY_ASSIGN_OR_RETURN(v, m.svc.Stored(m.call));
  } else {
    TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
    v = rt->v;
  }
  // Resolved before the search, so a question nobody can answer costs no look-up in the vault.
  TAVRY_ASSIGN_OR_RETURN(AssistTargets to, ResolveAssist(m.svc.CoordinatorOf(m.call)));
  if (to.targets.empty()) return Gated(std::move(to.reason));
  base::Result<std::vector<vault::Passage>> found =
      rel.empty() ? v->passages().Passages(question, {})
                  : v->passages().NotePassages(rel, question, {});
  if (!found.ok()) return found.error();
  RuntimePtr rt = m.svc.Rt(m.call);
  // Taken only after the search has succeeded: a new task silences the one before it, and a gated
  // or failed question must not do that.
  AssistTaskSlot::Taken taken = AssistSlot().Take();
  // Copied out now because `taken` is moved into RunAssistWith below, while the reply still needs
  // the id.
  const uint64_t id = taken.id;
  if (found->empty()) {
    // The slot was taken but no task will run in it. The end event goes out here, before the call
    // returns, so the page can receive it before it learns the id; seq and scope let it recognise
    // the event. A question with seq 3 and no passages gives status "refused", seq 3 and a reply
    // with passages 0.
    taken.stop->request_stop();
    AssistDone refused;
    refused.id = id;
    refused.seq = seq;
    refused.scope = scope;
    refused.status = "refused";
    EmitAssistDone(m.svc, rt, refused);
    return PageJson(AskReply{id, false, "", 0});
  }
  // The same count goes to the runner for the end event and to the reply, so the two agree.
  const int count = static_cast<int>(found->size());
  auto task = std::make_shared<assist::AnswerTask>(question, TaskPassages(*found));
  RunAssistWith(m.svc, std::move(taken),
                {rt, scope, seq, std::move(task), nullptr, std::move(to.targets), count});
  return PageJson(AskReply{id, false, "", count});
}

base::Result<Json> Ask(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string question, TextArg(m.args, 0));
  TAVRY_ASSIGN_OR_RETURN(int64_t seq, IntArg(m.args, 1, 0));
  return AskNotes(m, "search", "", question, seq);
}

base::Result<Json> AskNote(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
  TAVRY_ASSIGN_OR_RETURN(std::string rel, PathArg(m, rt, 0));
  TAVRY_ASSIGN_OR_RETURN(std::string question, TextArg(m.args, 1));
  TAVRY_ASSIGN_OR_RETURN(int64_t seq, IntArg(m.args, 2, 0));
  return AskNotes(m, "note", rel, question, seq);
}

base::Result<Json> Cleanup(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string text, TextArg(m.args, 0));
  TAVRY_ASSIGN_OR_RETURN(bool tasks, BoolArg(m.args, 1));
  TAVRY_ASSIGN_OR_RETURN(int64_t seq, IntArg(m.args, 2, 0));
  TAVRY_ASSIGN_OR_RETURN(AssistTargets to, ResolveAssist(m.svc.CoordinatorOf(m.call)));
  if (to.targets.empty()) return Gated(std::move(to.reason));
  // Checked after the targets, so blank text with no endpoint set up reports the missing endpoint,
  // not this reason.
  if (base::TrimSpace(text).empty()) return Gated(kNothingToTidy);
  auto task = std::make_shared<assist::CleanupTask>(std::move(text), tasks);
  const uint64_t id = RunAssist(m.svc, {m.svc.Rt(m.call), "cleanup", seq, std::move(task), nullptr,
                                        std::move(to.targets), 0});
  // A fixed 1, as nothing is searched here; 0 would read like an ask that found no passages.
  return PageJson(AskReply{id, false, "", 1});
}

// The record is filled in every successful reply. Beyond it there is either the cached narration,
// or asked with the id of a running task, or a reason why nobody could be asked, or nothing when
// there is nothing to narrate.
struct CatchupReply {
  NoteCatchup record;
  uint64_t id = 0;
  bool asked = false;
  std::string reason;
  std::vector<assist::Narration> narration;  // written in the results' own form
};

void WriteJson(base::JsonWriter& w, const CatchupReply& r) {
  w.BeginObject();
  // The record's fields are written into the same object as the reply's own, not nested under a
  // name.
  WriteCatchupFields(w, r.record);
  w.Field("id", r.id).Field("asked", r.asked).FieldUnlessEmpty("reason", r.reason);
  w.FieldUnlessEmpty("narration", r.narration).EndObject();
}

// Keeps the order of the changes. These four values and the title are what the narration key is
// made from, so a difference in anything else on the record does not cause a new narration.
std::vector<assist::Edit> EditsOf(const NoteCatchup& record) {
  std::vector<assist::Edit> edits;
  for (const CatchupChange& c : record.changes)
    edits.push_back({c.Who(), c.to, c.added, c.removed});
  return edits;
}

// For the calls that cannot answer without device sync; MarkSeenIn looks the catchups up itself
// because it treats their absence as success.
base::Result<std::shared_ptr<NoteCatchups>> CallCatchups(const MethodCall& m) {
  std::shared_ptr<NoteCatchups> catchups = CatchupsOf(m.svc.CoordinatorOf(m.call));
  if (catchups == nullptr) return base::Error::New(kNoDeviceSync);
  return catchups;
}

base::Result<Json> Catchup(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
  TAVRY_ASSIGN_OR_RETURN(std::string rel, PathArg(m, rt, 0));
  TAVRY_ASSIGN_OR_RETURN(int64_t seq, IntArg(m.args, 1, 0));
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<NoteCatchups> catchups, CallCatchups(m));
  CatchupReply reply;
  TAVRY_ASSIGN_OR_RETURN(reply.record, catchups->Catchup(rel));
  if (reply.record.unseen || reply.record.changes.empty()) return PageJson(reply);
  std::vector<assist::Edit> edits = EditsOf(reply.record);
  // Computed before the edits are moved into the task below.
  const std::string key = NarrationKey(reply.record.title, edits);
  std::shared_ptr<NarrationCache> cache = NarrationsOf(rt);
  // The cache comes before the endpoints are resolved, so lines already written are shown even
  // when no endpoint can be asked now.
  if (auto lines = cache->Get(rel, key)) {
    reply.narration = std::move(*lines);
    return PageJson(reply);
  }
  TAVRY_ASSIGN_OR_RETURN(AssistTargets to, ResolveAssist(m.svc.CoordinatorOf(m.call)));
  // Not an error: the page still gets the changes themselves, only without a narration.
  if (to.targets.empty()) {
    reply.reason = std::move(to.reason);
    return PageJson(reply);
  }
  const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  auto task = std::make_shared<assist::CatchupTask>(reply.record.title, std::move(edits),
                                                    assist::Now{now, base::Zone::kLocal});
  // The recorder gets the cache and key, so the finished lines are found by the next Catchup with
  // the same title and edits. It does not keep a refused narration.
  reply.id = RunAssist(m.svc, {rt, "catchup", seq, std::move(task),
                               NarrationRecorder(cache, rel, key), std::move(to.targets), 0});
  reply.asked = true;
  return PageJson(reply);
}

base::Result<Json> FolderCatchupMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
  TAVRY_ASSIGN_OR_RETURN(std::string rel, PathArg(m, rt, 0));
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<NoteCatchups> catchups, CallCatchups(m));
  std::function<bool(const std::string&)> skip;
  // Without a stored vault the call still goes on, with an empty `skip`. The lambda holds its own
  // shared pointer, so the vault lives as long as the filter does.
  if (base::Result<std::shared_ptr<vault::Vault>> v = m.svc.Stored(m.call); v.ok()) {
    skip = [v = *v](const std::string& path) { return v->templates().IsTemplate(path); };
  }
  TAVRY_ASSIGN_OR_RETURN(FolderCatchup folder, catchups->FolderCatchupOf(rel, skip));
  return PageJson(folder);
}

// Without an open vault there is no mark to set.
base::Result<Json> MarkSeenIn(const MethodCall& m, bool folder) {
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
  TAVRY_ASSIGN_OR_RETURN(std::string rel, PathArg(m, rt, 0));
  std::shared_ptr<NoteCatchups> catchups = CatchupsOf(m.svc.CoordinatorOf(m.call));
  // Succeeds with null, where Catchup and FolderCatchup fail for the same lack of device sync.
  if (catchups == nullptr) return Json();
  TAVRY_RETURN_IF_ERROR(folder ? catchups->MarkFolderSeen(rel) : catchups->MarkSeen(rel));
  return Json();
}

base::Result<Json> MarkSeen(const MethodCall& m) { return MarkSeenIn(m, false); }
base::Result<Json> MarkFolderSeen(const MethodCall& m) { return MarkSeenIn(m, true); }

base::Result<Json> CancelAsk(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(int64_t id, IntArg(m.args, 0, 0));
  // 0 cancels whatever runs, and a negative id is treated the same; cast directly, -1 would become
  // the largest 64-bit number. An id older than the running task cancels nothing.
  AssistSlot().Cancel(id < 0 ? 0 : static_cast<uint64_t>(id));
  return Json();
}

// Goes with the methods whose argument 0 is a note or folder path, read through PathArg. A method
// added with a path in another place needs its own list.
constexpr int kFirst[] = {0};

constexpr MethodEntry kAssistMethods[] = {
    {"Ask", Ask, {}},
    {"AskNote", AskNote, kFirst},
    {"Cleanup", Cleanup, {}},
    {"Catchup", Catchup, kFirst},
    {"FolderCatchup", FolderCatchupMethod, kFirst},
    {"MarkSeen", MarkSeen, kFirst},
    {"MarkFolderSeen", MarkFolderSeen, kFirst},
    {"CancelAsk", CancelAsk, {}},
};

}  // namespace

std::span<const MethodEntry> AssistMethods() { return kAssistMethods; }

}  // namespace tavry
