// The vault's folder registry and folder history, each a replicated document of its own.
//
//   PutFolder(doc, id, "Projects/2026", now);        // "folder.create"
//   TombstoneFolders(doc, {id}, now);                // "folder.delete"
//   Folders(doc).at(id).deleted_at;                  // now
//
// Registry: root "folders" maps a folder id (32 hex digits) to {"path", "deleted", "created"}.
// History: root "events" maps an event id to {"ts", "kind", "folder", "path", "from"}. Copies of
// one folder's map made on two devices at once are folded when read (Folders); the events map is
// read and written through its winning copy only.
#ifndef TAVRY_NOTEDOC_FOLDERS_H_
#define TAVRY_NOTEDOC_FOLDERS_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/result.h"
#include "notedoc/containers.h"

namespace tavry::notedoc {

struct FolderEntry {
  std::string path;
  int64_t deleted_at = 0;  // Unix ms; 0 while live
  int64_t created_at = 0;  // Unix ms; 0 when unknown

  friend bool operator==(const FolderEntry&, const FolderEntry&) = default;
};

// Every folder, copies folded: the earliest known creation, the latest deletion, and the first
// copy's path unless it is empty, or deleted while a later copy is live with a path.
std::map<std::string, FolderEntry> Folders(const Reader& r);
// Registers or revives a folder under `path` ("folder.create" for an id never recorded, else
// "folder.restore"); a live folder already at that path is left alone.
base::Result<void> PutFolder(Doc& doc, const std::string& id, const std::string& path, int64_t at);
// New paths for known folders whose path differs; unknown ids are ignored. "folder.path".
base::Result<void> SetFolderPaths(Doc& doc, const std::map<std::string, std::string>& paths);
// Marks known live folders deleted at `at`. "folder.delete".
base::Result<void> TombstoneFolders(Doc& doc, const std::vector<std::string>& ids, int64_t at);

struct Event {
  std::string id;
  int64_t ts = 0;
  std::string kind, folder, path, from;

  friend bool operator==(const Event&, const Event&) = default;
};

// Adds the events whose id is not stored yet. "folder.events".
base::Result<void> AppendEvents(Doc& doc, const std::vector<Event>& events);
// The stored events, by ascending id.
std::vector<Event> Events(const Reader& r);
// Removes the events with "ts" 0 or before `cutoff`; returns how many. "folder.events.prune".
base::Result<int64_t> PruneEventsBefore(Doc& doc, int64_t cutoff);

}  // namespace tavry::notedoc

#endif  // TAVRY_NOTEDOC_FOLDERS_H_
