// The reconcile pass: the whole vault folder brought in step with the index once per opening.
#include <fmt/format.h>
#include <sys/stat.h>

#include "base/error_list.h"
#include "base/fs.h"
#include "base/os_error.h"
#include "notefile/notefile.h"
#include "reconcile/engine/engine.h"
#include "reconcile/plain_files_choice.h"

namespace tavry::reconcile {

std::optional<vsync::Hash32> Engine::SeenHashLocked(const std::string& rel) const {
  if (auto it = last_seen_.find(rel); it != last_seen_.end()) return it->second;
  if (auto [entry, has] = deps_.expect->Get(rel); has) return entry.hash;
  return std::nullopt;
}

base::Result<void> Engine::StageMissingRemovals() {
  if (!plain_files_) return base::Ok();
  std::lock_guard guard(mu_);
  base::ErrorList errors;
  for (const vsync::NoteID& note : deps_.index->IDs()) {
    auto rel = deps_.index->PathForID(note);
    if (!rel) continue;
    auto st = base::Lstat(deps_.root + "/" + *rel);
    if (st.ok()) continue;
    if (!Is(st.error(), base::ErrNotExist)) {
      errors.Add(*rel, st.error());
    } else if (SeenHashLocked(*rel) || files_once_here_.contains(note)) {
      StageRemovalLocked(*rel, std::nullopt);
    } else {
      unwritten_.push_back(Unwritten{note, *rel});
    }
  }
  return errors.Joined();
}

base::Result<void> Engine::MaterializeUnwritten() {
  std::lock_guard guard(mu_);
  std::vector<Unwritten> unwritten = std::exchange(unwritten_, {});
  base::ErrorList errors;
  for (const Unwritten& u : unwritten) {
    if (deps_.index->PathForID(u.id) != u.rel) continue;
    if (base::Lstat(deps_.root + "/" + u.rel).ok()) continue;
    if (auto written = MaterializeDocLocked(u.rel, u.id); !written.ok()) {
      errors.Add(u.rel, written.error());
      continue;
    }
    if (deps_.on_change) deps_.on_change(u.id, u.rel);
    if (on_remote) on_remote(u.id, u.rel);
  }
  return errors.Joined();
}

size_t Engine::DiscardPendingRemovals() {
  std::lock_guard guard(mu_);
  return std::exchange(pending_removal_, {}).size();
}

Engine::Reconciled Engine::ReconcileCtx(const base::Context& ctx) {
  const uint64_t commits_before = commits_;
  {
    std::lock_guard guard(mu_);
    held_removals_.clear();  // judged afresh below
    unwritten_.clear();
  }
  base::ErrorList errors;
  errors.Add(StageMissingRemovals());
  int notes = 0;
  bool stopped = false;
  auto walked = base::WalkTree(
      deps_.root,
      [&](const std::string& rel, const struct stat& st) {
        if (stopped || ctx.Done()) {
          stopped = true;
          return false;
        }
        if (S_ISDIR(st.st_mode)) return !SkipVaultDir(rel);
        if (!S_ISREG(st.st_mode) || !notefile::IsNote(rel)) return false;
        ++notes;
        if (auto absorbed = AbsorbPath(rel); !absorbed.ok()) errors.Add(rel, absorbed.error());
        return false;
      },
      base::WalkErrors::kSkip);
  errors.Add(walked);
  if (!ctx.Done()) errors.Add(MaterializeUnwritten());
  if (notes > 0) {
    errors.Add(CommitRemovals());
  } else if (size_t dropped = DiscardPendingRemovals(); dropped > 0) {
    errors.Add(base::Error::WrapText(
        fmt::format("{}: {} note(s) were staged for removal and nothing was trashed",
                    ErrNoNoteFiles.Text(), dropped),
        ErrNoNoteFiles));
  }
  return Reconciled{commits_ != commits_before, errors.Joined()};
}

}  // namespace tavry::reconcile
