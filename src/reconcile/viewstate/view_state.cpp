/*
 * Holds the view state in memory behind one mutex and writes it to its file at a limited rate. A
 * setter changes the state under the lock, then goes through PersistLocked, which either calls
 * WriteLocked at once or leaves the change marked dirty for ScheduledFlush. Note setters first
 * pass through PruneAndPersistLocked, which drops views with nothing worth keeping; folder views
 * are not pruned. Methods ending in Locked expect the caller to hold the mutex, which is not
 * recursive. Getters copy values out before the lock is released.
 */
#include "reconcile/viewstate/view_state.h"

#include <algorithm>

#include "atomicfile/atomicfile.h"
#include "base/fs.h"
#include "base/log.h"
#include "base/os_error.h"

namespace tavry::reconcile {
namespace {

// The seen time, through, heads and both shown fields do not count here: by themselves they do not
// keep a view alive. A note whose only content is a shown mark is therefore dropped by the very
// call that set it.
bool Empty(const NoteView& v) {
  return v.collapsed.empty() && v.sel_anchor == 0 && v.sel_head == 0 && v.zoom == 0 &&
         v.pan_x == 0 && v.pan_y == 0 && v.seen.empty() && v.scroll == 0;
}

// Looks up without inserting, unlike operator[], so reading an unknown note leaves no empty view
// behind. The pointer leads into the map: use it only under the lock and before the entry is
// erased.
template <typename Map, typename Key>
const typename Map::mapped_type* Find(const Map& map, const Key& key) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

}  // namespace

std::unique_ptr<FoldState> FoldState::Load(std::string cfg_dir, localsettings::Sealer* seal,
                                           Schedule schedule,
                                           std::chrono::milliseconds min_interval) {
  std::unique_ptr<FoldState> s(new FoldState);
  s->path_ = cfg_dir + "/" + std::string(kViewStateFile);
  s->seal_ = seal;
  s->schedule_ = std::move(schedule);
  s->min_interval_ = min_interval;
  auto text = seal != nullptr ? seal->Read(s->path_, kViewStateFile) : base::ReadFile(s->path_);
  if (!text.ok()) {
    // A missing file is the normal first start and stays writable. Any other read error sets the
    // flag that makes later writes do nothing.
    if (!base::Is(text.error(), base::ErrNotExist)) {
      s->unreadable_ = true;
      base::Logf("[vault] the view state is unreadable and is left as it is until next time: {}",
                 text.error().Text());
    }
    return s;
  }
  if (auto file = DecodeFoldFile(*text); file.ok()) s->state_ = std::move(*file);
  return s;
}

bool FoldState::Unreadable() const {
  std::lock_guard guard(mu_);
  return unreadable_;
}

uint64_t FoldState::Writes() const {
  std::lock_guard guard(mu_);
  return writes_;
}

base::Result<void> FoldState::Flush() {
  std::lock_guard guard(mu_);
  if (!dirty_) return base::Ok();
  return WriteLocked();
}

// While the file is unreadable this reports success without writing, so setters still work in
// memory for as long as the vault is open.
base::Result<void> FoldState::WriteLocked() {
  if (unreadable_) return base::Ok();
  const std::string text = EncodeFoldFile(state_);
  // The time is taken before the attempt, so a failing write is held to the same interval as a
  // successful one. The counter likewise includes attempts that fail.
  last_write_ = std::chrono::steady_clock::now();
  ++writes_;
  // Load joins the path with a slash, so rfind finds one and the part before it is the directory.
  if (auto dir = base::MakeDirs(path_.substr(0, path_.rfind('/')), 0755); !dir.ok()) return dir;
  auto written = seal_ != nullptr ? seal_->Write(path_, kViewStateFile, text, 0600)
                                  : atomicfile::WriteFile(path_, text, 0600);
  // After a failure the state stays dirty, so a later Flush or change tries again.
  if (written.ok()) dirty_ = false;
  return written;
}

base::Result<void> FoldState::PersistLocked() {
  if (unreadable_) return base::Ok();
  dirty_ = true;
  const auto since = std::chrono::steady_clock::now() - last_write_;
  // Without a scheduler there is nobody to write later, so each change is written right away.
  if (since >= min_interval_ || !schedule_) return WriteLocked();
  // One pending call is enough, since it writes the state as it is when it runs. With an interval
  // of 1000 ms and a last write 300 ms ago, the call is set for 700 ms from now; further changes
  // until then only keep the dirty flag set.
  if (!scheduled_) {
    scheduled_ = true;
    // This runs under the lock, so the scheduler must not call the function inline: ScheduledFlush
    // takes the same mutex and would deadlock.
    schedule_(std::chrono::duration_cast<std::chrono::milliseconds>(min_interval_ - since),
              [this] { ScheduledFlush(); });
  }
  return base::Ok();
}

void FoldState::ScheduledFlush() {
  std::lock_guard guard(mu_);
  scheduled_ = false;
  // A Flush or an immediate write may already have saved everything since this call was scheduled.
  if (!dirty_) return;
  if (auto written = WriteLocked(); !written.ok()) {
    base::Logf("[vault] writing the view state: {}", written.error().Text());
  }
}

base::Result<void> FoldState::PruneAndPersistLocked(const vsync::NoteID& note) {
  if (unreadable_) return base::Ok();
  if (auto it = state_.notes.find(note); it != state_.notes.end() && Empty(it->second)) {
    // Erasing ends the life of the view, so a setter must not touch its NoteView reference after
    // calling this method.
    state_.notes.erase(it);
  }
  return PersistLocked();
}

std::vector<std::string> FoldState::Folds(const vsync::NoteID& note) const {
  std::lock_guard guard(mu_);
  const NoteView* v = Find(state_.notes, note);
  return v ? v->collapsed : std::vector<std::string>{};
}

base::Result<void> FoldState::SetFolds(const vsync::NoteID& note, std::vector<std::string> folds) {
  std::lock_guard guard(mu_);
  state_.notes[note].collapsed = std::move(folds);
  return PruneAndPersistLocked(note);
}

std::pair<int64_t, int64_t> FoldState::Caret(const vsync::NoteID& note) const {
  std::lock_guard guard(mu_);
  const NoteView* v = Find(state_.notes, note);
  if (v == nullptr) return {0, 0};
  return {v->sel_anchor, v->sel_head == 0 ? v->sel_anchor : v->sel_head};
}

base::Result<void> FoldState::SetCaret(const vsync::NoteID& note, int64_t anchor, int64_t head) {
  std::lock_guard guard(mu_);
  NoteView& v = state_.notes[note];
  // A plain caret is stored with head 0, which Caret expands again: (5, 5) is kept as (5, 0) and
  // read as (5, 5). A selection from 7 back to 0 cannot be kept as (7, 0), which would read as a
  // caret at 7, so it becomes (0, 7).
  if (anchor == head) {
    v.sel_anchor = anchor;
    v.sel_head = 0;
  } else if (head == 0) {
    // A stored head of 0 means a collapsed selection: the range is kept reversed.
    v.sel_anchor = 0;
    v.sel_head = anchor;
  } else {
    v.sel_anchor = anchor;
    v.sel_head = head;
  }
  return PruneAndPersistLocked(note);
}

std::map<vsync::NoteID, int64_t> FoldState::ScrollsByID() const {
  std::lock_guard guard(mu_);
  std::map<vsync::NoteID, int64_t> out;
  for (const auto& [id, v] : state_.notes) {
    // Notes at the top are left out; a caller reads a missing entry as 0.
    if (v.scroll != 0) out[id] = v.scroll;
  }
  return out;
}

int64_t FoldState::Scroll(const vsync::NoteID& note) const {
  std::lock_guard guard(mu_);
  const NoteView* v = Find(state_.notes, note);
  return v ? v->scroll : 0;
}

base::Result<void> FoldState::SetScroll(const vsync::NoteID& note, int64_t scroll) {
  std::lock_guard guard(mu_);
  state_.notes[note].scroll = std::max<int64_t>(scroll, 0);
  return PruneAndPersistLocked(note);
}

std::tuple<double, double, double> FoldState::View(const vsync::NoteID& note) const {
  std::lock_guard guard(mu_);
  const NoteView* v = Find(state_.notes, note);
  return v ? std::tuple{v->pan_x, v->pan_y, v->zoom} : std::tuple{0.0, 0.0, 0.0};
}

base::Result<void> FoldState::SetView(const vsync::NoteID& note, double pan_x, double pan_y,
                                      double zoom) {
  std::lock_guard guard(mu_);
  NoteView& v = state_.notes[note];
  v.pan_x = pan_x;
  v.pan_y = pan_y;
  v.zoom = zoom;
  return PruneAndPersistLocked(note);
}

std::string FoldState::SeenHeads(const vsync::NoteID& note) const {
  std::lock_guard guard(mu_);
  const NoteView* v = Find(state_.notes, note);
  return v ? v->seen_heads : std::string();
}

std::pair<std::string, int64_t> FoldState::Seen(const vsync::NoteID& note) const {
  std::lock_guard guard(mu_);
  const NoteView* v = Find(state_.notes, note);
  return v ? std::pair{v->seen, v->seen_at} : std::pair{std::string(), int64_t{0}};
}

int64_t FoldState::SeenAt(const vsync::NoteID& note) const {
  std::lock_guard guard(mu_);
  const NoteView* v = Find(state_.notes, note);
  return v ? v->seen_at : 0;
}

int64_t FoldState::SeenThrough(const vsync::NoteID& note) const {
  std::lock_guard guard(mu_);
  const NoteView* v = Find(state_.notes, note);
  return v ? v->seen_through : 0;
}

base::Result<void> FoldState::SetSeen(const vsync::NoteID& note, std::string seen,
                                      std::string heads, int64_t through, int64_t at) {
  std::unique_lock lock(mu_);
  NoteView& v = state_.notes[note];
  // Compared before the assignment below overwrites the old key. The key is then copied rather
  // than moved because the hook still needs it.
  const bool changed = v.seen != seen;
  v.seen = seen;
  v.seen_at = at;
  v.seen_heads = std::move(heads);
  v.seen_through = through;
  v.shown.clear();
  v.shown_day.clear();
  base::Result<void> written = PruneAndPersistLocked(note);
  // The hook is copied under the lock since SetSeenHooks may replace it, and called after
  // unlocking so that it can use this object. It runs even when the write failed, because the mark
  // in memory has changed.
  auto hook = on_seen_;
  lock.unlock();
  if (changed && hook) hook(note, seen, through, at);
  return written;
}

base::Result<void> FoldState::SetSeenHeads(const vsync::NoteID& note, std::string heads) {
  std::lock_guard guard(mu_);
  state_.notes[note].seen_heads = std::move(heads);
  return PruneAndPersistLocked(note);
}

bool FoldState::AdoptSeen(const vsync::NoteID& note, std::string seen, int64_t through,
                          int64_t at) {
  std::lock_guard guard(mu_);
  // A note without a seen key takes any mark. Otherwise, holding h1 with through 150, it refuses
  // h2 at 140 or 150 and h1 at 999, but takes h3 at 160.
  if (const NoteView* v = Find(state_.notes, note);
      v != nullptr && !v->seen.empty() && (v->seen == seen || v->seen_through >= through)) {
    return false;
  }
  NoteView& v = state_.notes[note];
  v.seen = std::move(seen);
  v.seen_at = at;
  v.seen_through = through;
  // The heads were stored with the replaced mark and the caller supplies none for the new one.
  v.seen_heads.clear();
  v.shown.clear();
  v.shown_day.clear();
  (void)PruneAndPersistLocked(note);
  return true;
}

std::pair<std::string, std::string> FoldState::Shown(const vsync::NoteID& note) const {
  std::lock_guard guard(mu_);
  const NoteView* v = Find(state_.notes, note);
  return v ? std::pair{v->shown, v->shown_day} : std::pair<std::string, std::string>{};
}

base::Result<void> FoldState::SetShown(const vsync::NoteID& note, std::string shown,
                                       std::string day) {
  std::lock_guard guard(mu_);
  NoteView& v = state_.notes[note];
  v.shown = std::move(shown);
  // Only an empty day is filled, so later showings keep the first day until a new seen mark clears
  // it.
  if (v.shown_day.empty()) v.shown_day = std::move(day);
  return PruneAndPersistLocked(note);
}

std::tuple<int64_t, int64_t, std::string> FoldState::FolderSeen(const std::string& folder) const {
  std::lock_guard guard(mu_);
  const FolderView* v = Find(state_.folders, folder);
  return v ? std::tuple{v->seen_at, v->shown_at, v->shown_day}
           : std::tuple{int64_t{0}, int64_t{0}, std::string()};
}

base::Result<void> FoldState::SetFolderSeen(const std::string& folder, int64_t at) {
  std::unique_lock lock(mu_);
  const FolderView* had = Find(state_.folders, folder);
  // Must be worked out before the assignment, which overwrites the view that had points to. An
  // unknown folder counts as changed even when the time is 0.
  const bool changed = had == nullptr || had->seen_at != at;
  state_.folders[folder] = FolderView{at, 0, ""};
  base::Result<void> written = PersistLocked();
  auto hook = on_folder_seen_;
  lock.unlock();
  if (changed && hook) hook(folder, at);
  return written;
}

bool FoldState::AdoptFolderSeen(const std::string& folder, int64_t at) {
  std::lock_guard guard(mu_);
  // Equal times are refused too: holding 80, the folder refuses 80 and takes 90. An unknown folder
  // takes any time.
  if (const FolderView* v = Find(state_.folders, folder); v != nullptr && v->seen_at >= at) {
    return false;
  }
  state_.folders[folder] = FolderView{at, 0, ""};
  (void)PersistLocked();
  return true;
}

base::Result<void> FoldState::SetFolderShown(const std::string& folder, int64_t shown_at,
                                             std::string day) {
  std::lock_guard guard(mu_);
  FolderView& v = state_.folders[folder];
  // Reporting the same showing again costs no write. A view just created here has an empty day, so
  // it always goes on to be stored.
  if (v.shown_at == shown_at && !v.shown_day.empty()) return base::Ok();
  v.shown_at = shown_at;
  if (v.shown_day.empty()) v.shown_day = std::move(day);
  return PersistLocked();
}

void FoldState::SetSeenHooks(
    std::function<void(const vsync::NoteID&, const std::string&, int64_t, int64_t)> on_seen,
    std::function<void(const std::string&, int64_t)> on_folder_seen) {
  std::lock_guard guard(mu_);
  on_seen_ = std::move(on_seen);
  on_folder_seen_ = std::move(on_folder_seen);
}

}  // namespace tavry::reconcile
