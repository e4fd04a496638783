/*
 * Folds the records of an agent's writes into a Run and converts lists of runs to and from the
 * JSON of the run file. Run::Add gathers the changes in memory, EncodeRuns writes them out and
 * DecodeRuns rebuilds the same values. The field names in the WriteJson functions and in the
 * readers must stay in step, because nothing else ties them together. Decoding is all or nothing:
 * the first bad field anywhere ends it with an error.
 */
#include "agentdoor/run.h"

#include <algorithm>

#include "base/json_fields.h"
#include "base/json_writer.h"

namespace tavry::agentdoor {
namespace {

namespace jf = base::jsonfields;

base::Result<RunNote> ReadNote(const jf::Json& obj) {
  if (!obj.is_object()) return base::Error::New("a run's note is not an object");
  RunNote n;
  // Each macro returns at the first field that fails, so a half-filled note does not leave the
  // function.
  TAVRY_ASSIGN_OR_RETURN(n.id, jf::ReadString(obj, "id"));
  TAVRY_ASSIGN_OR_RETURN(n.path, jf::ReadString(obj, "path"));
  TAVRY_ASSIGN_OR_RETURN(n.from, jf::ReadString(obj, "from"));
  TAVRY_ASSIGN_OR_RETURN(n.before, jf::ReadString(obj, "before"));
  TAVRY_ASSIGN_OR_RETURN(n.after, jf::ReadString(obj, "after"));
  TAVRY_ASSIGN_OR_RETURN(n.created, jf::ReadBool(obj, "created"));
  TAVRY_ASSIGN_OR_RETURN(n.trashed, jf::ReadBool(obj, "trashed"));
  return n;
}

base::Result<app::Sanitized> ReadStripped(const jf::Json& obj) {
  app::Sanitized s;
  const jf::Json* stripped = jf::Member(obj, "stripped");
  // An absent or null member gives zero counts; any other non-object is an error.
  if (stripped == nullptr || stripped->is_null()) return s;
  if (!stripped->is_object()) return jf::NotA("stripped", "an object");
  TAVRY_ASSIGN_OR_RETURN(s.hidden, jf::ReadInt(*stripped, "hidden"));
  TAVRY_ASSIGN_OR_RETURN(s.resources, jf::ReadInt(*stripped, "resources"));
  return s;
}

base::Result<Run> ReadRun(const jf::Json& obj) {
  if (!obj.is_object()) return base::Error::New("a run is not an object");
  Run r;
  TAVRY_ASSIGN_OR_RETURN(r.id, jf::ReadString(obj, "id"));
  TAVRY_ASSIGN_OR_RETURN(r.conn, jf::ReadString(obj, "conn"));
  TAVRY_ASSIGN_OR_RETURN(r.client, jf::ReadString(obj, "client"));
  TAVRY_ASSIGN_OR_RETURN(r.label, jf::ReadString(obj, "label"));
  TAVRY_ASSIGN_OR_RETURN(r.started, jf::ReadInt(obj, "started"));
  TAVRY_ASSIGN_OR_RETURN(r.last, jf::ReadInt(obj, "last"));
  // Null has to pass as an empty list, because that is how WriteJson writes a run without notes.
  if (const jf::Json* notes = jf::Member(obj, "notes"); notes != nullptr && !notes->is_null()) {
    if (!notes->is_array()) return jf::NotA("notes", "an array");
    for (const jf::Json& item : *notes) {
      TAVRY_ASSIGN_OR_RETURN(RunNote n, ReadNote(item));
      r.notes.push_back(std::move(n));
    }
  }
  TAVRY_ASSIGN_OR_RETURN(r.suggestions, jf::ReadInt(obj, "suggestions"));
  TAVRY_ASSIGN_OR_RETURN(r.comments, jf::ReadInt(obj, "comments"));
  TAVRY_ASSIGN_OR_RETURN(r.stripped, ReadStripped(obj));
  TAVRY_ASSIGN_OR_RETURN(r.held, jf::ReadBool(obj, "held"));
  TAVRY_ASSIGN_OR_RETURN(r.reverted, jf::ReadInt(obj, "reverted"));
  return r;
}

}  // namespace

void WriteJson(base::JsonWriter& w, const RunNote& n) {
  // The id and path are written even when empty. The rest appear only when set, so a plain edit
  // gives just id, path, before and after.
  w.BeginObject().Field("id", n.id).Field("path", n.path);
  w.FieldUnlessEmpty("from", n.from).FieldUnlessEmpty("before", n.before);
  w.FieldUnlessEmpty("after", n.after).FieldUnlessEmpty("created", n.created);
  w.FieldUnlessEmpty("trashed", n.trashed);
  w.EndObject();
}

void WriteJson(base::JsonWriter& w, const Run& r) {
  w.BeginObject().Field("id", r.id).Field("conn", r.conn).Field("client", r.client);
  w.FieldUnlessEmpty("label", r.label);
  w.Field("started", r.started).Field("last", r.last);
  w.Field("notes", base::NullIfEmpty(r.notes));
  w.FieldUnlessEmpty("suggestions", r.suggestions).FieldUnlessEmpty("comments", r.comments);
  // Written even when both counts are zero, as an empty object.
  w.Key("stripped").BeginObject();
  w.FieldUnlessEmpty("hidden", r.stripped.hidden);
  w.FieldUnlessEmpty("resources", r.stripped.resources);
  w.EndObject();
  w.FieldUnlessEmpty("held", r.held).FieldUnlessEmpty("reverted", r.reverted);
  w.EndObject();
}

int64_t Run::TrashedCount() const {
  return std::count_if(notes.begin(), notes.end(), [](const RunNote& n) { return n.trashed; });
}

void Run::Add(const std::vector<app::Written>& written) {
  for (const app::Written& w : written) {
    // Comes before the sum below, so an unchanged record adds nothing, not even to the stripped
    // counts.
    if (w.unchanged) continue;
    stripped = stripped.Add(w.sanitized);
    if (!w.thread.empty()) {
      // The conditional picks the counter and the increment applies to it. Any kind other than
      // "suggestion" counts as a comment.
      ++(w.kind == "suggestion" ? suggestions : comments);
      continue;
    }
    // A record without an id matches no entry and gets a new one each time, since nothing tells
    // two such notes apart.
    auto it = w.id.empty() ? notes.rend()
                           : std::find_if(notes.rbegin(), notes.rend(),
                                          [&](const RunNote& n) { return n.id == w.id; });
    RunNote* entry = it == notes.rend() ? nullptr : &*it;
    if (entry == nullptr) {
      entry = &notes.emplace_back();
      entry->id = w.id;
      // Set only when the entry is made, so a later edit of a note created in this run leaves it
      // marked as created.
      entry->created = w.created;
    }
    // A move leaves the text as it was and an edit the path: the first write that names either
    // names it as it stood before the run.
    if (entry->from.empty()) entry->from = w.from;
    // Edits from v1 to v2 and v2 to v3 leave before at v1 and after at v3. Moves from A to B and B
    // to C leave from at A and path at C.
    if (entry->before.empty()) entry->before = w.before;
    entry->path = w.path;
    if (!w.version.empty()) entry->after = w.version;
    // Only ever set: a later write to the same note does not clear it.
    if (w.kind == "trash") entry->trashed = true;
  }
}

base::Result<std::string> EncodeRuns(const std::vector<Run>& runs) {
  base::JsonWriter w(" ");
  w.Value(runs);
  return w.Finish();
}

base::Result<std::vector<Run>> DecodeRuns(std::string_view text) {
  // jf::Parse takes objects only; the run file is an array.
  jf::Json list = jf::Json::parse(text, nullptr, false);
  // The parse above is told not to throw, so a syntax error shows up as a discarded value.
  if (list.is_discarded()) return base::Error::New("not valid JSON");
  if (!list.is_array()) return base::Error::New("a run file is not an array");
  std::vector<Run> runs;
  for (const jf::Json& item : list) {
    // One bad run fails the whole list, so the caller gets every run or none.
    TAVRY_ASSIGN_OR_RETURN(Run r, ReadRun(item));
    runs.push_back(std::move(r));
  }
  return runs;
}

}  // namespace tavry::agentdoor
