/*
 * Writes a document's changes to the store as sealed chunks, one per change, skipping those
 * already held or let go. Commit keeps a mark per note of what the last successful run covered, so
 * the next run offers only newer changes; when the mark cannot be relied on, it offers all of
 * them. Both Commit and CommitSince end in CommitChanges, which records what is unsent and raises
 * the note's revision once per chunk written. The cache of reserved notes relies on that count to
 * tell whether it missed a write.
 */
#include "base/mutex.h"
#include "vsync/chunks/chunk_inspect.h"
#include "vsync/docstore/docstore.h"

namespace tavry::vsync {

base::Result<std::vector<ChunkKey>> DocStore::Commit(crdt::Doc& doc, const NoteID& note) {
  std::optional<std::set<Hash32>> let_go = let_go_.LetGone(note);
  // The mark is read before anything is written, so a hold or graph serial that moves during the
  // commit differs at the next one and forces a full pass.
  CommitMark mark{ToHashes(doc.Heads()), 0, graph_.Serial(note), let_go ? let_go->size() : 0};
  auto hold = blobs_.HoldMark(note);
  std::optional<FreshChanges> fresh;
  if (hold.ok()) {
    mark.hold = *hold;
    fresh = ChangesAfterMark(doc, mark, note);
  }
  // Without a mark to go by, every change is offered and the store is asked about each.
  auto written = fresh ? CommitChanges(fresh->changes, let_go, note, false)
                       : CommitChanges(doc.Changes(), let_go, note, false);
  graph_.RecordMeta(note, fresh ? fresh->metas : doc.ChangeMetadata());
  if (written.ok()) {
    // The mark moves only on success. After a failure the old one stays, and the next commit
    // offers the unwritten changes again.
    if (hold.ok()) {
      base::MutexLock lock(mu_);
      commit_marks_[note] = std::move(mark);
    }
    RefreshReservedCache(doc, *written, note);
  }
  return written;
}

// Returns nullopt when the mark cannot be trusted to cover the store, which sends the caller to a
// full pass. A result with no changes means instead that nothing is new.
std::optional<DocStore::FreshChanges> DocStore::ChangesAfterMark(const crdt::Doc& doc,
                                                                 const CommitMark& now,
                                                                 const NoteID& note) {
  std::vector<crdt::ChangeHash> since;
  {
    base::MutexLock lock(mu_);
    auto it = commit_marks_.find(note);
    if (it == commit_marks_.end()) return std::nullopt;
    const CommitMark& last = it->second;
    // A let-go set that shrank may contain changes skipped last time that now have to be written,
    // so the mark no longer counts.
    if (last.hold != now.hold || last.graph != now.graph || now.let_go < last.let_go) {
      return std::nullopt;
    }
    for (const Hash32& h : last.heads) since.push_back(ToChangeHash(h));
  }
  for (const crdt::ChangeHash& h : since) {
    // A document lacking one of the marked heads is not a continuation of the one last committed,
    // so the difference would not be meaningful.
    if (!doc.HasChangeHash(h)) return std::nullopt;
  }
  FreshChanges out;
  out.changes = doc.ChangesSince(since);
  // A change held as a record without bytes cannot be parsed for the graph here.
  if (out.changes.size() != doc.ChangeHashesSince(since).size()) return std::nullopt;
  for (const crdt::Bytes& change : out.changes) {
    auto meta = crdt::ParseChangeHeader(change);
    if (!meta.ok()) return std::nullopt;
    out.metas.push_back(*std::move(meta));
  }
  return out;
}

// Leaves the commit mark alone, since the caller's heads say nothing about whether older changes
// are stored. Without heads it is a plain Commit.
base::Result<std::vector<ChunkKey>> DocStore::CommitSince(crdt::Doc& doc, const Heads& heads,
                                                          const NoteID& note) {
  if (heads.empty()) return Commit(doc, note);
  std::vector<crdt::ChangeHash> since;
  for (const Hash32& h : heads) since.push_back(ToChangeHash(h));
  return CommitChanges(doc.ChangesSince(since), let_go_.LetGone(note), note, true);
}

// Stops at the first error but keeps what was stored. If the third of five changes fails, the
// first two are still recorded as unsent before the error is returned, and a retry skips them
// through Has.
base::Result<std::vector<ChunkKey>> DocStore::CommitChanges(
    const std::vector<crdt::Bytes>& changes, const std::optional<std::set<Hash32>>& let_go,
    const NoteID& note, bool record_each) {
  base::ReaderLock keys_lock(keys_mu_);
  ChangeSealing s = Sealing();
  std::vector<ChunkKey> written;
  base::Result<void> failed;
  for (const crdt::Bytes& change : changes) {
    ChunkKey key{note, ChangeKeyHash(change)};
    if (let_go && let_go->count(key.hash)) continue;
    auto has = blobs_.Has(key);
    if (!has.ok()) {
      failed = has.error();
      break;
    }
    if (*has) continue;
    auto sealed = SealChange(s, change, key);
    if (!sealed.ok()) {
      failed = sealed.error();
      break;
    }
    if (auto put = blobs_.Put(key, *sealed); !put.ok()) {
      failed = put.error();
      break;
    }
    // CommitSince has no later RecordMeta call, so its changes enter the graph here one by one.
    if (record_each) {
      if (auto meta = crdt::ParseChangeHeader(change); meta.ok()) {
        graph_.Record(key, ToHashes(meta->deps));
      }
    } else {
      NoteHeavyCommit(sealed->size(), key);
    }
    Touched(note);
    written.push_back(key);
  }
  unsent_.RecordUnsent(written);
  if (!written.empty()) {
    base::MutexLock lock(mu_);
    committed_at_[note] = now_();
  }
  if (!failed.ok()) return failed.error();
  return written;
}

void DocStore::RefreshReservedCache(crdt::Doc& doc, const std::vector<ChunkKey>& written,
                                    const NoteID& note) {
  if (!IsReserved(note) || written.empty()) return;
  uint64_t rev = Revision(note);
  base::MutexLock lock(reserved_mu_);
  auto it = reserved_.find(note);
  if (it == reserved_.end()) return;
  CachedReserved& entry = it->second;
  // With the entry at revision 7 and two chunks written, only revision 9 fits. A 10 means another
  // write came between, and the entry is dropped rather than patched.
  bool current = rev == entry.rev + written.size() &&
                 std::all_of(entry.doc->Heads().begin(), entry.doc->Heads().end(),
                             [&](const crdt::ChangeHash& h) { return doc.HasChangeHash(h); });
  if (!current) {
    reserved_.erase(it);
    return;
  }
  std::set<Hash32> fresh;
  for (const ChunkKey& k : written) fresh.insert(k.hash);
  entry.rev = rev;
  // The cache gets its own fork under a new actor id, so later edits to the caller's document do
  // not reach it.
  entry.doc = std::make_shared<crdt::Doc>(doc.ForkWithActorId(crdt::NewActorId()));
  for (crdt::ChangeMeta& m : doc.ChangeMetadata()) {
    if (fresh.count(ToHash32(m.hash))) entry.meta.push_back(std::move(m));
  }
}

// Must run once per stored or deleted chunk, because RefreshReservedCache compares revisions by
// count. It takes mu_ itself.
void DocStore::Touched(const NoteID& note) {
  {
    base::MutexLock lock(mu_);
    ++revs_[note];
  }
  ++core_.quar_gen;
  if (note == kHomeManifestID || IsScopeManifest(note)) ++core_.membership_gen;
}

uint64_t DocStore::Revision(const NoteID& note) const {
  base::MutexLock lock(mu_);
  auto it = revs_.find(note);
  return it == revs_.end() ? 0 : it->second;
}

}  // namespace tavry::vsync
