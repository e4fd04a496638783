// The folder history: what happened to folders and to the notes in them (created, renamed, moved,
// deleted; notes added, moved, removed, restored), kept in its own replicated document so that
// every device of the vault shows it. Events are buffered as they happen and written in batches,
// a change of the document for every quarter megabyte of them; the first write after opening, and
// at most one an hour after, prunes events older than a year.
//
//   FolderHistory history(docs, folders);
//   history.RecordNote("note.move", "b/n.md", "a/n.md");  // "note.remove" in a, "note.add" in b
//   history.Flush();
//   auto events = history.For("b");                       // newest first
//
// Events at the vault root are never recorded. A failed write is logged and its events are lost,
// as are events pending when the process ends between two writes.
//
// Thread safety: Record and RecordNote from any thread; the buffer's lock is never held across the
// store. Two flushes at once each write their own events.
#ifndef TAVRY_RECONCILE_FOLDERS_HISTORY_H_
#define TAVRY_RECONCILE_FOLDERS_HISTORY_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/mutex.h"
#include "base/result.h"
#include "notedoc/folders.h"
#include "reconcile/folders/folder_state.h"
#include "vsync/docstore/docstore.h"

namespace tavry::reconcile {

// One event as callers see it: {"time", "kind", "path", "from"}.
struct FolderEvent {
  int64_t time = 0;  // Unix ms
  std::string kind, path, from;
  friend bool operator==(const FolderEvent&, const FolderEvent&) = default;
};

class FolderHistory {
 public:
  // Both outlive the history.
  FolderHistory(vsync::DocStore& docs, const FolderState& folders)
      : docs_(docs), folders_(folders) {}

  // Buffers one event about the folder at `folder_path`: with its id while a live folder is there,
  // without one otherwise; nothing for the vault root.
  void Record(std::string_view kind, const std::string& folder_path, const std::string& path,
              const std::string& from);
  // One note event: a move between directories becomes "note.remove" in the old one and
  // "note.add" (with the former path) in the new one.
  void RecordNote(std::string_view kind, const std::string& path, const std::string& from);
  // Writes the buffered events; failures are logged.
  void Flush();
  // The events about the folder at `folder_path` (every event for ""), newest first, equal times
  // by path. Flushes first. Errors: the store's and the document's.
  base::Result<std::vector<FolderEvent>> For(const std::string& folder_path);

  // The clock, in Unix ms; tests move it.
  std::function<int64_t()> now;

 private:
  int64_t Now() const;

  vsync::DocStore& docs_;
  const FolderState& folders_;
  base::Mutex mu_;
  std::vector<notedoc::Event> pending_ ABSL_GUARDED_BY(mu_);
  std::optional<int64_t> pruned_ ABSL_GUARDED_BY(mu_);  // none: the next write prunes
};

// Whether a stored event concerns the folder with text id `id` (may be empty) at `path`.
bool FolderEventMatches(std::string_view id, std::string_view path, const notedoc::Event& event);

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_FOLDERS_HISTORY_H_
