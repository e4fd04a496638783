/*
 * Collects folder and note events in memory and writes them to the folder history document. Record
 * and RecordNote only queue under mu_; Flush takes the whole queue, appends it in batches, prunes
 * old events at most once an hour and commits. For flushes first, then filters the stored events
 * for one folder. Flush logs its failures instead of returning them.
 */
#include "reconcile/folders/history.h"

#include <algorithm>

#include "base/crypto.h"
#include "base/log.h"
#include "base/mutex.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {
namespace {

constexpr int64_t kHourMs = 3600 * 1000;
// 31,536,000,000 ms does not fit in 32 bits; the product is 64-bit because kHourMs is.
constexpr int64_t kYearMs = 365 * 24 * kHourMs;

// What one change of the history may carry, counted as the events' texts: a settle of ten
// thousand notes in one change would pass the megabyte a change should stay under, which the
// node and every device pulling the history then carry whole.
constexpr size_t kBatchBytes = 256 * 1024;
// A stored event's keys and time beside its texts.
constexpr size_t kEventOverhead = 48;

size_t EventBytes(const notedoc::Event& e) {
  return kEventOverhead + e.id.size() + e.kind.size() + e.folder.size() + e.path.size() +
         e.from.size();
}

// The events cut into runs of at most kBatchBytes each (an event past it on its own), in order.
std::vector<std::vector<notedoc::Event>> Batches(std::vector<notedoc::Event> events) {
  std::vector<std::vector<notedoc::Event>> out;
  size_t bytes = 0;
  for (notedoc::Event& e : events) {
    const size_t size = EventBytes(e);
    // With events of 150, 100 and 20 KiB, the first two share a batch at 250 KiB, and the third
    // would make 270, past the 256 limit, so it starts another.
    if (out.empty() || (bytes + size > kBatchBytes && !out.back().empty())) {
      out.emplace_back();
      bytes = 0;
    }
    bytes += size;
    out.back().push_back(std::move(e));
  }
  return out;
}

std::string NewEventID() {
  std::array<uint8_t, 16> id;
  base::RandomBytes(id);
  return base::Hex(id);
}

}  // namespace

int64_t FolderHistory::Now() const {
  if (now) return now();
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void FolderHistory::Record(std::string_view kind, const std::string& folder_path,
                           const std::string& path, const std::string& from) {
  std::string folder = folders_.IdAt(folder_path);
  // Changes directly in the root are not recorded. A directory without an id still is, with an
  // empty folder field, and FolderEventMatches then goes by its paths.
  if (folder.empty() && IsRootDir(folder_path)) return;
  notedoc::Event event{NewEventID(), Now(), std::string(kind), std::move(folder), path, from};
  base::MutexLock guard(mu_);
  pending_.push_back(std::move(event));
}

void FolderHistory::RecordNote(std::string_view kind, const std::string& path,
                               const std::string& from) {
  if (kind != "note.move") return Record(kind, ParentDir(path), path, from);
  if (ParentDir(path) == ParentDir(from)) return Record(kind, ParentDir(path), path, from);
  // A move between folders becomes one event for each side, so both histories show it. When one
  // side is the root, Record drops that half.
  Record("note.remove", ParentDir(from), from, "");
  Record("note.add", ParentDir(path), path, from);
}

void FolderHistory::Flush() {
  std::vector<notedoc::Event> events;
  {
    base::MutexLock guard(mu_);
    // Swapping empties the queue at once, so loading and committing the document run without the
    // lock and Record is not held up.
    events.swap(pending_);
  }
  if (events.empty()) return;
  auto doc = docs_.Load(vsync::kFolderEventsID);
  if (!doc.ok()) {
    base::Logf("[sync] folder history unavailable: {}", doc.error().Text());
    return;
  }
  for (const std::vector<notedoc::Event>& batch : Batches(std::move(events))) {
    if (auto appended = notedoc::AppendEvents(*doc, batch); !appended.ok()) {
      base::Logf("[sync] recording folder history: {}", appended.error().Text());
      return;
    }
  }
  const int64_t now_ms = Now();
  bool prune = false;
  {
    base::MutexLock guard(mu_);
    if (!pruned_ || now_ms - *pruned_ >= kHourMs) {
      // Set under the lock before pruning, so that of two concurrent flushes only one prunes. With
      // no earlier time the first flush that has events prunes, and the commit below covers the
      // pruning too.
      pruned_ = now_ms;
      prune = true;
    }
  }
  if (prune) (void)notedoc::PruneEventsBefore(*doc, now_ms - kYearMs);
  if (auto committed = docs_.Commit(*doc, vsync::kFolderEventsID); !committed.ok()) {
    base::Logf("[sync] committing folder history: {}", committed.error().Text());
  }
}

base::Result<std::vector<FolderEvent>> FolderHistory::For(const std::string& folder_path) {
  // Brings in events still queued, which would otherwise be absent from the result.
  Flush();
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc doc, docs_.Load(vsync::kFolderEventsID));
  const std::string id = folders_.IdAt(folder_path);
  std::vector<FolderEvent> out;
  for (const notedoc::Event& e : notedoc::Events(doc)) {
    // An empty folder_path selects the events of the whole vault.
    if (!folder_path.empty() && !FolderEventMatches(id, folder_path, e)) continue;
    out.push_back({e.ts, e.kind, e.path, e.from});
  }
  std::sort(out.begin(), out.end(), [](const FolderEvent& a, const FolderEvent& b) {
    if (a.time != b.time) return a.time > b.time;
    return a.path < b.path;
  });
  return out;
}

bool FolderEventMatches(std::string_view id, std::string_view path, const notedoc::Event& event) {
  if (!id.empty() && event.folder == id) return true;
  // An event with a folder id is matched by id alone, so a renamed folder keeps its history and
  // another folder at the old path does not inherit it. Without an id, "A/x.md" and "A" itself
  // match "A", but "A/B/x.md" does not.
  if (!event.folder.empty()) return false;
  return ParentDir(event.path) == path || (!event.from.empty() && ParentDir(event.from) == path) ||
         event.path == path || (!event.from.empty() && event.from == path);
}

}  // namespace tavry::reconcile
