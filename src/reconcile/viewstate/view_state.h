// How this device last left each note and folder of a vault: folds, selection, scroll, a
// whiteboard's pan and zoom, and the seen and shown marks of the what-changed catch-up. Kept in
// one sealed file, ".tavry/viewcursors.json", never synced.
//
//   auto views = FoldState::Load(root + "/.tavry", seal, schedule);
//   views->SetCaret(note, 5, 9);           // on every keystroke: written at most once a second
//   views->Flush();                        // at close
//
// Writing: the front end reports the caret and scroll on every keystroke, and each report would
// otherwise rewrite a sealed file. A change is written at once when the last write is a second
// old or more; otherwise one write is scheduled for when that second is over, carrying every
// change made meanwhile. Flush writes what is still pending. An error of an immediate write is
// returned by the setter; a scheduled write's error is logged and tried again with the next
// change. Views that fall back to all-empty are pruned from the file.
//
// A file that exists but cannot be read or unsealed at open is never written while the vault stays
// open, so it is not replaced by an empty one; a missing or unparsable file starts empty.
//
// Thread safety: every method may be called from any thread; one lock guards the state and the
// write. The seen hooks are called after the lock is released, so they may call back in.
#ifndef TAVRY_RECONCILE_VIEWSTATE_VIEW_STATE_H_
#define TAVRY_RECONCILE_VIEWSTATE_VIEW_STATE_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/result.h"
#include "localsettings/localsettings.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {

inline constexpr std::string_view kViewStateFile = "viewcursors.json";

struct NoteView {
  std::vector<std::string> collapsed;  // fold places, opaque cursors of the note's body
  int64_t sel_anchor = 0, sel_head = 0;
  int64_t scroll = 0;
  double pan_x = 0, pan_y = 0, zoom = 0;
  std::string seen;
  int64_t seen_at = 0, seen_through = 0;
  std::string seen_heads, shown, shown_day;
  friend bool operator==(const NoteView&, const NoteView&) = default;
};

struct FolderView {
  int64_t seen_at = 0, shown_at = 0;
  std::string shown_day;
  friend bool operator==(const FolderView&, const FolderView&) = default;
};

struct FoldFile {
  std::map<vsync::NoteID, NoteView> notes;
  std::map<std::string, FolderView> folders;
};
// The file's text, indented by two blanks: {"version": 1, "notes": {hex: view}, "folders": ...},
// every empty field left out.
std::string EncodeFoldFile(const FoldFile& file);
// The views of a file's text; note keys that are not 32 hex digits and views that are not
// objects are dropped. An error when the text is not the file's JSON.
base::Result<FoldFile> DecodeFoldFile(std::string_view text);

class FoldState {
 public:
  // Runs `fn` once after `delay` on another task. The owner guarantees that no scheduled call
  // runs after the state is gone.
  using Schedule = std::function<void(std::chrono::milliseconds delay, std::function<void()> fn)>;

  // Reads the file of the hidden directory `cfg_dir` through `seal` (which may be null: plain).
  static std::unique_ptr<FoldState> Load(std::string cfg_dir, localsettings::Sealer* seal,
                                         Schedule schedule,
                                         std::chrono::milliseconds min_interval = kMinInterval);
  static constexpr std::chrono::milliseconds kMinInterval{1000};

  bool Unreadable() const;
  // Writes pending changes now.
  base::Result<void> Flush();
  // Writes of the file so far.
  uint64_t Writes() const;

  std::vector<std::string> Folds(const vsync::NoteID& note) const;
  base::Result<void> SetFolds(const vsync::NoteID& note, std::vector<std::string> folds);
  // (0, 0) when none; a stored head of 0 reads as the anchor.
  std::pair<int64_t, int64_t> Caret(const vsync::NoteID& note) const;
  base::Result<void> SetCaret(const vsync::NoteID& note, int64_t anchor, int64_t head);
  std::map<vsync::NoteID, int64_t> ScrollsByID() const;
  int64_t Scroll(const vsync::NoteID& note) const;
  base::Result<void> SetScroll(const vsync::NoteID& note, int64_t scroll);  // below 0: 0
  std::tuple<double, double, double> View(const vsync::NoteID& note) const;
  base::Result<void> SetView(const vsync::NoteID& note, double pan_x, double pan_y, double zoom);

  std::string SeenHeads(const vsync::NoteID& note) const;
  std::pair<std::string, int64_t> Seen(const vsync::NoteID& note) const;  // (seen, seen-at)
  int64_t SeenAt(const vsync::NoteID& note) const;  // Seen's second, without a copy of the first
  int64_t SeenThrough(const vsync::NoteID& note) const;
  // Stores the mark and clears what was shown; `on_seen` hears of a new seen key.
  base::Result<void> SetSeen(const vsync::NoteID& note, std::string seen, std::string heads,
                             int64_t through, int64_t at);
  base::Result<void> SetSeenHeads(const vsync::NoteID& note, std::string heads);
  // Another device's mark: taken unless this one holds the same key or a newer through. Whether
  // it was taken; write errors ignored, no hook called.
  bool AdoptSeen(const vsync::NoteID& note, std::string seen, int64_t through, int64_t at);
  std::pair<std::string, std::string> Shown(const vsync::NoteID& note) const;  // (shown, day)
  // The day is kept from the first showing.
  base::Result<void> SetShown(const vsync::NoteID& note, std::string shown, std::string day);

  std::tuple<int64_t, int64_t, std::string> FolderSeen(const std::string& folder) const;
  // Replaces the folder's view by one holding only the seen time.
  base::Result<void> SetFolderSeen(const std::string& folder, int64_t at);
  bool AdoptFolderSeen(const std::string& folder, int64_t at);
  base::Result<void> SetFolderShown(const std::string& folder, int64_t shown_at, std::string day);

  // Set once at open by the personal seen state.
  void SetSeenHooks(
      std::function<void(const vsync::NoteID&, const std::string&, int64_t, int64_t)> on_seen,
      std::function<void(const std::string&, int64_t)> on_folder_seen);

 private:
  FoldState() = default;
  // Prunes the note's view when all-empty, then persists.
  base::Result<void> PruneAndPersistLocked(const vsync::NoteID& note);
  base::Result<void> PersistLocked();
  base::Result<void> WriteLocked();
  void ScheduledFlush();

  mutable std::mutex mu_;
  std::string path_;
  localsettings::Sealer* seal_ = nullptr;
  Schedule schedule_;
  std::chrono::milliseconds min_interval_{kMinInterval};
  FoldFile state_;
  bool unreadable_ = false;
  bool dirty_ = false;
  bool scheduled_ = false;
  std::chrono::steady_clock::time_point last_write_{};
  uint64_t writes_ = 0;
  std::function<void(const vsync::NoteID&, const std::string&, int64_t, int64_t)> on_seen_;
  std::function<void(const std::string&, int64_t)> on_folder_seen_;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_VIEWSTATE_VIEW_STATE_H_
