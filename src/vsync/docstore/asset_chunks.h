// AssetChunks: a vault's attachments in the document store. An attachment is filed under its
// asset id as sealed pieces and a manifest, and named by its reference (the manifest's SHA-256).
// Every piece is checked against its digest on the way in and on the way out, since any member
// of a scope can seal any bytes under a piece's key; the manifest goes in last, so a node never
// names an attachment before it holds its pieces.
//
//   AssetRef ref = *store.assets().ImportAsset(file, "image/png");
//   auto [reader, manifest] = *store.assets().OpenAsset(ref);
//
// Thread safety: every method may be called from any thread; one attachment is stored at a time.
#ifndef TAVRY_VSYNC_DOCSTORE_ASSET_CHUNKS_H_
#define TAVRY_VSYNC_DOCSTORE_ASSET_CHUNKS_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <istream>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/mutex.h"
#include "base/result.h"
#include "vsync/blobstore/blobstore.h"
#include "vsync/docstore/assets.h"
#include "vsync/docstore/outgoing_chunks.h"
#include "vsync/keys/keyring.h"

namespace tavry::vsync {

class AssetChunks {
 public:
  // What the attachments share with the rest of the store, which outlives them: the blob store
  // and its folder's file system, the key ring with the lock under which it is replaced, the
  // unsent set, and the store's own ways to bump a note's revision, take in an arriving chunk
  // and delete a whole note.
  struct Store {
    DocStore& docs;
    FSBlobStore& blobs;
    Fs& fs;
    const std::atomic<const ChunkSealer*>& keys;
    base::SharedMutex& keys_mu;
    OutgoingChunks& unsent;
    std::function<void(const NoteID&)> touched;
  };
  explicit AssetChunks(Store store) : s_(std::move(store)) {}
  AssetChunks(const AssetChunks&) = delete;
  AssetChunks& operator=(const AssetChunks&) = delete;

  // Seals and stores the pieces (those not held yet) and then the manifest (unless held) under
  // the reference, recording them unsent, pieces first, once all are stored. Nothing is stored
  // when the manifest does not hash to `ref`; a failure later takes out the pieces stored. Errors:
  // ErrMalformedManifest (pieces and digests differ in number, the reference, the encoding),
  // ErrAssetMismatch (a piece not its digest's bytes or length), sealing and blob-store errors.
  base::Result<void> PutAsset(const AssetRef& ref, const AssetManifest& manifest,
                              const std::vector<std::vector<uint8_t>>& pieces);
  // Reads the stream twice from where it stands (hashing, then storing as PutAsset does), one
  // piece in memory at a time; the reference. ErrAssetRead (also for a stream that cannot seek
  // back), ErrAssetTooLarge, "vsync: the content changed while it was imported: %w" over
  // ErrAssetMismatch, PutAsset's other errors.
  base::Result<AssetRef> ImportAsset(std::istream& in, std::string media_type);
  // Takes out what imports cut off by a crash left under their asset ids (no manifest); the
  // count taken out. Run at open, before any import.
  base::Result<int> SettleImports();
  // ErrAssetNotStored ("%x" of the reference) when the manifest is not here; its opening error;
  // ErrMalformedManifest for a chunk of another kind or bytes that do not decode;
  // ErrAssetMismatch for bytes that do not hash to the reference.
  base::Result<AssetManifest> AssetManifestOf(const AssetRef& ref);
  // The manifest and every piece it lists are held here; any error answers false.
  bool HasAssetWhole(const AssetRef& ref);
  // The digests of the pieces not held, in manifest order; the manifest's and blob-store errors.
  base::Result<std::vector<Hash32>> MissingAssetPieces(const AssetRef& ref);
  // A reader over the content with the manifest; AssetManifestOf's errors.
  base::Result<std::pair<AssetReader, AssetManifest>> OpenAsset(const AssetRef& ref);
  // The reference whose manifest is filed under `id`; nothing when none is (or no listing).
  std::optional<AssetRef> AssetAt(const NoteID& id);
  bool IsAsset(const NoteID& id) { return AssetAt(id).has_value(); }
  // The attachments held whole, in the blob store's order; the listing's error.
  base::Result<std::vector<HeldAsset>> HeldAssets();
  // Some chunk of the attachment waits to be sent.
  bool AssetUnsent(const AssetRef& ref);
  // Marks every chunk held under the asset id unsent again, the manifest last.
  base::Result<void> ResendAsset(const AssetRef& ref);
  // Deletes the pieces and keeps the manifest. Refused with "vsync: asset %x has not reached the
  // node yet" while any chunk is unsent; the manifest's and blob-store errors.
  base::Result<void> EvictAssetPieces(const AssetRef& ref);
  // Whether a sync round fetches the whole attachment, by its media type, size and the flag
  // below; false when the manifest does not read.
  bool WantAssetWhole(const AssetRef& ref);
  // For a bucket listing's note id: nothing when it is no attachment, else the keys a round takes
  // (every one when wanted whole, else only the manifest). A manifest not held is first fetched
  // through `fetch` (when given) and ingested.
  std::optional<ChunkFilter> AssetFilter(const std::vector<ChunkKey>& listed,
                                         const ChunkFetch& fetch, const NoteID& id);
  // Whether sync fetches pictures and PDF page pictures whole (off at start).
  void SetAttachmentsAlways(bool on) { always_ = on; }
  bool AttachmentsAlways() const { return always_; }

 private:
  // Piece `index`'s bytes, valid until the next call; asked once more past the last, where it
  // must give none.
  using PieceSource = std::function<base::Result<base::ByteSpan>(size_t index)>;
  base::Result<void> StoreAsset(const AssetRef& ref, const AssetManifest& manifest,
                                const PieceSource& piece);
  std::string ImportMarks() const;
  base::Result<void> MarkImport(const NoteID& id);
  void ImportDone(const NoteID& id);
  void UndoImport(const std::vector<ChunkKey>& stored, const NoteID& id, bool marked);
  const ChunkSealer& Keys() const { return *s_.keys.load(); }

  Store s_;
  std::mutex import_mu_;  // one attachment stored at a time; taken before the key lock
  std::atomic<bool> always_{false};
};

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_DOCSTORE_ASSET_CHUNKS_H_
