// The note-state file: {"version":4,"notes":{"<id>":{record}}}, record keys in a fixed order and
// every one but "path" and "stamp" left out when empty.
#include <fmt/format.h>

#include <algorithm>

#include "atomicfile/atomicfile.h"
#include "base/crypto.h"
#include "base/fs.h"
#include "base/json_writer.h"
#include "base/mutex.h"
#include "base/worker_pool.h"
#include "reconcile/notestate/note_states.h"
#include "reconcile/notestate/record_json.h"
#include "tasks/json.h"

namespace tavry::reconcile {
namespace {

std::string StatePath(const std::string& root) { return root + "/.tavry/state/index.json"; }

void WriteStrings(base::JsonWriter& w, std::string_view key, const std::vector<std::string>& v) {
  if (v.empty()) return;
  w.Key(key).BeginArray();
  for (const std::string& s : v) w.String(s);
  w.EndArray();
}

void WriteThread(base::JsonWriter& w, const ThreadRecord& t) {
  w.BeginObject().Field("id", t.id);
  w.FieldUnlessEmpty("open", t.open).FieldUnlessEmpty("note", t.note);
  w.FieldUnlessEmpty("detached", t.detached);
  WriteStrings(w, "participants", t.participants);
  WriteStrings(w, "mentions", t.mentions);
  w.FieldUnlessEmpty("count", t.count).FieldUnlessEmpty("lastAt", t.last_at);
  w.FieldUnlessEmpty("lastBy", t.last_by).FieldUnlessEmpty("suggestion", t.suggestion);
  w.FieldUnlessEmpty("state", t.state).FieldUnlessEmpty("batch", t.batch);
  w.FieldUnlessEmpty("via", t.via);
  w.EndObject();
}

// Hex through one scratch buffer: a 32-byte hash spelled out is too long to be kept inline in a
// string, and the file holds tens of thousands of them.
void HexString(base::JsonWriter& w, std::string& scratch, base::ByteSpan bytes) {
  scratch.clear();
  base::AppendHex(scratch, bytes);
  w.String(scratch);
}

void WriteStamp(base::JsonWriter& w, std::string& scratch, const vsync::StoreStamp& s) {
  w.BeginObject().Key("epoch");
  HexString(w, scratch, s.epoch);
  w.FieldUnlessEmpty("dirMod", s.dir_mod).FieldUnlessEmpty("packSize", s.pack_size);
  w.FieldUnlessEmpty("packMod", s.pack_mod).FieldUnlessEmpty("snapSize", s.snap_size);
  w.FieldUnlessEmpty("snapMod", s.snap_mod);
  w.EndObject();
}

}  // namespace

void WriteRecordJSON(base::JsonWriter& w, std::string& scratch, const NoteRecord& r) {
  w.BeginObject().Field("path", r.path);
  w.FieldUnlessEmpty("recordedPath", r.recorded_path).FieldUnlessEmpty("folder", r.folder);
  w.FieldUnlessEmpty("hasFolder", r.has_folder);
  if (!r.links.empty()) {
    w.Key("links").BeginArray();
    for (const LinkSegments& link : r.links) {
      w.BeginArray();
      for (const std::string& seg : link) w.String(seg);
      w.EndArray();
    }
    w.EndArray();
  }
  if (!r.tasks.empty()) {
    w.Key("tasks").BeginArray();
    for (const tasks::Task& t : r.tasks) {
      w.Value(tasks::Stored{t.line, t.indent, t.checked, t.text});
    }
    w.EndArray();
  }
  WriteStrings(w, "mentions", r.mentions);
  if (!r.threads.empty()) {
    w.Key("threads").BeginArray();
    for (const ThreadRecord& t : r.threads) WriteThread(w, t);
    w.EndArray();
  }
  w.FieldUnlessEmpty("title", r.title).FieldUnlessEmpty("head", r.head);
  if (!r.heads.empty()) {
    w.Key("heads").BeginArray();
    for (const vsync::Hash32& h : r.heads) HexString(w, scratch, h);
    w.EndArray();
  }
  w.FieldUnlessEmpty("deleted", r.deleted).FieldUnlessEmpty("deletedAt", r.deleted_at);
  w.FieldUnlessEmpty("updatedAt", r.updated_at);
  if (r.body_hash != vsync::Hash32{}) {
    w.Key("bodyHash");
    HexString(w, scratch, r.body_hash);
  }
  w.FieldUnlessEmpty("bodyLen", r.body_len).FieldUnlessEmpty("author", r.author);
  w.FieldUnlessEmpty("canvas", r.canvas).FieldUnlessEmpty("projected", r.projected);
  w.Key("stamp");
  WriteStamp(w, scratch, r.stamp);
  w.EndObject();
}

std::string RecordJSON(const NoteRecord& rec) {
  base::JsonWriter w;
  std::string scratch;
  WriteRecordJSON(w, scratch, rec);
  return std::move(w.Finish()).value();  // integers, booleans and strings only
}

// Records spelled out in parallel slices: 10,000 notes take tens of milliseconds on one thread,
// and the file is written after every settled change. Each slice is a JSON object of its own
// whose members are joined into the one "notes" object, so the text is the same as one writer's.
constexpr size_t kRecordsPerSlice = 512;

std::string NoteStates::Marshal() const {
  base::ReaderLock lock(mu_);
  // Hex keeps the byte order of the ids, so the records sort by id before any is spelled out.
  std::vector<const std::pair<const vsync::NoteID, NoteRecord>*> sorted;
  sorted.reserve(records_.size());
  for (const auto& entry : records_) sorted.push_back(&entry);
  std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->first < b->first; });
  const size_t slices = (sorted.size() + kRecordsPerSlice - 1) / kRecordsPerSlice;
  std::vector<std::string> members(slices);
  base::ParallelFor(slices, [&](size_t slice) {
    const size_t begin = slice * kRecordsPerSlice;
    const size_t end = std::min(sorted.size(), begin + kRecordsPerSlice);
    base::JsonWriter w;
    w.BeginObject();
    std::string hex, scratch;
    for (size_t i = begin; i < end; ++i) {
      hex.clear();
      base::AppendHex(hex, sorted[i]->first);
      w.Key(hex);
      WriteRecordJSON(w, scratch, sorted[i]->second);
    }
    w.EndObject();
    members[slice] = std::move(w.Finish()).value();  // integers, booleans and strings only
  });
  base::JsonWriter head;
  head.BeginObject().Field("version", kStateFileVersion).Key("notes").BeginObject();
  head.EndObject().EndObject();
  std::string shell = std::move(head.Finish()).value();  // ends in "{}}"
  size_t total = shell.size();
  for (const std::string& m : members) total += m.size();
  std::string text;
  text.reserve(total);
  text.append(shell, 0, shell.size() - 2);
  for (size_t i = 0; i < slices; ++i) {
    if (i > 0) text += ',';
    text.append(members[i], 1, members[i].size() - 2);  // without the slice's own braces
    std::string().swap(members[i]);
  }
  text += "}}";
  return text;
}

base::Error StateVersionError(int64_t version) {
  return base::Error::New(fmt::format("the seeded index is version {}; this build reads version {}",
                                      version, kStateFileVersion));
}

base::Result<RecordMap> LoadStateFile(const std::string& root, localsettings::Sealer* seal) {
  TAVRY_ASSIGN_OR_RETURN(std::string text, seal != nullptr
                                               ? seal->Read(StatePath(root), kStateFileLabel)
                                               : base::ReadFile(StatePath(root)));
  return ParseStateFile(text);
}

base::Result<void> SaveStateFile(const std::string& root, localsettings::Sealer* seal,
                                 const NoteStates& states) {
  TAVRY_RETURN_IF_ERROR(base::MakeDirs(root + "/.tavry/state", 0755));
  const std::string text = states.Marshal();
  if (seal != nullptr) return seal->Write(StatePath(root), kStateFileLabel, text, 0600);
  return atomicfile::WriteFile(StatePath(root), text, 0600);
}

}  // namespace tavry::reconcile
