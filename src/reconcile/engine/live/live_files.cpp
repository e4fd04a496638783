// Writing live documents out: the projection and, with plain files, the note's file, always by
// an atomic swap, so that a crash mid-write never leaves a torn file for the next absorb to take
// as the user's edit.
#include <algorithm>

#include "base/beneath_fs.h"
#include "base/fs.h"
#include "base/log.h"
#include "base/os_error.h"
#include "base/path.h"
#include "notedoc/board.h"
#include "reconcile/engine/engine.h"
#include "reconcile/engine/engine_internal.h"
#include "reconcile/engine/note_head.h"

namespace tavry::reconcile {
namespace {

// How often one write takes in a save that raced it before leaving the file to its next event.
constexpr int kRacedSaves = 3;

}  // namespace

base::Result<std::string> LiveNotes::ReadIfFilesLocked(const std::string& rel) const {
  if (!st_.plain_files) {
    return base::Error::WrapText(rel + ": " + base::ErrNotExist.Text(), base::ErrNotExist);
  }
  return base::ReadFileBeneath(st_.deps.root, rel);
}

void LiveNotes::ProjectLiveLocked(const LiveEntry& live) {
  // Without its document the note was opened from its projection and has not changed since; a
  // document with changes not stored yet is projected once they are.
  if (!live.doc || !SameHeads(DocHeads(*live.doc), live.committed)) return;
  const std::string rel = st_.deps.index->PathForID(live.id).value_or("");
  if (engine_.ProjectedAsLocked(live.heads, rel, live.id)) return;
  engine_.ProjectContentLocked(rel, *live.doc, live.id, ContentOf{live.body, live.board, live.svg},
                               false);
}

void LiveNotes::ProjectFileLocked(LiveEntry& live) {
  if (!live.file_dirty) return;
  const std::optional<std::string> rel = st_.deps.index->PathForID(live.id);
  if (!rel) return;
  for (int round = 0; round < kRacedSaves; ++round) {
    if (!live.index_behind) ProjectLiveLocked(live);
    if (!st_.plain_files) {
      live.file_dirty = false;
      return;
    }
    if (!engine_.absorbing().QuarantineReason(*rel).empty()) return;
    std::string content = live.body;
    if (live.board && !live.svg.empty()) {
      content = live.svg;
    } else if (live.board) {
      if (!live.doc) return;
      auto svg = notedoc::FileText(*live.doc);
      if (!svg.ok()) return;
      content = *std::move(svg);
    }
    const std::string layout =
        live.doc ? engine_.LayoutFor(*rel, *live.doc) : engine_.FileLayoutAt(*rel);
    const std::string bytes = engine_.BodyForFile(*rel, live.head, content, live.id, layout);
    if (auto made = base::MakeDirsBeneath(st_.deps.root, base::DirPath(*rel), 0755); !made.ok()) {
      if (base::IsLinkRefusal(made.error())) engine_.absorbing().RefuseLinkLocked(*rel);
      base::Logf("[notes] writing {}: {}", *rel, made.error().Text());
      return;
    }
    const auto [before, had] = st_.deps.expect->Get(*rel);
    auto swapped = engine_.writing().SwapInLocked(*rel, bytes, live.heads, false);
    if (!swapped.ok()) {
      base::Logf("[notes] writing {}: {}", *rel, swapped.error().Text());
      return;
    }
    if (swapped->swap != FileWrites::Swap::kEdit) {
      live.file_dirty = swapped->swap != FileWrites::Swap::kClean;
      return;
    }
    auto taken =
        TakeInRacedSaveLocked(live, *rel, swapped->edit, had ? before.heads : vsync::Heads{});
    if (!taken.ok()) {
      base::Logf("[notes] taking in a save of {} made during a write: {}", *rel,
                 taken.error().Text());
      return;
    }
  }
}

base::Result<void> LiveNotes::TakeInRacedSaveLocked(LiveEntry& live, const std::string& rel,
                                                    std::string_view bytes,
                                                    const vsync::Heads& base) {
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc * doc, DocOfLocked(live));
  // The save was made on top of the file this device wrote last: absorbed there, it merges with
  // everything the document gained since.
  auto branch = base.empty() ? base::Result<crdt::Doc>(base::ErrNotExist)
                             : st_.deps.docs->versions().LoadAtHeads(base, live.id);
  bool changed = false;
  if (branch.ok()) {
    const vsync::Heads from = DocHeads(*branch);
    TAVRY_ASSIGN_OR_RETURN(changed, engine_.absorbing().AbsorbFileInto(*branch, rel, bytes));
    if (changed) {
      TAVRY_RETURN_IF_ERROR(st_.deps.docs->CommitSince(*branch, from, live.id));
      TAVRY_RETURN_IF_ERROR(doc->Merge(*branch));
    }
  } else {
    TAVRY_ASSIGN_OR_RETURN(changed, engine_.absorbing().AbsorbFileInto(*doc, rel, bytes));
  }
  if (!changed) return base::Ok();
  TAVRY_RETURN_IF_ERROR(st_.deps.docs->CommitSince(*doc, live.committed, live.id));
  TAVRY_RETURN_IF_ERROR(st_.deps.docs->Flush(live.id));
  live.committed = DocHeads(*doc);
  live.revision = st_.deps.docs->Revision(live.id);
  RefreshLiveLocked(live);
  engine_.IndexContentLocked(rel, *doc, live.id, {nullptr, true});
  engine_.NotifyChange(rel, live.id);
  return base::Ok();
}

void LiveNotes::DeferIndexLocked(LiveEntry& live) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point now = Clock::now();
  if (!live.index_behind) {
    live.index_behind = true;
    live.index_by = now + st_.delays.index_max;
  }
  if (live.index_timer != 0) engine_.timers_.Stop(live.index_timer);
  const Clock::duration delay = std::clamp<Clock::duration>(
      live.index_by - now, Clock::duration::zero(), st_.delays.index_idle);
  live.index_timer = engine_.timers_.Start(delay, [this, note = live.id] {
    base::MutexLock guard(mu());
    if (auto found = LiveOfLocked(note)) IndexBehindLocked(**found);
  });
}

void LiveNotes::IndexBehindLocked(LiveEntry& live) {
  if (!live.index_behind || !live.doc || !SameHeads(DocHeads(*live.doc), live.committed)) return;
  live.index_behind = false;
  engine_.timers_.Stop(live.index_timer);
  live.index_timer = 0;
  if (const std::optional<std::string> rel = st_.deps.index->PathForID(live.id)) {
    engine_.IndexContentLocked(*rel, *live.doc, live.id, KnownContent{&live.body, true});
  }
}

void LiveNotes::FlushProjections() {
  base::MutexLock guard(mu());
  for (auto& [note, live] : st_.live) {
    IndexBehindLocked(*live);
    ProjectFileLocked(*live);
  }
}

}  // namespace tavry::reconcile
