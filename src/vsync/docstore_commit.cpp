#include "vsync/chunk_inspect.h"
#include "vsync/docstore.h"

namespace tavry::vsync {

base::Result<std::vector<ChunkKey>> DocStore::Commit(crdt::Doc& doc, const NoteID& note) {
  auto written = commitChanges(doc.Changes(), note, false);
  graph_.recordMeta(note, doc.ChangeMetadata());
  return written;
}

base::Result<std::vector<ChunkKey>> DocStore::CommitSince(crdt::Doc& doc, const Heads& heads,
                                                          const NoteID& note) {
  if (heads.empty()) return Commit(doc, note);
  std::vector<crdt::ChangeHash> since;
  for (const Hash32& h : heads) since.push_back(ToChangeHash(h));
  return commitChanges(doc.ChangesSince(since), note, true);
}

base::Result<std::vector<ChunkKey>> DocStore::commitChanges(
    const std::vector<crdt::Bytes>& changes, const NoteID& note, bool record_each) {
  std::optional<std::set<Hash32>> let_go = letGone(note);
  std::shared_lock keys_lock(keys_mu_);
  ChangeSealing s = sealing();
  std::vector<ChunkKey> written;
  base::Result<void> failed;
  for (const crdt::Bytes& change : changes) {
    ChunkKey key{note, ChangeKeyHash(change)};
    if (let_go && let_go->count(key.Hash)) continue;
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
    if (record_each) {
      if (auto meta = crdt::ParseChangeHeader(change); meta.ok()) {
        graph_.record(key, ToHashes(meta->deps));
      }
    } else {
      noteHeavyCommit(sealed->size(), key);
    }
    touched(note);
    written.push_back(key);
  }
  {
    std::lock_guard lock(mu_);
    unsent_.insert(written.begin(), written.end());
    if (!written.empty()) committed_at_[note] = now_();
  }
  if (!failed.ok()) return failed.error();
  return written;
}

void DocStore::touched(const NoteID& note) {
  std::lock_guard lock(mu_);
  ++revs_[note];
}

uint64_t DocStore::Revision(const NoteID& note) const {
  std::lock_guard lock(mu_);
  auto it = revs_.find(note);
  return it == revs_.end() ? 0 : it->second;
}

std::set<ChunkKey> DocStore::Unsent() const {
  std::lock_guard lock(mu_);
  return unsent_;
}

}  // namespace tavry::vsync
