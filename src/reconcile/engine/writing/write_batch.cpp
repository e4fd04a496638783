// Note files written for many notes at once (the notes whose links a move or rename rewrote):
// each document is changed and committed under the engine lock, but the durable file writes, a
// sync of each file, run in parallel outside it, and each folder they swapped files in is synced
// once after the last of them. Until its file is in
// place a path is in flight: every read or write of it under the engine lock waits, so no absorb
// takes the old file for an edit undoing the new text. A save another program makes meanwhile is
// found in the file the swap displaced, put back and merged before the path is let go.
#include <algorithm>
#include <set>
#include <thread>

#include "atomicfile/atomicfile.h"
#include "base/beneath_fs.h"
#include "base/error_list.h"
#include "base/fs.h"
#include "base/log.h"
#include "base/path.h"
#include "base/sha256.h"
#include "notedoc/board.h"
#include "notedoc/props.h"
#include "reconcile/engine/engine.h"
#include "reconcile/engine/engine_internal.h"

namespace tavry::reconcile {
namespace {

// Writers of one batch; each spends most of its time waiting on the disk.
constexpr size_t kBatchWriters = 8;
// Notes whose files one batch of MaterializeMany holds in memory at once.
constexpr size_t kMaterializeBatch = 256;

}  // namespace

void FileWrites::WaitUntilWrittenLocked(const std::string& rel) {
  {
    base::MutexLock flight(st_.flight_mu);
    if (!st_.in_flight.contains(rel)) return;
  }
  // Only this thread writes its own stamp batch out: waiting for it would never end.
  if (stamps_ != nullptr && stamps_by_ == std::this_thread::get_id()) {
    if (auto own = stamps_->find(rel); own != stamps_->end()) {
      const PendingWrite write = std::move(own->second);
      stamps_->erase(own);
      base::ErrorList failures;
      ResolveWrittenLocked(rel, write, WriteOne(rel, write), failures);
      if (auto failed = failures.Joined(); !failed.ok()) {
        base::Logf("[notes] stamping {} with its id: {}", rel, failed.error().Text());
      }
      return;
    }
  }
  // The batch resolves a raced save under the engine lock, so it is let go while waiting.
  mu().Unlock();
  {
    base::MutexLock flight(st_.flight_mu);
    st_.flight_cv.Wait(flight, [&]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(st_.flight_mu) {
      return !st_.in_flight.contains(rel);
    });
  }
  mu().Lock();
}

void FileWrites::EndFlight(const std::string& rel) {
  {
    base::MutexLock flight(st_.flight_mu);
    st_.in_flight.erase(rel);
  }
  st_.flight_cv.NotifyAll();
}

base::Result<void> FileWrites::PrepareWriteLocked(const std::string& rel, const vsync::NoteID& note,
                                                  WriteBatch& batch) {
  if (!st_.plain_files) return MaterializeDocLocked(rel, note);
  auto pending = batch.find(rel);
  // A path already in the batch was checked when it joined; its file is still the one it was.
  if (pending == batch.end()) {
    TAVRY_ASSIGN_OR_RETURN(DiskAhead ahead, AbsorbDiskAheadLocked(rel, note));
    if (ahead.put_off) return base::Ok();
  }
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc * doc, engine_.LoadLocked(note));
  TAVRY_ASSIGN_OR_RETURN(std::string text, notedoc::FileText(*doc));
  engine_.ProjectLocked(*doc, note);
  if (auto why = engine_.absorbing().QuarantineReason(rel); !why.empty()) {
    return NotNoteTextError(rel, why);
  }
  std::string file =
      engine_.BodyForFile(rel, notedoc::FileHead(*doc), text, note, engine_.LayoutFor(rel, *doc));
  if (pending != batch.end()) {
    pending->second.text = std::move(file);
    pending->second.heads = DocHeads(*doc);
    return base::Ok();
  }
  TAVRY_RETURN_IF_ERROR(base::MakeDirsBeneath(st_.deps.root, base::DirPath(rel), 0755));
  PendingWrite write;
  write.note = note;
  write.text = std::move(file);
  write.heads = DocHeads(*doc);
  write.existed = base::LstatBeneath(st_.deps.root, rel).ok();
  if (auto [entry, has] = st_.deps.expect->Get(rel); has) write.before = entry;
  if (auto it = st_.last_seen.find(rel); it != st_.last_seen.end()) write.seen = it->second;
  {
    base::MutexLock flight(st_.flight_mu);
    st_.in_flight.insert(rel);
  }
  batch.emplace(rel, std::move(write));
  return base::Ok();
}

