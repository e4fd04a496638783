// What changed in a note or a folder since this person last looked, and the marks that say they
// looked: the seen marks live in the device's view state (FoldState), whose hooks carry them to
// the person's other devices. Repeated questions are answered from small caches: 64 notes, keyed
// by store revision, seen mark and day; 16 folders, keyed by a digest of everything they read.
//
//   Catchups& catchups = Catchups::Of(vault);   // attached by every opening
//   NoteCatchup c = catchups.Catchup("Projects/Plan.md").value();
//   if (!c.unseen && !c.changes.empty()) ShowBanner(c);
//   catchups.MarkSeen("Projects/Plan.md");
//
// What the person typed in a window here is no news to them: a catch-up after it starts from the
// version they typed at, while an edit of the file by another program still counts.
//
// Changes shown on one day count as seen from the next day on, "day" being the local calendar
// date of the catch-up clock.
//
// The work of one note's catch-up is bounded as well as its output: at most 50 runs of versions
// are diffed and at most 2 s spent diffing; later runs are listed with their counts and marked
// truncated.
//
// Thread safety: any thread while the vault is open. Nothing is held across the steps of a
// catch-up: two of one note may both compute, and the later result is cached.
#ifndef TAVRY_RECONCILE_COORDINATOR_CATCHUP_CATCHUPS_H_
#define TAVRY_RECONCILE_COORDINATOR_CATCHUP_CATCHUPS_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "reconcile/coordinator/atomic_hook.h"
#include "reconcile/coordinator/catchup/catchup_records.h"
#include "reconcile/coordinator/catchup/catchup_source.h"
#include "reconcile/coordinator/catchup/first_in_cache.h"
#include "reconcile/coordinator/vault_part.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {

class Coordinator;
class FoldState;

inline constexpr size_t kCatchupNotes = 64;
inline constexpr size_t kCatchupFolders = 16;
inline constexpr size_t kFolderCatchupNotes = 40;
inline constexpr int kCatchupDiffedRuns = 50;
inline constexpr std::chrono::seconds kCatchupDiffTime{2};

class Catchups final : public VaultPart {
 public:
  using Clock = std::function<int64_t()>;  // Unix milliseconds
  using SkipPath = std::function<bool(const std::string& rel)>;

  // The vault's own: the opening attaches it.
  static Catchups& Of(const Coordinator& vault);

  // `views` outlives the part.
  Catchups(std::unique_ptr<CatchupSource> source, FoldState& views);

  // The note's changes since its seen mark, oldest first; a result with only `rel` for a path
  // with no note or no history. The first catch-up of a note marks its latest version seen and
  // is `unseen`. The history's and the texts' read errors.
  base::Result<NoteCatchup> Catchup(const std::string& rel);
  // Marks the note's latest version seen; nothing for an unknown path, an empty history or a
  // note seen to its frontier. The history's read error.
  base::Result<void> MarkSeen(const std::string& rel);

  // Who changed which notes under the folder (subfolders included) since the person last looked
  // at it, the newest 40 changed notes examined; `skip` (may be empty) leaves paths out. Only
  // `rel` for "" and for a path with no registered folder. Never fails.
  reconcile::FolderCatchup FolderCatchup(const std::string& rel, const SkipPath& skip = {});
  // Marks the folder seen now; nothing for a path with no registered folder.
  base::Result<void> MarkFolderSeen(const std::string& rel);

  // The person typed into the note in a window here, which then showed `version` (heads as the
  // editor names them): they looked at it up to there, and the next catch-up marks it so. Kept
  // for the 64 notes typed into last; a version not in the note's history moves nothing.
  void Typed(const vsync::NoteID& note, std::string_view version);

  // Who the authors are; until it is set every author is nameless and none is this person.
  void SetAuthorIndex(std::function<CatchupAuthors()> authors) { authors_.Set(std::move(authors)); }
  CatchupAuthors Authors() const;

  // The catch-up clock: the system clock until replaced.
  int64_t Now() const;
  void SetClockForTesting(Clock now) { clock_.Set(std::move(now)); }

 private:
  struct CachedNote {
    uint64_t rev = 0;
    std::string seen, day;
    NoteCatchup out;
  };
  struct CachedFolder {
    std::string key;
    reconcile::FolderCatchup out;
  };
  // A view-state write that failed is logged: the catch-up answers all the same.
  static void Logged(const base::Result<void>& written, std::string_view what);
  std::string Today() const;
  bool NothingSince(const std::string& seen, const std::string& frontier,
                    const vsync::NoteID& note) const;
  // Moves `seen_index`, and the seen mark, to the newest version the person typed at.
  void MovePastTyped(const vsync::NoteID& note, const std::vector<vsync::Version>& versions,
                     const std::string& frontier, size_t& seen_index, NoteCatchup& out);
  // Lists the runs after `seen_index` that added or removed a line, or were cut short.
  base::Result<void> ListChanges(const vsync::NoteID& note,
                                 const std::vector<vsync::Version>& versions, size_t seen_index,
                                 NoteCatchup& out);
  void MarkUnseen(const vsync::NoteID& note, const vsync::Version& latest,
                  const std::string& frontier, NoteCatchup& out);
  void MarkFolderShown(const std::string& folder, const std::string& day,
                       const reconcile::FolderCatchup& out);

  std::unique_ptr<CatchupSource> source_;
  FoldState& views_;
  AtomicHook<int64_t()> clock_;
  AtomicHook<CatchupAuthors()> authors_;
  FirstInCache<vsync::NoteID, CachedNote> notes_{kCatchupNotes};
  FirstInCache<std::string, CachedFolder> folders_{kCatchupFolders};
  FirstInCache<vsync::NoteID, vsync::Heads> typed_{kCatchupNotes};
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_CATCHUP_CATCHUPS_H_
