// The store's digest and its convergence marks with the buckets it syncs with.
#include "vsync/docstore/bucket_marks.h"

#include "base/log.h"
#include "vsync/docstore/docstore.h"
#include "vsync/docstore/key_digest.h"
#include "vsync/keys/keyring.h"

namespace tavry::vsync {

base::Result<Hash32> BucketMarks::LocalDigest() {
  const int64_t mark = core_.blobs.WriteMark();
  if (std::optional<Hash32> hit = digest_at_.At(mark)) return *hit;
  TAVRY_ASSIGN_OR_RETURN(std::vector<NoteID> notes, core_.blobs.ListNotes());
  Hash32 digest{};
  for (const NoteID& note : notes) {
    TAVRY_ASSIGN_OR_RETURN(std::vector<ChunkKey> keys, core_.blobs.List(note));
    XorInto(digest, DigestOf(keys));
  }
  // A write that began or ended while the listing ran moved the mark: then the listing may
  // miss it, and is not remembered.
  if (core_.blobs.WriteMark() == mark) digest_at_.Put(mark, digest);
  return digest;
}

uint16_t BucketMarks::HomeGen() const {
  const auto* own = dynamic_cast<const Keyring*>(&core_.Keys());
  return own != nullptr ? own->KeyGen() : 0;
}

bool BucketMarks::BucketConvergedWith(const BucketKeyed* keyed, BucketDigester* digester) {
  if (docs_.stale().AnyStale() || keyed == nullptr || digester == nullptr) return false;
  std::optional<ConvergedAt> mark = marks_.Get(keyed->BucketKey());
  if (!mark || docs_.ingest().quarantine().size() > 0 || docs_.ingest().RefusalsMayLift() ||
      HomeGen() != mark->gen)
    return false;
  if (mark->deferred) {
    const uint64_t caps = core_.Keys().CapabilityEpoch();
    if (caps == 0 || mark->caps != caps) return false;
  }
  auto local = LocalDigest();
  if (!local.ok() || *local != mark->local) return false;
  auto remote = digester->Digest();
  return remote.ok() && *remote == mark->remote;
}

bool BucketMarks::MarkConverged(const std::string& bucket, const Hash32& before,
                                const Hash32& pulled, const Hash32& remote, bool deferred) {
  auto now = LocalDigest();
  if (!now.ok()) return false;
  Hash32 level = before;
  XorInto(level, pulled);
  if (*now != level) return false;
  marks_.Set(bucket,
             {remote, *now, deferred, deferred ? core_.Keys().CapabilityEpoch() : 0, HomeGen()});
  // Unsaved, the mark only costs the next run a full round.
  if (auto saved = marks_.Save(); !saved.ok()) {
    base::Logf("vsync: saving the convergence marks: {}", saved.error().Text());
  }
  return true;
}

void BucketMarks::LivePushed(const std::string& bucket, const std::vector<ChunkKey>& keys) {
  marks_.Pushed(bucket, DigestOf(keys));
}

}  // namespace tavry::vsync
