// The note-state file: {"version":4,"notes":{"<id>":{record}}}, record keys in a fixed order and
// every one but "path" and "stamp" left out when empty.
#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>

#include "atomicfile/atomicfile.h"
#include "base/crypto.h"
#include "base/fs.h"
#include "base/json_writer.h"
#include "reconcile/notestate/note_states.h"
#include "tasks/json.h"
#include "tasks/tasks.h"

namespace tavry::reconcile {
namespace {

using nlohmann::json;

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

void WriteStamp(base::JsonWriter& w, const vsync::StoreStamp& s) {
  w.BeginObject().Field("epoch", base::Hex(s.epoch));
  w.FieldUnlessEmpty("dirMod", s.dir_mod).FieldUnlessEmpty("packSize", s.pack_size);
  w.FieldUnlessEmpty("packMod", s.pack_mod).FieldUnlessEmpty("snapSize", s.snap_size);
  w.FieldUnlessEmpty("snapMod", s.snap_mod);
  w.EndObject();
}

void WriteRecord(base::JsonWriter& w, const NoteRecord& r) {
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
    for (const vsync::Hash32& h : r.heads) w.String(base::Hex(h));
    w.EndArray();
  }
  w.FieldUnlessEmpty("deleted", r.deleted).FieldUnlessEmpty("deletedAt", r.deleted_at);
  w.FieldUnlessEmpty("updatedAt", r.updated_at);
  if (r.body_hash != vsync::Hash32{}) w.Field("bodyHash", base::Hex(r.body_hash));
  w.FieldUnlessEmpty("bodyLen", r.body_len).FieldUnlessEmpty("author", r.author);
  w.FieldUnlessEmpty("canvas", r.canvas).FieldUnlessEmpty("projected", r.projected);
  w.Key("stamp");
  WriteStamp(w, r.stamp);
  w.EndObject();
}

// Reads of one key, throwing nlohmann's type error for a value of the wrong kind (a null counts
// as absent), so that one bad field drops its whole record.
template <typename T>
void Take(const json& obj, const char* key, T& into) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return;
  into = it->get<T>();
}

std::vector<std::string> Strings(const json& obj, const char* key) {
  std::vector<std::string> out;
  Take(obj, key, out);
  return out;
}

ThreadRecord ThreadFrom(const json& j) {
  ThreadRecord t;
  Take(j, "id", t.id);
  Take(j, "open", t.open);
  Take(j, "note", t.note);
  Take(j, "detached", t.detached);
  t.participants = Strings(j, "participants");
  t.mentions = Strings(j, "mentions");
  Take(j, "count", t.count);
  Take(j, "lastAt", t.last_at);
  Take(j, "lastBy", t.last_by);
  Take(j, "suggestion", t.suggestion);
  Take(j, "state", t.state);
  Take(j, "batch", t.batch);
  Take(j, "via", t.via);
  return t;
}

vsync::StoreStamp StampFrom(const json& j) {
  vsync::StoreStamp s;
  if (!j.is_object()) throw json::type_error::create(302, "stamp is not an object", &j);
  std::string epoch;
  Take(j, "epoch", epoch);
  auto bytes = base::FromHex(epoch);
  if (!bytes || bytes->size() != 8) return vsync::StoreStamp{};
  std::copy(bytes->begin(), bytes->end(), s.epoch.begin());
  Take(j, "dirMod", s.dir_mod);
  Take(j, "packSize", s.pack_size);
  Take(j, "packMod", s.pack_mod);
  Take(j, "snapSize", s.snap_size);
  Take(j, "snapMod", s.snap_mod);
  return s;
}

NoteRecord RecordFrom(const json& j) {
  if (!j.is_object()) throw json::type_error::create(302, "record is not an object", &j);
  NoteRecord r;
  Take(j, "path", r.path);
  Take(j, "recordedPath", r.recorded_path);
  Take(j, "folder", r.folder);
  Take(j, "hasFolder", r.has_folder);
  Take(j, "links", r.links);
  if (auto it = j.find("tasks"); it != j.end() && !it->is_null()) {
    std::vector<tasks::Stored> stored;
    for (const json& t : it->get_ref<const json::array_t&>()) {
      auto s = tasks::StoredFromJson(t);
      if (!s.ok()) throw json::type_error::create(302, s.error().Text(), &t);
      stored.push_back(*std::move(s));
    }
    r.tasks = tasks::Restore(stored);
  }
  r.mentions = Strings(j, "mentions");
  if (auto it = j.find("threads"); it != j.end() && !it->is_null()) {
    for (const json& t : it->get_ref<const json::array_t&>()) r.threads.push_back(ThreadFrom(t));
  }
  Take(j, "title", r.title);
  Take(j, "head", r.head);
  for (const std::string& h : Strings(j, "heads")) {
    auto hash = ParseHash(h);
    if (!hash) {
      r.heads.clear();  // one unreadable head makes the rest meaningless
      break;
    }
    r.heads.push_back(*hash);
  }
  Take(j, "deleted", r.deleted);
  Take(j, "deletedAt", r.deleted_at);
  Take(j, "updatedAt", r.updated_at);
  std::string body_hash;
  Take(j, "bodyHash", body_hash);
  if (auto h = ParseHash(body_hash)) r.body_hash = *h;
  Take(j, "bodyLen", r.body_len);
  Take(j, "author", r.author);
  Take(j, "canvas", r.canvas);
  Take(j, "projected", r.projected);
  if (auto it = j.find("stamp"); it != j.end() && !it->is_null()) r.stamp = StampFrom(*it);
  return r;
}

}  // namespace

std::string NoteStates::Marshal() const {
  std::shared_lock lock(mu_);
  std::vector<std::pair<std::string, const NoteRecord*>> sorted;
  sorted.reserve(records_.size());
  for (const auto& [id, rec] : records_) sorted.emplace_back(base::Hex(id), &rec);
  std::sort(sorted.begin(), sorted.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  base::JsonWriter w;
  w.BeginObject().Field("version", kStateFileVersion).Key("notes").BeginObject();
  for (const auto& [hex, rec] : sorted) {
    w.Key(hex);
    WriteRecord(w, *rec);
  }
  w.EndObject().EndObject();
  return std::move(w.Finish()).value();  // integers, booleans and strings only: cannot fail
}

base::Error StateVersionError(int64_t version) {
  return base::Error::New(fmt::format("the seeded index is version {}; this build reads version {}",
                                      version, kStateFileVersion));
}

base::Result<RecordMap> ParseStateFile(std::string_view text) {
  json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    return base::Error::New("the note-state file is not a JSON object");
  }
  int64_t version = 0;
  if (auto v = doc.find("version"); v != doc.end()) {
    if (!v->is_number_integer())
      return base::Error::New("the note-state file's version is no number");
    version = v->get<int64_t>();
  }
  if (version != kStateFileVersion) return StateVersionError(version);
  RecordMap records;
  auto notes = doc.find("notes");
  if (notes == doc.end() || notes->is_null()) return records;
  if (!notes->is_object()) return base::Error::New("the note-state file's notes are no object");
  records.reserve(notes->size());
  for (auto& [key, value] : notes->items()) {
    auto id = ParseNoteID(key);
    if (!id) continue;
    try {
      records.emplace(*id, RecordFrom(value));
    } catch (const json::exception&) {
      // A record of the wrong shape costs only itself.
    }
  }
  return records;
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
