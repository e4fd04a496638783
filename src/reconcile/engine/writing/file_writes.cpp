// Writing documents out to their note files, with the disk check that takes in an outside edit
// first, and the engine's record of its own writes.
#include <sys/stat.h>

#include "atomicfile/atomicfile.h"
#include "base/beneath_fs.h"
#include "base/fs.h"
#include "base/log.h"
#include "base/sha256.h"
#include "notedoc/board.h"
#include "notedoc/props.h"
#include "reconcile/engine/engine.h"
#include "reconcile/engine/engine_internal.h"
#include "reconcile/engine/note_head.h"

namespace tavry::reconcile {
namespace {

// How often a write takes in a save that raced it before it gives the file back to the next
// event: each round absorbs one outside edit, so only a program saving without pause gets here.
constexpr int kSwapRounds = 3;

}  // namespace

int64_t NowNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

base::Error NotNoteTextError(const std::string& rel, std::string_view why) {
  return base::Error::WrapText(fmt::format("{}: {}: {}", rel, ErrNotNoteText.Text(), why),
                               ErrNotNoteText);
}

void FileWrites::RecordWrittenLocked(const std::string& rel, std::string_view bytes, int64_t mtime,
                                     vsync::Heads heads) {
  RecordHashedLocked(rel, base::Sha256Of(base::Bytes(bytes)), bytes.size(), mtime,
                     std::move(heads));
}

void FileWrites::RecordHashedLocked(const std::string& rel, const vsync::Hash32& hash, size_t size,
                                    int64_t mtime, vsync::Heads heads) {
  st_.deps.expect->Put(rel, FileState{hash, static_cast<int64_t>(size), mtime, std::move(heads)});
  st_.last_seen[rel] = hash;
  if (engine_.on_expected) engine_.on_expected();
}

void FileWrites::ForgetPathLocked(const std::string& rel) {
  st_.deps.expect->Forget(rel);
  st_.last_seen.erase(rel);
  if (engine_.on_expected) engine_.on_expected();
}

base::Result<FileWrites::Swapped> FileWrites::SwapInLocked(const std::string& rel,
                                                           std::string_view text,
                                                           const vsync::Heads& heads,
                                                           bool keep_edits) {
  WaitUntilWrittenLocked(rel);
  const std::string& root = st_.deps.root;
  // The bytes that may stand there: this device's last write, or the bytes last seen and taken
  // in. Anything else was saved by another program after the caller's last look.
  const auto [before, had_before] = st_.deps.expect->Get(rel);
  std::optional<vsync::Hash32> seen;
  if (auto it = st_.last_seen.find(rel); it != st_.last_seen.end()) seen = it->second;
  if (engine_.before_swap_for_testing) engine_.before_swap_for_testing(rel);
  // Recorded before the rename, so that the write's own event is not taken in; the record can be
  // saved before the rename lands, so until then its heads stay those the file still stands on: a
  // kill in between then leaves an older file against older heads, which the opening writes over.
  // Hashed once for both records: over a long note the hash costs more than the write.
  const vsync::Hash32 hash = base::Sha256Of(base::Bytes(text));
  RecordHashedLocked(rel, hash, text.size(), NowNanos(), had_before ? before.heads : heads);
  auto exchanged = atomicfile::ExchangeFileBeneath(root, rel, text, 0644);
  if (!exchanged.ok()) {
    if (base::IsLinkRefusal(exchanged.error())) engine_.absorbing().RefuseLinkLocked(rel);
    return exchanged.error();
  }
  atomicfile::Exchanged ex = *std::move(exchanged);
  if (auto st = base::LstatBeneath(root, rel); st.ok())
    RecordHashedLocked(rel, hash, text.size(), Engine::MtimeOf(*st), heads);
  if (ex.displaced.empty()) return Swapped{};

  // A link swapped in after the check is never read through: it goes back as an unreadable file.
  std::optional<std::string> displaced;
  if (auto st = base::LstatBeneath(root, ex.displaced);
      st.ok() && st->st_size <= kMaxNoteFileBytes) {
    if (auto bytes = base::ReadFileBeneath(root, ex.displaced); bytes.ok())
      displaced = *std::move(bytes);
  }
  if (displaced) {
    const vsync::Hash32 hash = base::Sha256Of(base::Bytes(*displaced));
    if ((had_before && hash == before.hash) || (seen && hash == *seen)) {
      atomicfile::Discard(ex);
      return Swapped{};
    }
  }
  if (keep_edits || !displaced || !NotNoteTextReason(*displaced).empty()) {
    TAVRY_RETURN_IF_ERROR(atomicfile::Restore(rel, ex));
    // The restored file is absorbed on its event, against the heads of the write it was made
    // from, so nothing the document gained since is undone.
    if (had_before) {
      st_.deps.expect->Rehead(rel, before.heads);
    } else {
      st_.deps.expect->Forget(rel);
    }
    st_.last_seen.erase(rel);
    return Swapped{Swap::kRestored, {}};
  }
  atomicfile::Discard(ex);
  st_.last_seen[rel] = base::Sha256Of(base::Bytes(*displaced));
  return Swapped{Swap::kEdit, *std::move(displaced)};
}

base::Result<FileWrites::DiskAhead> FileWrites::AbsorbDiskAheadLocked(const std::string& rel,
                                                                      const vsync::NoteID& note) {
  if (!st_.plain_files) return DiskAhead{};
  auto file = engine_.absorbing().ReadNoteFileLocked(rel, note);
  if (!file.ok()) {
    if (Is(file.error(), ErrNotNoteText)) return file.error();
    return DiskAhead{};
  }
  if (!file->has_value()) return DiskAhead{};
  const std::string& bytes = (*file)->bytes;
  auto [entry, has] = st_.deps.expect->Get(rel);
  if (has && entry.hash == base::Sha256Of(base::Bytes(bytes))) return DiskAhead{};
  if (engine_.absorbing().WriteWasCutShortLocked(rel, bytes, note)) return DiskAhead{};
  // A file left at a version stored since its recorded write (a crash before the record of the
  // newer write was saved) is no edit: taken in at the recorded heads it would add that version's
  // changes a second time.
  if (has && !entry.heads.empty() &&
      engine_.absorbing().FileIsAVersionSince(rel, bytes, entry.heads, note)) {
    return DiskAhead{};
  }
  if (has && !entry.heads.empty()) {
    auto branch = st_.deps.docs->versions().LoadAtHeads(entry.heads, note);
    if (branch.ok()) {
      const std::vector<crdt::ChangeHash> before = branch->Heads();
      TAVRY_ASSIGN_OR_RETURN(bool changed, engine_.absorbing().AbsorbFileInto(*branch, rel, bytes));
      if (!changed) return DiskAhead{};
      auto committed = st_.deps.docs->CommitSince(*branch, vsync::ToHashes(before), note);
      if (!committed.ok()) return committed.error();
      engine_.absorbing().ClearDirtyLocked(note);
      st_.last_seen[rel] = base::Sha256Of(base::Bytes(bytes));
      auto merged = st_.deps.docs->Load(note);
      if (merged.ok()) engine_.ContentIsNowLocked(rel, *merged, note);
      engine_.NotifyChange(rel, note);
      return DiskAhead{false, true};
    }
  }
  engine_.absorbing().MarkDirtyLocked(note);
  return DiskAhead{true, false};
}

base::Result<void> FileWrites::Materialize(const vsync::NoteID& note) {
  base::MutexLock guard(mu());
  auto rel = st_.deps.index->PathForID(note);
  if (!rel) return base::Ok();
  return MaterializeDocLocked(*rel, note);
}

base::Result<void> FileWrites::MaterializeDocLocked(const std::string& rel,
                                                    const vsync::NoteID& note,
                                                    const std::optional<std::string>& like) {
  TAVRY_ASSIGN_OR_RETURN(DiskAhead ahead, AbsorbDiskAheadLocked(rel, note));
  if (ahead.put_off) return base::Ok();
  return WriteDocToFileLocked(rel, note, like);
}

base::Result<void> FileWrites::WriteDocToFileLocked(const std::string& rel,
                                                    const vsync::NoteID& note,
                                                    const std::optional<std::string>& like) {
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc * doc, engine_.LoadLocked(note));
  auto written = WriteDocLocked(rel, *doc, note, like);
  if (!written.ok()) engine_.EvictLocked(note);
  return written;
}

