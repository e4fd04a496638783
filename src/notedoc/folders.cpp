/*
 * Keeps folder records and a log of folder events in replicated documents. The internal writers
 * Register, Repath, Bury, Append and Prune compare the request with what is stored, write just the
 * difference and commit once; the public functions pass their outcome through Settle, which rolls
 * back on an error. Reading a folder goes through Folders, which folds concurrent copies with
 * Fold, and three of the writers use that same folded view to decide what to change. Their writes,
 * however, go into the winning map alone. The event log has no folding: its readers and writers
 * work on the winning "events" map.
 */
#include "notedoc/folders.h"

#include <algorithm>
#include <set>

namespace tavry::notedoc {

using crdt::MapProp;
using crdt::NewInt;
using crdt::NewStr;

namespace {

// Merges a further copy of a folder into the record built so far, and relies on Folders passing
// the winner's copy first. Creation takes the smaller non-zero time, because 0 means unknown;
// deletion takes the larger. For {"A", deleted 600, created 300} and a live {"B", 0, 0} the result
// is {"B", 600, 300}: the live copy supplies the path, yet the deletion time stays.
void Fold(FolderEntry& have, const FolderEntry& copy) {
  bool was_deleted = have.deleted_at > 0;
  if (have.created_at == 0 || (copy.created_at != 0 && copy.created_at < have.created_at)) {
    have.created_at = copy.created_at;
  }
  have.deleted_at = std::max(have.deleted_at, copy.deleted_at);
  // `have.deleted_at` does not fall back to 0 after a revival, so when several later copies are
  // live with a path, the last of them supplies it.
  bool revived = was_deleted && copy.deleted_at == 0 && !copy.path.empty();
  if (have.path.empty() || revived) have.path = copy.path;
}

// The winning map under a root key, made when there is none.
base::Result<ObjId> RootMap(Doc& doc, std::string_view key) {
  TAVRY_ASSIGN_OR_RETURN(MapObjResult got, MapObj(doc, kRootObjId, key, true));
  return got.obj;
}

// The winning map of folder `id`, made when missing.
base::Result<ObjId> FolderObj(Doc& doc, const std::string& id) {
  TAVRY_ASSIGN_OR_RETURN(ObjId folders, RootMap(doc, "folders"));
  TAVRY_ASSIGN_OR_RETURN(MapObjResult got, MapObj(doc, folders, id, true));
  return got.obj;
}

// Decides between creating and restoring by whether any copy of `id` was recorded beforehand.
// `known` is therefore read before FolderObj, which may itself add a map for the id.
base::Result<void> Register(Doc& doc, const std::string& id, const std::string& path, int64_t at) {
  std::map<std::string, FolderEntry> known = Folders(doc);
  auto it = known.find(id);
  TAVRY_ASSIGN_OR_RETURN(ObjId obj, FolderObj(doc, id));
  if (it != known.end() && it->second.path == path && it->second.deleted_at == 0) {
    return base::Ok();
  }
  doc.Put(obj, "path", NewStr(path));
  doc.Put(obj, "deleted", NewInt(0));
  // `at` is stored for a new id only, so a restored folder keeps its first creation time: created
  // at 100, deleted at 200 and put back at 400, it still reads 100.
  if (it == known.end()) doc.Put(obj, "created", NewInt(at));
  doc.Commit(it == known.end() ? "folder.create" : "folder.restore", CommitTime());
  return base::Ok();
}

base::Result<void> Repath(Doc& doc, const std::map<std::string, std::string>& paths) {
  std::map<std::string, FolderEntry> known = Folders(doc);
  bool wrote = false;
  for (const auto& [id, path] : paths) {  // ascending ids
    auto it = known.find(id);
    if (it == known.end() || it->second.path == path) continue;
    // FolderObj makes what it doesn't find, so it must come after the check for unknown ids;
    // otherwise a path update would register a folder.
    TAVRY_ASSIGN_OR_RETURN(ObjId obj, FolderObj(doc, id));
    doc.Put(obj, "path", NewStr(path));
    wrote = true;
  }
  if (wrote) doc.Commit("folder.path", CommitTime());
  return base::Ok();
}

// Filters before writing: the set drops repeated ids, and folders that are unknown or already
// deleted are left out, so a second call with a later time doesn't move the first deletion time.
base::Result<void> Bury(Doc& doc, const std::vector<std::string>& ids, int64_t at) {
  std::map<std::string, FolderEntry> known = Folders(doc);
  std::set<std::string> live;
  for (const std::string& id : ids) {
    auto it = known.find(id);
    if (it != known.end() && it->second.deleted_at == 0) live.insert(id);
  }
  if (live.empty()) return base::Ok();
  for (const std::string& id : live) {
    TAVRY_ASSIGN_OR_RETURN(ObjId obj, FolderObj(doc, id));
    doc.Put(obj, "deleted", NewInt(at));
  }
  doc.Commit("folder.delete", CommitTime());
  return base::Ok();
}

base::Result<void> Append(Doc& doc, const std::vector<Event>& events) {
  if (events.empty()) return base::Ok();
  // If RootMap has to make the map, it starts empty, so the first event is stored and `added`
  // becomes true. A new map is thus not left pending without a commit on the successful path.
  TAVRY_ASSIGN_OR_RETURN(ObjId log, RootMap(doc, "events"));
  bool added = false;
  for (const Event& e : events) {
    base::Result<crdt::ValueWithId> have = doc.Get(log, MapProp(e.id));
    // The stored event wins over a new one with the same id, even when their contents differ, so
    // sending a batch again changes nothing.
    if (have.ok() && have->value.is_object) continue;
    TAVRY_ASSIGN_OR_RETURN(ObjId obj, doc.PutObject(log, e.id, crdt::ObjType::kMap));
    doc.Put(obj, "ts", NewInt(e.ts));
    for (const auto& [key, value] : {std::pair{"kind", &e.kind}, std::pair{"folder", &e.folder},
                                     std::pair{"path", &e.path}, std::pair{"from", &e.from}}) {
      // Empty strings are not stored; RStr returns "" for a missing key, so Events still gives
      // back an equal Event.
      if (!value->empty()) doc.Put(obj, key, NewStr(*value));
    }
    added = true;
  }
  if (added) doc.Commit("folder.events", CommitTime());
  return base::Ok();
}

// The winning "events" map, when there is one.
std::optional<ObjId> EventsObj(const Reader& r) {
  base::Result<crdt::ValueWithId> got = r.Get(kRootObjId, MapProp("events"));
  if (!got.ok() || !got->value.is_object) return std::nullopt;
  return ObjOf(got->id);
}

// Each stored event map under the winning "events" map, by ascending id.
template <typename Visit>
void ForEachEvent(const Reader& r, ObjId log, Visit visit) {
  for (const std::string& id : r.Keys(log)) {
    base::Result<crdt::ValueWithId> got = r.Get(log, MapProp(id));
    if (got.ok() && got->value.is_object) visit(id, ObjOf(got->id));
  }
}

base::Result<int64_t> Prune(Doc& doc, int64_t cutoff) {
  std::optional<ObjId> log = EventsObj(doc);
  if (!log) return 0;
  // Ids are gathered first and deleted afterwards, so the log isn't changed while it is being
  // walked.
  std::vector<std::string> old;
  ForEachEvent(doc, *log, [&](const std::string& id, ObjId obj) {
    int64_t ts = RInt(doc, obj, "ts");
    // A missing or unreadable "ts" also reads as 0 and is removed. The separate test for 0 matters
    // when `cutoff` is 0 or negative. The cutoff itself is kept: with 100, events at 0 and 50 go
    // and one at 100 stays.
    if (ts == 0 || ts < cutoff) old.push_back(id);
  });
  for (const std::string& id : old) TAVRY_RETURN_IF_ERROR(doc.Delete(*log, MapProp(id)));
  if (!old.empty()) doc.Commit("folder.events.prune", CommitTime());
  return static_cast<int64_t>(old.size());
}

}  // namespace

// Copies can arise at two levels, the "folders" map and the map of one id inside it, and both are
// folded into one entry per id. The first copy met becomes the entry as it stands, which is why
// MapObjs' winner-first order matters to the path.
std::map<std::string, FolderEntry> Folders(const Reader& r) {
  std::map<std::string, FolderEntry> out;
  for (ObjId folders : MapObjs(r, kRootObjId, "folders")) {
    for (const std::string& id : r.Keys(folders)) {
      for (ObjId obj : MapObjs(r, folders, id)) {
        FolderEntry copy{RStr(r, obj, "path"), RInt(r, obj, "deleted"), RInt(r, obj, "created")};
        auto [it, fresh] = out.emplace(id, copy);
        if (!fresh) Fold(it->second, copy);
      }
    }
  }
  return out;
}

base::Result<void> PutFolder(Doc& doc, const std::string& id, const std::string& path, int64_t at) {
  // The writer runs to its end as an argument before Settle looks at the outcome. A rollback drops
  // all pending ops, including any the caller had made before this call, so callers should start
  // with none pending.
  return Settle(doc, Register(doc, id, path, at));
}

base::Result<void> SetFolderPaths(Doc& doc, const std::map<std::string, std::string>& paths) {
  return Settle(doc, Repath(doc, paths));
}

base::Result<void> TombstoneFolders(Doc& doc, const std::vector<std::string>& ids, int64_t at) {
  return Settle(doc, Bury(doc, ids, at));
}

base::Result<void> AppendEvents(Doc& doc, const std::vector<Event>& events) {
  return Settle(doc, Append(doc, events));
}

std::vector<Event> Events(const Reader& r) {
  std::vector<Event> out;
  std::optional<ObjId> log = EventsObj(r);
  if (!log) return out;
  ForEachEvent(r, *log, [&](const std::string& id, ObjId obj) {
    out.push_back(Event{id, RInt(r, obj, "ts"), RStr(r, obj, "kind"), RStr(r, obj, "folder"),
                        RStr(r, obj, "path"), RStr(r, obj, "from")});
  });
  return out;
}

base::Result<int64_t> PruneEventsBefore(Doc& doc, int64_t cutoff) {
  return Settle(doc, Prune(doc, cutoff));
}

}  // namespace tavry::notedoc
