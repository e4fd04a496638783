// Attachments in the store: pieces and manifest sealed under the asset's id, every piece checked
// against its digest on the way in and on the way out, since any member of a scope can seal any
// bytes under a piece's key.
#include "vsync/docstore/asset_chunks.h"

#include <fmt/format.h>

#include "base/mutex.h"
#include "base/sha256.h"
#include "vsync/docstore/docstore.h"
#include "vsync/ids/note_ids.h"
#include "vsync/keys/keyring.h"

namespace tavry::vsync {
namespace {

// The piece's bytes are the ones its digest and its place in the manifest name.
base::Result<void> CheckPiece(const AssetManifest& m, size_t index, base::ByteSpan bytes) {
  // The length is compared before the hash, so a digest that truly matches its bytes is still
  // refused when the piece has the wrong size for its place.
  if (bytes.size() != AssetPieceLength(m, index)) {
    return Detailed(ErrAssetMismatch, fmt::format("piece {} holds {} bytes, not {}", index,
                                                  bytes.size(), AssetPieceLength(m, index)));
  }
  if (base::Sha256Of(bytes) != m.pieces[index]) {
    return Detailed(ErrAssetMismatch, fmt::format("piece {} does not hash to its digest", index));
  }
  return base::Ok();
}

}  // namespace

base::Result<void> AssetChunks::PutAsset(const AssetRef& ref, const AssetManifest& manifest,
                                         const std::vector<std::vector<uint8_t>>& pieces) {
  // StoreAsset asks for pieces by the manifest's count, so this check keeps the lambda below from
  // indexing past the vector.
  if (pieces.size() != manifest.pieces.size()) {
    return Detailed(ErrMalformedManifest,
                    fmt::format("{} pieces for {} digests", pieces.size(), manifest.pieces.size()));
  }
  return StoreAsset(ref, manifest, [&](size_t i) -> base::Result<base::ByteSpan> {
    // StoreAsset's extra call, one past the last piece, gets an empty span, which means the
    // content ends here.
    if (i == pieces.size()) return base::ByteSpan();
    return base::ByteSpan(pieces[i]);
  });
}

base::Result<void> AssetChunks::StoreAsset(const AssetRef& ref, const AssetManifest& manifest,
                                           const PieceSource& piece) {
  TAVRY_ASSIGN_OR_RETURN(std::vector<uint8_t> encoded, EncodeAssetManifest(manifest));
  // Checked before anything is stored, so a wrong reference leaves no pieces behind that no
  // manifest names.
  if (base::Sha256Of(encoded) != ref) {
    return Detailed(ErrMalformedManifest, "the manifest does not hash to the reference given");
  }
  const NoteID id = AssetIDOf(ref);
  const ChunkKey manifest_key = ManifestKeyOf(ref);
  // The import lock comes first, then the key lock. The shared key lock is held to the end, so all
  // chunks of one attachment are sealed under the same ring.
  std::lock_guard importing(import_mu_);
  base::ReaderLock keys_lock(s_.keys_mu);
  // With the manifest held, whatever pieces go in complete a known attachment; no mark needed.
  TAVRY_ASSIGN_OR_RETURN(const bool known, s_.blobs.Has(manifest_key));
  // The mark goes down before the first Put, so pieces left without a manifest by a crash can be
  // traced to this id.
  if (!known) TAVRY_RETURN_IF_ERROR(MarkImport(id));
  std::vector<ChunkKey> stored;
  auto put = [&]() -> base::Result<void> {
    for (size_t i = 0; i < manifest.pieces.size(); ++i) {
      TAVRY_ASSIGN_OR_RETURN(base::ByteSpan bytes, piece(i));
      TAVRY_RETURN_IF_ERROR(CheckPiece(manifest, i, bytes));
      const ChunkKey key{id, manifest.pieces[i]};
      TAVRY_ASSIGN_OR_RETURN(bool held, s_.blobs.Has(key));
      // A piece already held is not added to `stored`, so a later failure leaves it in place. A
      // digest listed twice in the manifest is likewise sealed and recorded once.
      if (held) continue;
      TAVRY_ASSIGN_OR_RETURN(auto sealed, Keys().Seal(kKindAssetPiece, bytes, key));
      TAVRY_RETURN_IF_ERROR(s_.blobs.Put(key, sealed));
      stored.push_back(key);
    }
    // Asking one past the end catches content that grew: the listed pieces may all match and bytes
    // still follow.
    TAVRY_ASSIGN_OR_RETURN(base::ByteSpan more, piece(manifest.pieces.size()));
    if (!more.empty()) {
      return Detailed(ErrAssetMismatch, "the content runs on past the size of its manifest");
    }
    // Last of the writes, so a manifest is filed only after its pieces have all been checked and
    // are held.
    if (!known) {
      TAVRY_ASSIGN_OR_RETURN(auto sealed, Keys().Seal(kKindAssetManifest, encoded, manifest_key));
      TAVRY_RETURN_IF_ERROR(s_.blobs.Put(manifest_key, sealed));
      stored.push_back(manifest_key);
    }
    // Synced before the keys are recorded unsent below, and a failed sync is undone like a failed
    // Put.
    return s_.blobs.SyncPack(id);
  }();
  if (!put.ok()) {
    // Only what this call stored is handed over for removal; `!known` says whether a mark was made
    // for it.
    UndoImport(stored, id, !known);
    return put;
  }
  // Reached with nothing stored only when the manifest was held before, so no import mark is left
  // standing by this return.
  if (stored.empty()) return base::Ok();
  s_.touched(id);
  s_.unsent.RecordUnsent(stored);
  if (!known) ImportDone(id);
  return base::Ok();
}

base::Result<AssetManifest> AssetChunks::AssetManifestOf(const AssetRef& ref) {
  const ChunkKey key = ManifestKeyOf(ref);
  auto chunk = s_.blobs.Get(key);
  if (!chunk.ok()) return Detailed(ErrAssetNotStored, ShortHex(ref));
  base::ReaderLock keys_lock(s_.keys_mu);
  TAVRY_ASSIGN_OR_RETURN(OpenedChunk opened, Keys().Open(*chunk, key));
  // The key lock is needed for opening alone; hashing and decoding the payload run without it.
  keys_lock.Unlock();
  if (opened.kind != kKindAssetManifest) {
    return Detailed(ErrMalformedManifest, fmt::format("chunk is kind {}", opened.kind));
  }
  // Opening proves the chunk was sealed for this key, not that its bytes hash to the reference;
  // this check does that before they are decoded.
  TAVRY_RETURN_IF_ERROR(CheckAssetChunk(opened.kind, opened.payload, key));
  return DecodeAssetManifest(opened.payload);
}

bool AssetChunks::HasAssetWhole(const AssetRef& ref) {
  auto missing = MissingAssetPieces(ref);
  return missing.ok() && missing->empty();
}

base::Result<std::vector<Hash32>> AssetChunks::MissingAssetPieces(const AssetRef& ref) {
  TAVRY_ASSIGN_OR_RETURN(AssetManifest manifest, AssetManifestOf(ref));
  const NoteID id = AssetIDOf(ref);
  std::vector<Hash32> out;
  for (const Hash32& piece : manifest.pieces) {
    // Asks about presence alone: a held piece with wrong bytes does not count as missing and is
    // refused when it is read.
    TAVRY_ASSIGN_OR_RETURN(bool held, s_.blobs.Has(ChunkKey{id, piece}));
    if (!held) out.push_back(piece);
  }
  return out;
}

base::Result<std::pair<AssetReader, AssetManifest>> AssetChunks::OpenAsset(const AssetRef& ref) {
  TAVRY_ASSIGN_OR_RETURN(AssetManifest manifest, AssetManifestOf(ref));
  // Built before the next line moves the manifest away.
  AssetReader reader(&s_.docs, ref, manifest);
  return std::pair{std::move(reader), std::move(manifest)};
}

// Gives at most the rest of one piece per call, so a short count is not the end; zero is, for a
// nonzero `size`. With a 1048576-byte piece and a 300000-byte buffer, three calls give 300000 each
// and the fourth 148576.
base::Result<size_t> AssetReader::Read(uint8_t* out, size_t size) {
  while (rest_at_ == rest_.size()) {
    if (next_ == manifest_.pieces.size()) return size_t{0};
    const ChunkKey key{id_, manifest_.pieces[next_]};
    auto opened = store_->history().OpenChunk(key);
    if (!opened.ok()) {
      if (base::Is(opened.error(), ErrChunkNotFound)) {
        return Detailed(ErrAssetNotStored, "piece " + ShortHex(key.hash));
      }
      return opened.error();
    }
    if (opened->kind != kKindAssetPiece) {
      return Detailed(ErrMalformedChunk, fmt::format("piece chunk is kind {}", opened->kind));
    }
    // `next_` moves on only after this check, so a failed Read hands out none of the piece's bytes
    // and a repeated call tries the same piece again.
    TAVRY_RETURN_IF_ERROR(CheckPiece(manifest_, next_, opened->payload));
    rest_ = std::move(opened->payload);
    rest_at_ = 0;
    ++next_;
  }
  const size_t n = std::min(size, rest_.size() - rest_at_);
  std::copy_n(rest_.data() + rest_at_, n, out);
  rest_at_ += n;
  return n;
}

}  // namespace tavry::vsync