base::Result<void> FileWrites::WriteDocLocked(const std::string& rel, crdt::Doc& doc,
                                              const vsync::NoteID& note,
                                              const std::optional<std::string>& like) {
  for (int round = 0; round < kSwapRounds; ++round) {
    TAVRY_ASSIGN_OR_RETURN(std::string text, notedoc::FileText(doc));
    engine_.ProjectLocked(doc, note);
    if (!st_.plain_files) {
      engine_.live().LiveFollowsDocLocked(doc, note, true);
      return base::Ok();
    }
    if (auto why = engine_.absorbing().QuarantineReason(rel); !why.empty()) {
      return NotNoteTextError(rel, why);
    }
    const std::string file = engine_.BodyForFile(rel, notedoc::FileHead(doc), text, note,
                                                 like ? *like : engine_.LayoutFor(rel, doc));
    const auto [entry, has] = st_.deps.expect->Get(rel);
    TAVRY_ASSIGN_OR_RETURN(Swapped swapped, SwapInLocked(rel, file, DocHeads(doc), false));
    // Bytes that are a version stored since the recorded write are one of this device's own
    // writes whose record a crash lost, not a save: taken in, they would repeat its changes.
    const bool own_older =
        swapped.swap == Swap::kEdit && has && !entry.heads.empty() &&
        engine_.absorbing().FileIsAVersionSince(rel, swapped.edit, entry.heads, note);
    if (swapped.swap != Swap::kEdit || own_older) {
      engine_.live().LiveFollowsDocLocked(doc, note, swapped.swap == Swap::kClean || own_older);
      return base::Ok();
    }
    // A save that raced this write: taken in against the heads of the write it was made from
    // (the merged text is then written), or against the current document.
    const vsync::Heads base_heads = has ? entry.heads : vsync::Heads{};
    auto branch = base_heads.empty() ? st_.deps.docs->Load(note)
                                     : st_.deps.docs->versions().LoadAtHeads(base_heads, note);
    if (!branch.ok()) branch = st_.deps.docs->Load(note);
    if (!branch.ok()) return branch.error();
    const std::vector<crdt::ChangeHash> before = branch->Heads();
    TAVRY_ASSIGN_OR_RETURN(bool changed,
                           engine_.absorbing().AbsorbFileInto(*branch, rel, swapped.edit));
    if (changed) {
      auto committed = st_.deps.docs->CommitSince(*branch, vsync::ToHashes(before), note);
      if (!committed.ok()) return committed.error();
    }
    if (auto live = engine_.live().LiveOfLocked(note); live && (*live)->doc.get() == &doc) {
      TAVRY_RETURN_IF_ERROR(engine_.live().CatchUpLiveLocked(**live));
    } else {
      TAVRY_ASSIGN_OR_RETURN(doc, st_.deps.docs->Load(note));
    }
    if (changed) {
      engine_.ContentIsNowLocked(rel, doc, note);
      engine_.NotifyChange(rel, note);
    }
  }
  return base::Ok();
}

}  // namespace tavry::reconcile
