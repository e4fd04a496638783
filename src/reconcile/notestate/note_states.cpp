/*
 * Keeps the note records in one map behind a reader-writer lock, and reads the hexadecimal ids and
 * hashes that name them in text. Changes to a record's content raise the generation while the
 * write lock is still held; a mere change of stamp does not.
 */
#include "reconcile/notestate/note_states.h"

#include <algorithm>

#include "base/crypto.h"
#include "base/mutex.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {

std::optional<NoteRecord> NoteStates::Get(const vsync::NoteID& id) const {
  base::ReaderLock lock(mu_);
  auto it = records_.find(id);
  if (it == records_.end()) return std::nullopt;
  return it->second;
}

void NoteStates::Set(const vsync::NoteID& id, NoteRecord record) {
  base::WriterLock lock(mu_);
  records_[id] = std::move(record);
  ++gen_;
}

bool NoteStates::Restamp(const vsync::NoteID& id, const vsync::StoreStamp& old_stamp,
                         const vsync::StoreStamp& new_stamp) {
  base::WriterLock lock(mu_);
  auto it = records_.find(id);
  // The comparison and the write share one lock, so a record that Set has replaced with another
  // stamp meanwhile is not marked with a stamp meant for its predecessor.
  if (it == records_.end() || !(it->second.stamp == old_stamp)) return false;
  it->second.stamp = new_stamp;
  return true;
}

void NoteStates::Forget(const vsync::NoteID& id) {
  base::WriterLock lock(mu_);
  // The generation rises even when the id was not there to erase.
  records_.erase(id);
  ++gen_;
}

void NoteStates::Replace(RecordMap records) {
  base::WriterLock lock(mu_);
  records_ = std::move(records);
  ++gen_;
}

RecordMap NoteStates::All() const {
  base::ReaderLock lock(mu_);
  return records_;
}

void NoteStates::Visit(
    const std::function<void(const vsync::NoteID& id, const NoteRecord& record)>& visit) const {
  base::ReaderLock lock(mu_);
  for (const auto& [id, record] : records_) visit(id, record);
}

size_t NoteStates::Len() const {
  base::ReaderLock lock(mu_);
  return records_.size();
}

absl::flat_hash_map<vsync::NoteID, std::string> NoteStates::Paths() const {
  absl::flat_hash_map<vsync::NoteID, std::string> paths;
  base::ReaderLock lock(mu_);
  for (const auto& [id, rec] : records_) {
    if (!rec.deleted && !rec.path.empty()) paths.emplace(id, rec.path);
  }
  return paths;
}

size_t NoteStates::SeedIndex(Index& index) const {
  base::ReaderLock lock(mu_);
  size_t entered = 0;
  for (const auto& [id, rec] : records_) {
    if (rec.deleted || rec.path.empty()) continue;
    // The index is filled while this lock is held shared, which fixes the lock order: code holding
    // the index's lock must not call in here.
    index.Set(id, rec.path);
    ++entered;
  }
  return entered;
}

std::optional<vsync::NoteID> ParseNoteID(std::string_view text) {
  return vsync::ParseNoteIDHex(text);
}

std::optional<vsync::Hash32> ParseHash(std::string_view text) {
  // Checking the length first refuses a text such as "ab" without decoding it.
  if (text.size() != 64) return std::nullopt;
  auto bytes = base::FromHex(text);
  if (!bytes || bytes->size() != 32) return std::nullopt;
  vsync::Hash32 h;
  std::copy(bytes->begin(), bytes->end(), h.begin());
  return h;
}

}  // namespace tavry::reconcile
