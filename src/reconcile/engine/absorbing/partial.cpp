// Writes in progress (a file holding a strict prefix of the note's text, held for 300 ms), writes
// cut short (a strict prefix of the last projection, rewritten from the document), the quarantine
// of paths whose files must not be touched, and vanished files.
#include "base/fs.h"
#include "base/log.h"
#include "reconcile/engine/engine.h"
#include "reconcile/engine/engine_internal.h"

namespace tavry::reconcile {
namespace {

// Equal texts don't count, and an empty file is a strict prefix of any text that is not empty. For
// example, "# Pl" is one of "# Plan", but "# Plan" is not one of itself.
bool StrictPrefix(std::string_view bytes, std::string_view text) {
  return bytes.size() < text.size() && text.substr(0, bytes.size()) == bytes;
}

}  // namespace

// Gives the text as it would stand in the file, not the bare projection, since callers compare it
// with bytes read from disk. Empty when the note has no projection yet.
std::optional<std::string> FileAbsorbs::BodyNowForFile(const std::string& rel,
                                                       const vsync::NoteID& note) const {
  auto projection = st_.projections.Get(note);
  if (!projection) return std::nullopt;
  return engine_.BodyForFile(rel, projection->head, projection->text, note,
                             engine_.KeptLayoutLocked(rel, note));
}

// True tells the caller to leave the file alone for now. With "one\ntwo\n" expected, a file
// holding "one\n" is held; if the same bytes are still there once the hold has settled, the answer
// is false and the shorter text can be absorbed as an edit. A write cut short is ruled out first,
// because waiting would not complete it.
bool FileAbsorbs::HoldIfWriteInProgressLocked(const std::string& rel, std::string_view bytes,
                                              bool defer_body, const vsync::NoteID& note) {
  if (WriteWasCutShortLocked(rel, bytes, note)) return false;
  // Repeated events for the same bytes don't restart the timer, so they cannot prolong the hold.
  // Different bytes fall through and are judged afresh.
  if (auto it = st_.partial.find(rel); it != st_.partial.end() && it->second.data == bytes) {
    if (!it->second.settled) return true;
    ClearPartialLocked(rel);
    return false;
  }
  if (auto now = BodyNowForFile(rel, note)) {
    if (StrictPrefix(bytes, *now)) {
      HoldPartialLocked(rel, bytes, defer_body);
      return true;
    }
    ClearPartialLocked(rel);
  }
  return false;
}

void FileAbsorbs::HoldPartialLocked(const std::string& rel, std::string_view bytes,
                                    bool defer_body) {
  EngineState::PartialWrite& entry = st_.partial[rel];
  entry.data = std::string(bytes);
  entry.defer_body = defer_body;
  entry.settled = false;
  // A timer left from an earlier hold of this path is stopped, so the wait counts from the newest
  // bytes. The callback copies `rel` because it runs after this call has returned.
  if (entry.timer != 0) engine_.timers_.Stop(entry.timer);
  entry.timer = engine_.timers_.Start(st_.delays.partial_hold, [this, rel] { SettlePartial(rel); });
}

void FileAbsorbs::ClearPartialLocked(const std::string& rel) {
  auto it = st_.partial.find(rel);
  if (it == st_.partial.end()) return;
  engine_.timers_.Stop(it->second.timer);
  st_.partial.erase(it);
}

// Runs from the timer and only marks the entry and queues a job. The entry must stay in place: its
// bytes and its settled flag are how HoldIfWriteInProgressLocked later recognises an unchanged
// file as finished. If the hold was cleared in the meantime, nothing is queued.
void FileAbsorbs::SettlePartial(const std::string& rel) {
  {
    base::MutexLock guard(mu());
    auto it = st_.partial.find(rel);
    if (it == st_.partial.end()) return;
    it->second.settled = true;
  }
  (void)engine_.TryPush(
      Engine::Job{JobKind::kSettleHeld, rel, {}});  // dropped when full: the next event settles
}

// Copies the deferral choice of the held event under the lock, then releases the lock before
// absorbing. If the entry is gone by now, the body is absorbed without deferral. No caller waits
// for this job's result, so a failure is only logged.
void FileAbsorbs::SettleAbsorb(const std::string& rel) {
  bool defer_body = false;
  {
    base::MutexLock guard(mu());
    if (auto it = st_.partial.find(rel); it != st_.partial.end())
      defer_body = it->second.defer_body;
  }
  auto absorbed = engine_.Placing(false, [&] { return AbsorbPathOnce(rel, defer_body); });
  if (!absorbed.ok()) {
    base::Logf("[sync] settling a held write to {}: {}", rel, absorbed.error().Text());
  }
}

// A short file alone is not enough, since another program may be halfway through saving it. The
// projection must also be ahead of the history, or the note marked by MarkCutShort. An empty file
// qualifies too when the expected text is not empty.
bool FileAbsorbs::WriteWasCutShortLocked(const std::string& rel, std::string_view bytes,
                                         const vsync::NoteID& note) {
  auto projection = st_.projections.Get(note);
  if (!projection) return false;
  if (!st_.deps.docs->rounds().AheadOfHistory(projection->heads, note) && !WasCutShort(note))
    return false;
  const std::optional<std::string> now = BodyNowForFile(rel, note);
  return now && StrictPrefix(bytes, *now);
}

void FileAbsorbs::MarkCutShort(const vsync::NoteID& note) {
  base::MutexLock guard(st_.cut_mu);
  st_.cut_short.insert(note);
}

// WriteWasCutShortLocked calls this with the engine lock held, so `cut_mu` is taken after that
// lock and nothing else may be locked under it.
bool FileAbsorbs::WasCutShort(const vsync::NoteID& note) const {
  base::MutexLock guard(st_.cut_mu);
  return st_.cut_short.contains(note);
}

void FileAbsorbs::ClearCutShort(const vsync::NoteID& note) {
  base::MutexLock guard(st_.cut_mu);
  st_.cut_short.erase(note);
}

// Replaces the entries for documents that could not be opened, which have an empty reason, and
// keeps the foreign files found so far. With a.md (no reason) and b.md (a reason) present, a table
// naming only c.md leaves b.md and c.md. A path in both gets the table's entry.
void FileAbsorbs::SetQuarantined(std::map<std::string, vsync::NoteID> table) {
  base::MutexLock guard(st_.quar_mu);
  std::erase_if(st_.quarantined, [](const auto& entry) { return entry.second.reason.empty(); });
  for (auto& [rel, id] : table) st_.quarantined[rel] = EngineState::Quarantine{id, ""};
}

// Answers only for entries without a reason; a file quarantined as foreign gives nothing here,
// even when its note is known.
std::optional<vsync::NoteID> FileAbsorbs::QuarantinedID(const std::string& rel) const {
  base::MutexLock guard(st_.quar_mu);
  auto it = st_.quarantined.find(rel);
  if (it == st_.quarantined.end() || !it->second.reason.empty()) return std::nullopt;
  return it->second.id;
}

// An entry set through SetQuarantined also gives "", so an empty answer does not prove the path
// free; QuarantinedID tells those apart.
std::string FileAbsorbs::QuarantineReason(const std::string& rel) const {
  base::MutexLock guard(st_.quar_mu);
  auto it = st_.quarantined.find(rel);
  return it == st_.quarantined.end() ? "" : it->second.reason;
}

void FileAbsorbs::ReleaseQuarantine(const std::string& rel) {
  base::MutexLock guard(st_.quar_mu);
  st_.quarantined.erase(rel);
}

// Holds both kinds of entry. The id may be a default NoteID, as for a refused link at a path the
// index doesn't know.
std::map<std::string, vsync::NoteID> FileAbsorbs::QuarantinedPaths() const {
  base::MutexLock guard(st_.quar_mu);
  std::map<std::string, vsync::NoteID> out;
  for (const auto& [rel, entry] : st_.quarantined) out[rel] = entry.id;
  return out;
}

size_t FileAbsorbs::QuarantinedCount() const {
  base::MutexLock guard(st_.quar_mu);
  return st_.quarantined.size();
}

// The error is returned on every call, while the log line appears only when the reason is new for
// the path. Wrapping ErrNotNoteText lets callers test for that error despite the longer text.
base::Error FileAbsorbs::RefuseLinkLocked(const std::string& rel) {
  constexpr std::string_view kWhy = "it is a symbolic link or lies in a folder reached through one";
  QuarantineFileLocked(rel, st_.deps.index->IDForPath(rel).value_or(vsync::NoteID{}),
                       std::string(kWhy));
  return base::Error::WrapText(fmt::format("{}: {}: {}", rel, ErrNotNoteText.Text(), kWhy),
                               ErrNotNoteText);
}

void FileAbsorbs::QuarantineFileLocked(const std::string& rel, const vsync::NoteID& id,
                                       std::string reason) {
  {
    base::MutexLock guard(st_.quar_mu);
    auto& entry = st_.quarantined[rel];
    // The same reason again keeps the entry and its id as they are. A different reason replaces
    // both and is logged once more, after `quar_mu` is released.
    if (entry.reason == reason) return;  // said once
    entry = EngineState::Quarantine{id, reason};
  }
  base::Logf("[sync] {}: {}: {}", rel, ErrNotNoteText.Text(), reason);
}

}  // namespace tavry::reconcile
