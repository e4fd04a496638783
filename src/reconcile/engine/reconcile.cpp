// The reconcile pass: the whole vault folder brought in step with the index once per opening.
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "base/beneath_fs.h"
#include "base/error_list.h"
#include "base/fs.h"
#include "base/os_error.h"
#include "notefile/notefile.h"
#include "reconcile/engine/engine.h"
#include "reconcile/plain_files_choice.h"

namespace tavry::reconcile {
namespace {

// Stamps the walk writes out at once, in parallel: a new note's stamp is a durable file swap,
// and one after another under the engine lock they would take most of a first opening.
constexpr size_t kStampBatch = 256;

}  // namespace

std::optional<vsync::Hash32> Engine::SeenHashLocked(const std::string& rel) const {
  if (auto it = st_.last_seen.find(rel); it != st_.last_seen.end()) return it->second;
  if (auto [entry, has] = st_.deps.expect->Get(rel); has) return entry.hash;
  return std::nullopt;
}

base::Result<void> Engine::StageMissingRemovals() {
  if (!st_.plain_files) return base::Ok();
  base::MutexLock guard(mu());
  base::ErrorList errors;
  for (const vsync::NoteID& note : st_.deps.index->IDs()) {
    auto rel = st_.deps.index->PathForID(note);
    if (!rel) continue;
    auto st = base::LstatBeneath(st_.deps.root, *rel);
    if (st.ok()) continue;
    if (!Is(st.error(), base::ErrNotExist)) {
      errors.Add(*rel, st.error());
    } else if (SeenHashLocked(*rel) || st_.files_once_here.contains(note)) {
      removals().StageRemovalLocked(*rel, std::nullopt);
    } else {
      st_.unwritten.push_back(EngineState::Unwritten{note, *rel});
    }
  }
  return errors.Joined();
}

base::Result<void> Engine::MaterializeUnwritten() {
  base::MutexLock guard(mu());
  std::vector<EngineState::Unwritten> unwritten = std::exchange(st_.unwritten, {});
  base::ErrorList errors;
  for (const EngineState::Unwritten& u : unwritten) {
    if (st_.deps.index->PathForID(u.id) != u.rel) continue;
    if (base::LstatBeneath(st_.deps.root, u.rel).ok()) continue;
    if (auto written = writing_.MaterializeDocLocked(u.rel, u.id); !written.ok()) {
      errors.Add(u.rel, written.error());
      continue;
    }
    if (st_.deps.on_change) st_.deps.on_change(u.id, u.rel);
    if (on_remote) on_remote(u.id, u.rel);
  }
  return errors.Joined();
}

size_t Engine::DiscardPendingRemovals() {
  base::MutexLock guard(mu());
  return std::exchange(st_.pending_removal, {}).size();
}

namespace {

// How often the walk tells how far it got, in note files.
constexpr int64_t kReadingStep = 250;

// The note files the walk below would take in; names only, nothing is read.
int64_t CountNoteFiles(const std::string& root) {
  int64_t count = 0;
  (void)base::WalkTree(
      root,
      [&](const std::string& rel, const struct stat& st) {
        if (S_ISDIR(st.st_mode)) return !SkipVaultDir(rel);
        if (S_ISREG(st.st_mode) && notefile::IsNote(rel)) count++;
        return false;
      },
      base::WalkErrors::kSkip);
  return count;
}

}  // namespace

Engine::Reconciled Engine::ReconcileCtx(const base::Context& ctx, const ReadingProgress& reading) {
  const int64_t total = reading ? CountNoteFiles(st_.deps.root) : 0;
  if (reading) reading(0, total);
  const uint64_t commits_before = st_.commits;
  {
    base::MutexLock guard(mu());
    st_.held_removals.clear();  // judged afresh below
    st_.unwritten.clear();
  }
  base::ErrorList errors;
  errors.Add(StageMissingRemovals());
  int notes = 0;
  bool stopped = false;
  FileWrites::WriteBatch stamps;
  {
    base::MutexLock guard(mu());
    writing_.BatchStampsLocked(&stamps);
  }
  auto write_stamps = [&] {
    FileWrites::WriteBatch full;
    {
      base::MutexLock guard(mu());
      full = std::exchange(stamps, {});
    }
    errors.Add(writing_.WriteBatchOut(full));
  };
  auto walked = base::WalkTree(
      st_.deps.root,
      [&](const std::string& rel, const struct stat& st) {
        if (stopped || ctx.Done()) {
          stopped = true;
          return false;
        }
        if (S_ISDIR(st.st_mode)) return !SkipVaultDir(rel);
        if (!S_ISREG(st.st_mode) || !notefile::IsNote(rel)) return false;
        ++notes;
        if (auto absorbed = absorbing_.AbsorbPath(rel); !absorbed.ok())
          errors.Add(rel, absorbed.error());
        // A file that came since the count is counted in.
        if (reading && notes % kReadingStep == 0) reading(notes, std::max<int64_t>(notes, total));
        if (stamps.size() >= kStampBatch) write_stamps();
        return false;
      },
      base::WalkErrors::kSkip);
  {
    base::MutexLock guard(mu());
    writing_.BatchStampsLocked(nullptr);
  }
  write_stamps();
  if (reading) reading(notes, notes);
  errors.Add(walked);
  if (!ctx.Done()) errors.Add(MaterializeUnwritten());
  if (notes > 0) {
    errors.Add(removals().CommitRemovals());
  } else if (size_t dropped = DiscardPendingRemovals(); dropped > 0) {
    errors.Add(base::Error::WrapText(
        fmt::format("{}: {} note(s) were staged for removal and nothing was trashed",
                    ErrNoNoteFiles.Text(), dropped),
        ErrNoNoteFiles));
  }
  return Reconciled{st_.commits != commits_before, errors.Joined()};
}

}  // namespace tavry::reconcile