FileWrites::BatchOutcome FileWrites::WriteOne(const std::string& rel, const PendingWrite& write) {
  const std::string& root = st_.deps.root;
  BatchOutcome out;
  if (engine_.before_swap_for_testing) engine_.before_swap_for_testing(rel);
  // A file removed since it joined the batch stays removed: its removal is the user's, and the
  // removal's own event takes the note to the trash with the new links in its document.
  if (write.existed && !base::LstatBeneath(root, rel).ok()) {
    EndFlight(rel);
    return out;
  }
  auto swapped =
      atomicfile::ExchangeFileBeneath(root, rel, write.text, 0644, atomicfile::FolderSync::kLater);
  if (!swapped.ok()) {
    out.error = swapped.error();
    EndFlight(rel);
    return out;
  }
  // Recorded once the file is in place: a crash before it leaves the record of the file still
  // there, never a record of a text the disk does not hold.
  const auto st = base::LstatBeneath(root, rel);
  st_.deps.expect->RecordAt(rel, write.text, st.ok() ? Engine::MtimeOf(*st) : NowNanos(),
                            write.heads);
  if (!swapped->displaced.empty()) {
    std::optional<vsync::Hash32> hash;
    if (auto dst = base::LstatBeneath(root, swapped->displaced);
        dst.ok() && dst->st_size <= kMaxNoteFileBytes) {
      if (auto bytes = base::ReadFileBeneath(root, swapped->displaced); bytes.ok()) {
        hash = base::Sha256Of(base::Bytes(*bytes));
      }
    }
    const bool expected = hash && ((write.before && *hash == write.before->hash) ||
                                   (write.seen && *hash == *write.seen));
    if (!expected) {
      out.raced = *std::move(swapped);  // stays in flight until it is put back
      return out;
    }
    atomicfile::Discard(*swapped, atomicfile::FolderSync::kLater);
  }
  EndFlight(rel);
  return out;
}

void FileWrites::ResolveWrittenLocked(const std::string& rel, const PendingWrite& write,
                                      const BatchOutcome& outcome, base::ErrorList& failures) {
  if (!outcome.error.ok()) {
    if (base::IsLinkRefusal(outcome.error.error())) engine_.absorbing().RefuseLinkLocked(rel);
    failures.Add(rel, outcome.error.error());
    return;
  }
  if (!outcome.raced) {
    st_.last_seen[rel] = base::Sha256Of(base::Bytes(write.text));
    if (!write.on_clean.empty()) base::Logf("{}", write.on_clean);
    return;
  }
  // Another program saved the file after it joined the batch: its save goes back and is taken in
  // against the write it was made from, then the merged note is written.
  auto restored = atomicfile::Restore(rel, *outcome.raced);
  if (write.before) {
    st_.deps.expect->Rehead(rel, write.before->heads);
  } else {
    st_.deps.expect->Forget(rel);
  }
  st_.last_seen.erase(rel);
  EndFlight(rel);
  if (!restored.ok()) {
    failures.Add(rel, restored.error());
    return;
  }
  // The restored file is absorbed on its event, against the heads of the write it was made from.
  if (write.keep_edits) return;
  if (auto merged = MaterializeDocLocked(rel, write.note); !merged.ok()) {
    failures.Add(rel, merged.error());
  }
}

