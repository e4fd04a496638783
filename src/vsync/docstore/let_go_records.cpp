// The let-go records: one file of appended change hashes per note.
#include "vsync/docstore/let_go_records.h"

#include <algorithm>
#include <memory>
#include <string>

#include "base/mutex.h"
#include "vsync/ids/note_ids.h"

namespace tavry::vsync {
namespace {

constexpr int64_t kRecord = 32;

}  // namespace

base::Result<void> LetGoRecords::LetGo(const std::vector<Hash32>& hashes, bool reset_bucket,
                                       const NoteID& note) {
  if (hashes.empty()) return {};
  std::string dir = core_.blobs.root() + "/letgo";
  std::string path = dir + "/" + NoteHex(note);
  bool made = !core_.fs.Stat(dir).ok();
  TAVRY_RETURN_IF_ERROR(core_.fs.MakeDirs(dir, 0755));
  if (made) TAVRY_RETURN_IF_ERROR(core_.fs.SyncDir(core_.blobs.root()));
  // A crash may have torn the last append: a partial record would shift every later hash, so
  // it is cut before anything is added (it was never reported as written).
  if (auto st = core_.fs.Stat(path); st.ok() && st->size % kRecord != 0) {
    TAVRY_RETURN_IF_ERROR(core_.fs.Truncate(path, st->size - st->size % kRecord));
  }
  bool created = !core_.fs.Stat(path).ok();
  TAVRY_ASSIGN_OR_RETURN(std::unique_ptr<File> f, core_.fs.Open(path, OpenMode::kAppend, 0644));
  std::vector<uint8_t> buf;
  buf.reserve(hashes.size() * kRecord);
  for (const Hash32& h : hashes) buf.insert(buf.end(), h.begin(), h.end());
  TAVRY_RETURN_IF_ERROR(f->Write(buf));
  // The chunks behind these hashes may be dropped once this returns: the record must last.
  TAVRY_RETURN_IF_ERROR(f->Sync());
  (void)f->Close();
  if (created) TAVRY_RETURN_IF_ERROR(core_.fs.SyncDir(dir));
  base::MutexLock lock(let_go_mu_);
  let_go_cache_.erase(note);
  if (reset_bucket) bucket_reset_.insert(note);
  return {};
}

std::optional<std::set<Hash32>> LetGoRecords::LetGone(const NoteID& note) {
  {
    base::MutexLock lock(let_go_mu_);
    if (auto it = let_go_cache_.find(note); it != let_go_cache_.end()) return it->second;
  }
  std::optional<std::set<Hash32>> got;
  auto data = core_.fs.ReadFile(core_.blobs.root() + "/letgo/" + NoteHex(note));
  if (data.ok() && int64_t(data->size()) >= kRecord) {
    got.emplace();
    for (size_t at = 0; at + kRecord <= data->size(); at += kRecord) {
      Hash32 h;
      std::copy(data->begin() + at, data->begin() + at + kRecord, h.begin());
      got->insert(h);
    }
  }
  base::MutexLock lock(let_go_mu_);
  let_go_cache_[note] = got;
  return got;
}

bool LetGoRecords::IsLetGo(const ChunkKey& key) {
  auto set = LetGone(key.note);
  return set && set->count(key.hash);
}

bool LetGoRecords::TakeBucketReset(const NoteID& note) {
  base::MutexLock lock(let_go_mu_);
  return bucket_reset_.erase(note) > 0;
}

bool LetGoRecords::BucketResetOwed() const {
  base::MutexLock lock(let_go_mu_);
  return !bucket_reset_.empty();
}

void LetGoRecords::ForgetLetGone(const NoteID& note) {
  base::MutexLock lock(let_go_mu_);
  let_go_cache_.erase(note);
}

}  // namespace tavry::vsync
