// The store's digest and its convergence marks with the buckets it syncs with.
#include "base/log.h"
#include "vsync/docstore/docstore.h"
#include "vsync/docstore/key_digest.h"

namespace tavry::vsync {

base::Result<Hash32> DocStore::LocalDigest() {
  const int64_t mark = blobs_.WriteMark();
  if (std::optional<Hash32> hit = digest_at_.At(mark)) return *hit;
  TAVRY_ASSIGN_OR_RETURN(std::vector<NoteID> notes, blobs_.ListNotes());
  Hash32 digest{};
  for (const NoteID& note : notes) {
    TAVRY_ASSIGN_OR_RETURN(std::vector<ChunkKey> keys, blobs_.List(note));
    XorInto(digest, DigestOf(keys));
  }
  // A write that began or ended while the listing ran moved the mark: then the listing may
  // miss it, and is not remembered.
  if (blobs_.WriteMark() == mark) digest_at_.Put(mark, digest);
  return digest;
}

uint16_t DocStore::HomeGen() const {
  const auto* own = dynamic_cast<const Keyring*>(keys());
  return own != nullptr ? own->KeyGen() : 0;
}

bool DocStore::AnyStale() const {
  std::lock_guard lock(mu_);
  return !stale_.empty();
}

bool DocStore::BucketConvergedWith(const BucketKeyed* keyed, BucketDigester* digester) {
  if (AnyStale() || keyed == nullptr || digester == nullptr) return false;
  std::optional<ConvergedAt> mark = marks_.Get(keyed->BucketKey());
  if (!mark || held_.size() > 0 || RefusalsMayLift() || HomeGen() != mark->gen) return false;
  if (mark->deferred) {
    const uint64_t caps = keys()->CapabilityEpoch();
    if (caps == 0 || mark->caps != caps) return false;
  }
  auto local = LocalDigest();
  if (!local.ok() || *local != mark->local) return false;
  auto remote = digester->Digest();
  return remote.ok() && *remote == mark->remote;
}

bool DocStore::MarkConverged(const std::string& bucket, const Hash32& before, const Hash32& pulled,
                             const Hash32& remote, bool deferred) {
  auto now = LocalDigest();
  if (!now.ok()) return false;
  Hash32 level = before;
  XorInto(level, pulled);
  if (*now != level) return false;
  marks_.Set(bucket, {remote, *now, deferred, deferred ? keys()->CapabilityEpoch() : 0, HomeGen()});
  // Unsaved, the mark only costs the next run a full round.
  if (auto saved = marks_.Save(); !saved.ok()) {
    base::Logf("vsync: saving the convergence marks: {}", saved.error().Text());
  }
  return true;
}

void DocStore::LivePushed(const std::string& bucket, const std::vector<ChunkKey>& keys) {
  marks_.Pushed(bucket, DigestOf(keys));
}

}  // namespace tavry::vsync