base::Result<void> FileWrites::WriteBatchOut(const WriteBatch& batch) {
  if (batch.empty()) return base::Ok();
  std::vector<const WriteBatch::value_type*> items;
  items.reserve(batch.size());
  for (const auto& item : batch) items.push_back(&item);
  std::vector<BatchOutcome> outcomes(items.size());
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i; (i = next.fetch_add(1)) < items.size();) {
      outcomes[i] = WriteOne(items[i]->first, items[i]->second);
    }
  };
  {
    std::vector<std::jthread> writers;
    for (size_t n = 1; n < std::min(kBatchWriters, items.size()); ++n) writers.emplace_back(work);
    work();
  }
  base::ErrorList failures;
  // Each file was synced before its swap; one sync of each folder makes all its swaps durable.
  std::set<std::string> folders;
  for (const auto* item : items) folders.insert(base::DirPath(item->first));
  for (const std::string& dir : folders) {
    if (auto synced = atomicfile::SyncFolderBeneath(st_.deps.root, dir); !synced.ok()) {
      failures.Add(dir, synced.error());
    }
  }
  base::MutexLock guard(mu());
  for (size_t i = 0; i < items.size(); ++i) {
    ResolveWrittenLocked(items[i]->first, items[i]->second, outcomes[i], failures);
  }
  if (engine_.on_expected) engine_.on_expected();
  return failures.Joined();
}

void FileWrites::BatchStampsLocked(WriteBatch* batch) {
  stamps_ = batch;
  stamps_by_ = std::this_thread::get_id();
}

base::Result<void> FileWrites::StampLocked(const std::string& rel, std::string text,
                                           const vsync::Heads& heads, std::string on_clean) {
  if (stamps_ != nullptr && stamps_by_ == std::this_thread::get_id()) {
    JoinStampBatchLocked(rel, std::move(text), heads, std::move(on_clean));
    return base::Ok();
  }
  TAVRY_ASSIGN_OR_RETURN(Swapped swapped, SwapInLocked(rel, text, heads, true));
  if (swapped.swap == Swap::kClean && !on_clean.empty()) base::Logf("{}", on_clean);
  return base::Ok();
}

void FileWrites::JoinStampBatchLocked(const std::string& rel, std::string text,
                                      const vsync::Heads& heads, std::string on_clean) {
  WaitUntilWrittenLocked(rel);
  PendingWrite write;
  write.text = std::move(text);
  write.heads = heads;
  write.existed = true;
  write.keep_edits = true;
  write.on_clean = std::move(on_clean);
  if (auto [entry, has] = st_.deps.expect->Get(rel); has) write.before = entry;
  if (auto it = st_.last_seen.find(rel); it != st_.last_seen.end()) write.seen = it->second;
  {
    base::MutexLock flight(st_.flight_mu);
    st_.in_flight.insert(rel);
  }
  (*stamps_)[rel] = std::move(write);
}

}  // namespace tavry::reconcile

namespace tavry::reconcile {

base::Result<void> FileWrites::MaterializeMany(const std::vector<vsync::NoteID>& notes) {
  base::ErrorList failures;
  for (size_t from = 0; from < notes.size(); from += kMaterializeBatch) {
    WriteBatch batch;
    for (size_t i = from; i < std::min(notes.size(), from + kMaterializeBatch); ++i) {
      base::MutexLock guard(mu());
      const auto rel = st_.deps.index->PathForID(notes[i]);
      if (!rel) continue;
      // An open note's editors follow its write, which only the single write tells them of.
      auto prepared = engine_.live().LiveOfLocked(notes[i])
                          ? MaterializeDocLocked(*rel, notes[i])
                          : PrepareWriteLocked(*rel, notes[i], batch);
      if (!prepared.ok()) failures.Add(*rel, prepared.error());
    }
    failures.Add(WriteBatchOut(batch));
  }
  return failures.Joined();
}

}  // namespace tavry::reconcile
