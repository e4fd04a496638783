// Attachments in the store: pieces and manifest sealed under the asset's id.
#include <fmt/format.h>

#include "base/sha256.h"
#include "vsync/docstore/docstore.h"
#include "vsync/ids/note_ids.h"
#include "vsync/keys/keyring.h"

namespace tavry::vsync {

// Pieces go in first and the manifest last, so a manifest is stored only once each piece it lists
// was already held or has just been put. Pieces and digests are paired by index, which is why
// their counts must agree before anything is sealed.
base::Result<void> DocStore::PutAsset(const AssetRef& ref, const AssetManifest& manifest,
                                      const std::vector<std::vector<uint8_t>>& pieces) {
  if (pieces.size() != manifest.pieces.size()) {
    return Detailed(ErrMalformedManifest,
                    fmt::format("{} pieces for {} digests", pieces.size(), manifest.pieces.size()));
  }
  std::shared_lock keys_lock(keys_mu_);
  const NoteID id = AssetIDOf(ref);
  std::vector<ChunkKey> stored;
  // The writes run inside a lambda so that an early return on error ends only the lambda.
  // RecordUnsent below then still learns of the chunks stored before the failure.
  auto put = [&]() -> base::Result<void> {
    for (size_t i = 0; i < pieces.size(); ++i) {
      const ChunkKey key{id, manifest.pieces[i]};
      TAVRY_ASSIGN_OR_RETURN(bool held, blobs_.Has(key));
      // Skipping held pieces lets a repeated or interrupted import go on where it stopped, and
      // these pieces are not recorded as unsent again.
      if (held) continue;
      TAVRY_ASSIGN_OR_RETURN(auto sealed, keys()->Seal(kKindAssetPiece, pieces[i], key));
      TAVRY_RETURN_IF_ERROR(blobs_.Put(key, sealed));
      stored.push_back(key);
    }
    TAVRY_ASSIGN_OR_RETURN(std::vector<uint8_t> encoded, EncodeAssetManifest(manifest));
    if (base::Sha256Of(encoded) != ref) {
      return Detailed(ErrMalformedManifest, "the manifest does not hash to the reference given");
    }
    const ChunkKey key = ManifestKeyOf(ref);
    TAVRY_ASSIGN_OR_RETURN(auto sealed, keys()->Seal(kKindAssetManifest, encoded, key));
    TAVRY_RETURN_IF_ERROR(blobs_.Put(key, sealed));
    stored.push_back(key);
    return blobs_.SyncPack(id);
  }();
  RecordUnsent(stored);
  return put;
}

base::Result<OpenedChunk> DocStore::OpenChunk(const ChunkKey& key) {
  TAVRY_ASSIGN_OR_RETURN(std::vector<uint8_t> chunk, blobs_.Get(key));
  std::shared_lock keys_lock(keys_mu_);
  return keys()->Open(chunk, key);
}

base::Result<AssetManifest> DocStore::AssetManifestOf(const AssetRef& ref) {
  const ChunkKey key = ManifestKeyOf(ref);
  auto chunk = blobs_.Get(key);
  if (!chunk.ok()) return Detailed(ErrAssetNotStored, ShortHex(ref));
  std::shared_lock keys_lock(keys_mu_);
  TAVRY_ASSIGN_OR_RETURN(OpenedChunk opened, keys()->Open(*chunk, key));
  // Pieces and manifest share the asset's id, so the kind is checked before the payload is decoded
  // as a manifest.
  if (opened.kind != kKindAssetManifest) {
    return Detailed(ErrMalformedManifest, fmt::format("chunk is kind {}", opened.kind));
  }
  return DecodeAssetManifest(opened.payload);
}

// Asks only whether each piece is present and opens none of them. A lookup that fails counts as a
// missing piece.
bool DocStore::HasAssetWhole(const AssetRef& ref) {
  auto manifest = AssetManifestOf(ref);
  if (!manifest.ok()) return false;
  const NoteID id = AssetIDOf(ref);
  for (const Hash32& piece : manifest->pieces) {
    auto held = blobs_.Has(ChunkKey{id, piece});
    if (!held.ok() || !*held) return false;
  }
  return true;
}

base::Result<std::pair<AssetReader, AssetManifest>> DocStore::OpenAsset(const AssetRef& ref) {
  TAVRY_ASSIGN_OR_RETURN(AssetManifest manifest, AssetManifestOf(ref));
  // The reader takes the piece list before the manifest is moved into the result. It keeps a
  // pointer to this store and fetches through it, so the store must outlive the reader.
  AssetReader reader(this, ref, manifest.pieces);
  return std::pair{std::move(reader), std::move(manifest)};
}

// Hands out bytes from one piece at a time, so a short read is normal and 0 marks the end when
// size is not 0. With pieces of 10 and 4 bytes and a size of 8, the calls return 8, 2, 4 and then
// 0.
base::Result<size_t> AssetReader::Read(uint8_t* out, size_t size) {
  while (rest_at_ == rest_.size()) {
    if (next_ == pieces_.size()) return size_t{0};
    const ChunkKey key{id_, pieces_[next_]};
    auto opened = store_->OpenChunk(key);
    if (!opened.ok()) {
      if (base::Is(opened.error(), ErrChunkNotFound)) {
        return Detailed(ErrAssetNotStored, "piece " + ShortHex(key.hash));
      }
      return opened.error();
    }
    if (opened->kind != kKindAssetPiece) {
      return Detailed(ErrMalformedChunk, fmt::format("piece chunk is kind {}", opened->kind));
    }
    rest_ = std::move(opened->payload);
    rest_at_ = 0;
    // Advanced only after the piece has opened, so a Read that failed tries the same piece again.
    ++next_;
  }
  const size_t n = std::min(size, rest_.size() - rest_at_);
  std::copy_n(rest_.data() + rest_at_, n, out);
  rest_at_ += n;
  return n;
}

}  // namespace tavry::vsync
