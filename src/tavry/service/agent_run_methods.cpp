// The page's review of agents' runs: each run of a connection with its counts, a note's text
// before and after the run, and the revert of a run or of one of its notes as the person.

#include <algorithm>

#include "agentdoor/errors.h"
#include "i18n/i18n.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/note_history.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "tavry/service/agents/agent_door.h"
#include "tavry/service/agents/door_backend.h"
#include "tavry/service/agents/run_revert.h"
#include "tavry/service/agents/vault_folders_of.h"
#include "tavry/service/method_table.h"
#include "vsync/ids/note_ids.h"

namespace tavry {

namespace {

using agentdoor::Run;
using agentdoor::RunNote;
using appshell::Json;

struct AgentRun {
  const Run* run = nullptr;
  int64_t created = 0, changed = 0, trashed = 0;
};

void WriteJson(base::JsonWriter& w, const AgentRun& v) {
  const Run& r = *v.run;
  w.BeginObject();
  w.Field("id", r.id).FieldUnlessEmpty("label", r.label);
  w.Field("started", r.started).Field("last", r.last);
  w.Field("created", v.created).Field("changed", v.changed).Field("trashed", v.trashed);
  w.Field("suggestions", r.suggestions).Field("comments", r.comments);
  w.Key("stripped").BeginObject();
  w.Field("hidden", r.stripped.hidden).Field("resources", r.stripped.resources);
  w.EndObject();
  w.Field("held", r.held).FieldUnlessEmpty("reverted", r.reverted);
  w.Field("notes", r.notes);
  w.EndObject();
}

AgentRun Counted(const Run& r) {
  AgentRun v{.run = &r};
  for (const RunNote& n : r.notes) {
    if (n.created) {
      ++v.created;
    } else if (n.trashed) {
      ++v.trashed;
    } else {
      ++v.changed;
    }
  }
  return v;
}

bool IsConnectionID(std::string_view id) {
  if (id.size() != 16) return false;
  for (char ch : id) {
    if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'))) return false;
  }
  return true;
}

// A connection id from the page: one the store could have made, else no connection at all, so
// that no other text ever names a run file.
base::Result<std::string> ConnectionIDArg(const Json& args) {
  TAVRY_ASSIGN_OR_RETURN(std::string id, TextArg(args, 0));
  if (!IsConnectionID(id)) return agentdoor::ErrNoSuchConnection;
  return id;
}

struct RunOf {
  AgentDoor* door = nullptr;
  RuntimePtr rt;
  std::shared_ptr<reconcile::Coordinator> c;
  Run run;
};

base::Result<RunOf> FindRun(const MethodCall& m, const std::string& conn, const std::string& run) {
  RunOf out;
  TAVRY_ASSIGN_OR_RETURN(out.door, AgentDoorsOf(m.svc).Door());
  TAVRY_ASSIGN_OR_RETURN(agentdoor::Connection c, out.door->store().Get(conn));
  std::optional<Run> found = out.door->run_log().Get(conn, run);
  if (!found) return base::Error::New(i18n::Tr("that run is no longer kept"));
  out.run = std::move(*found);
  out.rt = RuntimeForVault(m.svc, c.vault);
  out.c = out.rt == nullptr ? nullptr : out.rt->Coordinator();
  if (out.c == nullptr) {
    return base::Error::New(
        i18n::Tr("open the vault the agent wrote in to see or revert its runs"));
  }
  return out;
}

base::Result<Json> AgentRuns(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string conn, ConnectionIDArg(m.args));
  TAVRY_ASSIGN_OR_RETURN(AgentDoor * door, AgentDoorsOf(m.svc).Door());
  const std::vector<Run> runs = door->run_log().List(conn);
  std::vector<AgentRun> out;
  out.reserve(runs.size());
  for (const Run& r : runs) out.push_back(Counted(r));
  return PageJson(out);
}

// The body at a version text; "" when it cannot be read.
std::string BodyAt(reconcile::Coordinator& c, const std::string& note, const std::string& version) {
  if (version.empty()) return "";
  auto body = c.history().BodyAtEncodedVersion(note, version);
  return body.ok() ? *body : "";
}

base::Result<Json> AgentRunNote(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string conn, ConnectionIDArg(m.args));
  TAVRY_ASSIGN_OR_RETURN(std::string run, TextArg(m.args, 1));
  TAVRY_ASSIGN_OR_RETURN(std::string note, TextArg(m.args, 2));
  TAVRY_ASSIGN_OR_RETURN(RunOf found, FindRun(m, conn, run));
  const RunNote* entry = nullptr;
  for (const RunNote& n : found.run.notes) {
    if (n.id == note) entry = &n;
  }
  if (entry == nullptr) return base::Error::New(i18n::Tr("that note is not in the run"));
  std::string path = entry->path;
  if (auto id = vsync::ParseNoteIDHex(entry->id)) {
    if (auto now = found.c->notes().NotePath(*id)) path = *now;
  }
  return Json{{"path", path},
              {"before", BodyAt(*found.c, entry->id, entry->before)},
              {"after", BodyAt(*found.c, entry->id, entry->after)}};
}

base::Result<Json> RevertAgentRun(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string conn, ConnectionIDArg(m.args));
  TAVRY_ASSIGN_OR_RETURN(std::string run, TextArg(m.args, 1));
  std::string note;
  if (m.args.size() > 2 && !m.args[2].is_null()) {
    TAVRY_ASSIGN_OR_RETURN(note, TextArg(m.args, 2));
  }
  TAVRY_ASSIGN_OR_RETURN(RunOf found, FindRun(m, conn, run));
  // Removed meanwhile: nothing is reverted for a connection that is gone.
  if (auto again = found.door->store().Get(conn); !again.ok()) return again.error();
  const std::shared_ptr<app::App> as_me = AppOver(m.svc, found.rt, found.door->rights());
  std::vector<RevertedNote> out = RevertRunNotes(*found.c, *as_me, found.run, note);
  // A note back from the trash is one the links point at again, as after the trash view's restore.
  if (std::any_of(out.begin(), out.end(),
                  [](const RevertedNote& n) { return n.result == "restored"; })) {
    found.rt->v->links().InvalidateLinks();
  }
  if (note.empty()) (void)found.door->run_log().MarkReverted(conn, run);
  m.svc.Broadcast("agents:changed");
  return PageJson(out);
}

constexpr MethodEntry kAgentRunMethods[] = {
    {"AgentRuns", AgentRuns, {}},
    {"AgentRunNote", AgentRunNote, {}},
    {"RevertAgentRun", RevertAgentRun, {}},
};

}  // namespace

std::span<const MethodEntry> AgentRunMethods() { return kAgentRunMethods; }

}  // namespace tavry
