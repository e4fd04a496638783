// Writes in progress (a file holding a strict prefix of the note's text, held for 300 ms), writes
// cut short (a strict prefix of the last projection, rewritten from the document), the quarantine
// of paths whose files must not be touched, and vanished files.
#include "base/fs.h"
#include "base/log.h"
#include "reconcile/engine/engine.h"
#include "reconcile/engine/engine_internal.h"

namespace tavry::reconcile {
namespace {

// Equal texts don't count: "# Ti" is a strict prefix of "# Title" (4 < 7 bytes), "# Title" itself
// is not. Empty bytes are one of any non-empty text, so a file just truncated to nothing passes
// here too.
bool StrictPrefix(std::string_view bytes, std::string_view text) {
  return bytes.size() < text.size() && text.substr(0, bytes.size()) == bytes;
}

}  // namespace

// The projection's head and text rendered for this path; nullopt when the note has no projection
// that counts, and then there is nothing to compare the file with.
std::optional<std::string> Engine::BodyNowForFile(const std::string& rel,
                                                  const vsync::NoteID& note) const {
  auto projection = projections_.Get(note);
  if (!projection) return std::nullopt;
  return BodyForFile(rel, projection->head, projection->text, note);
}

// True tells the caller to leave the file alone for now. A cut-short write is ruled out first,
// since waiting would not complete it.
bool Engine::HoldIfWriteInProgressLocked(const std::string& rel, std::string_view bytes,
                                         bool defer_body, const vsync::NoteID& note) {
  if (WriteWasCutShortLocked(rel, bytes, note)) return false;
  // The same bytes seen again do not restart the timer. Once settled, they have outlasted the
  // hold, so the shorter text counts as meant and the entry goes.
  if (auto it = partial_.find(rel); it != partial_.end() && it->second.data == bytes) {
    if (!it->second.settled) return true;
    ClearPartialLocked(rel);
    return false;
  }
  if (auto now = BodyNowForFile(rel, note)) {
    if (StrictPrefix(bytes, *now)) {
      HoldPartialLocked(rel, bytes, defer_body);
      return true;
    }
    // Not a prefix any more: the write finished or the text is another one, so the pending hold
    // and its timer are dropped.
    ClearPartialLocked(rel);
  }
  return false;
}

// Each new prefix restarts the wait: with a 300 ms hold, pieces at 0 ms and 200 ms settle at 500
// ms, not at 300.
void Engine::HoldPartialLocked(const std::string& rel, std::string_view bytes, bool defer_body) {
  PartialWrite& entry = partial_[rel];
  entry.data = std::string(bytes);
  entry.defer_body = defer_body;
  entry.settled = false;
  if (entry.timer != 0) timers_.Stop(entry.timer);
  entry.timer = timers_.Start(delays_.partial_hold, [this, rel] { SettlePartial(rel); });
}

void Engine::ClearPartialLocked(const std::string& rel) {
  auto it = partial_.find(rel);
  if (it == partial_.end()) return;
  timers_.Stop(it->second.timer);
  partial_.erase(it);
}

// Run by the timer, which may fire just as the entry is cleared, hence the second lookup. It only
// marks the entry and queues a job; the entry has to stay, because HoldIfWriteInProgressLocked
// lets the bytes through by its settled flag.
void Engine::SettlePartial(const std::string& rel) {
  {
    std::lock_guard guard(mu_);
    auto it = partial_.find(rel);
    if (it == partial_.end()) return;
    it->second.settled = true;
  }
  (void)TryPush(Job{JobKind::kSettleHeld, rel, {}});  // dropped when full: the next event settles
}

// Absorbs with the defer_body the write was held with, false if the entry has gone meanwhile. The
// flag is copied out so that mu_ is free before the absorb starts.
void Engine::SettleAbsorb(const std::string& rel) {
  bool defer_body = false;
  {
    std::lock_guard guard(mu_);
    if (auto it = partial_.find(rel); it != partial_.end()) defer_body = it->second.defer_body;
  }
  auto absorbed = Placing(false, [&] { return AbsorbPathOnce(rel, defer_body); });
  if (!absorbed.ok()) {
    base::Logf("[sync] settling a held write to {}: {}", rel, absorbed.error().Text());
  }
}

// A prefix alone does not prove a cut: the projection must also be ahead of the note's stored
// history, or the note be marked by MarkCutShort.
bool Engine::WriteWasCutShortLocked(const std::string& rel, std::string_view bytes,
                                    const vsync::NoteID& note) {
  auto projection = projections_.Get(note);
  if (!projection) return false;
  if (!deps_.docs->AheadOfHistory(projection->heads, note) && !WasCutShort(note)) return false;
  return StrictPrefix(bytes, BodyForFile(rel, projection->head, projection->text, note));
}

void Engine::MarkCutShort(const vsync::NoteID& note) {
  std::lock_guard guard(cut_mu_);
  cut_short_.insert(note);
}

bool Engine::WasCutShort(const vsync::NoteID& note) const {
  std::lock_guard guard(cut_mu_);
  return cut_short_.contains(note);
}

void Engine::ClearCutShort(const vsync::NoteID& note) {
  std::lock_guard guard(cut_mu_);
  cut_short_.erase(note);
}

// One map holds two kinds of entry: those from this table have an empty reason, those from
// QuarantineFileLocked a text. Only the first kind is replaced as a whole; an entry with a reason
// stays unless the table names its path.
void Engine::SetQuarantined(std::map<std::string, vsync::NoteID> table) {
  std::lock_guard guard(quar_mu_);
  std::erase_if(quarantined_, [](const auto& entry) { return entry.second.reason.empty(); });
  for (auto& [rel, id] : table) quarantined_[rel] = Quarantine{id, ""};
}

std::optional<vsync::NoteID> Engine::QuarantinedID(const std::string& rel) const {
  std::lock_guard guard(quar_mu_);
  auto it = quarantined_.find(rel);
  if (it == quarantined_.end() || !it->second.reason.empty()) return std::nullopt;
  return it->second.id;
}

// "" stands both for a path not quarantined and for one from the table; QuarantinedID tells the
// two apart.
std::string Engine::QuarantineReason(const std::string& rel) const {
  std::lock_guard guard(quar_mu_);
  auto it = quarantined_.find(rel);
  return it == quarantined_.end() ? "" : it->second.reason;
}

void Engine::ReleaseQuarantine(const std::string& rel) {
  std::lock_guard guard(quar_mu_);
  quarantined_.erase(rel);
}

std::map<std::string, vsync::NoteID> Engine::QuarantinedPaths() const {
  std::lock_guard guard(quar_mu_);
  std::map<std::string, vsync::NoteID> out;
  for (const auto& [rel, entry] : quarantined_) out[rel] = entry.id;
  return out;
}

size_t Engine::QuarantinedCount() const {
  std::lock_guard guard(quar_mu_);
  return quarantined_.size();
}

void Engine::QuarantineFileLocked(const std::string& rel, const vsync::NoteID& id,
                                  std::string reason) {
  {
    std::lock_guard guard(quar_mu_);
    auto& entry = quarantined_[rel];
    // A repeated reason is neither stored nor logged again, while a different one replaces the
    // entry and is logged.
    if (entry.reason == reason) return;  // said once
    entry = Quarantine{id, reason};
  }
  base::Logf("[sync] {}: {}: {}", rel, ErrNotNoteText.Text(), reason);
}

}  // namespace tavry::reconcile
