// Attachments in the document store: content cut into pieces of 1 MiB, each sealed as a chunk of
// kind 5, and a manifest (kind 6) listing every piece's SHA-256. The attachment's reference is the
// SHA-256 of its encoded manifest; its chunks are filed under the asset id derived from it, in the
// place of a note id.
//
//   TAVRY_ASSIGN_OR_RETURN(AssetRef ref, store.ImportAsset(file, "image/png"));
//   TAVRY_ASSIGN_OR_RETURN(auto opened, store.OpenAsset(ref));   // read piece by piece
//
// Encoded manifest (big-endian): "VASSET1", size u64 (top bit clear), media type length u16 and
// bytes, piece count u32 (at most 16,384), 32 bytes per piece; nothing may follow. The count is
// the size over 1 MiB rounded up, so every piece but the last is full and a short manifest can
// never claim more content than its pieces hold.
//
// Thread safety: the functions are pure; AssetReader is used by one caller at a time.
#ifndef TAVRY_VSYNC_DOCSTORE_ASSETS_H_
#define TAVRY_VSYNC_DOCSTORE_ASSETS_H_

#include <cstdint>
#include <functional>
#include <istream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "vsync/ids/ids.h"

namespace tavry::vsync {

inline const base::Error ErrAssetTooLarge =
    base::Error::New("vsync: asset larger than the maximum");
inline const base::Error ErrMalformedManifest = base::Error::New("vsync: malformed asset manifest");
inline const base::Error ErrAssetNotStored = base::Error::New("vsync: asset not stored here");
// Stored or arriving bytes that are not what their content address names.
inline const base::Error ErrAssetMismatch =
    base::Error::New("vsync: attachment bytes do not match their address");
inline const base::Error ErrAssetRead = base::Error::New("vsync: reading the asset failed");

inline constexpr size_t kAssetPieceSize = 1 << 20;
inline constexpr size_t kMaxAssetPieces = 16384;

using AssetRef = Hash32;

struct AssetManifest {
  int64_t size = 0;
  std::string media_type;
  std::vector<Hash32> pieces;
};

// Reads the stream to its end in pieces of 1 MiB, one piece in memory at a time, and gives the
// manifest of that content: its size and the SHA-256 of every piece. ErrAssetTooLarge ("more
// than 16384 pieces") past the limit; ErrAssetRead when the stream fails.
base::Result<AssetManifest> AssetManifestFrom(std::istream& in, std::string media_type);
// Fills `out` from the stream, fewer bytes only at its end. ErrAssetRead when the stream fails.
base::Result<size_t> ReadAssetBytes(std::istream& in, std::span<uint8_t> out);

// ErrAssetTooLarge past 16,384 digests; ErrMalformedManifest for a media type over 65,535 bytes,
// a negative size or a count that is not the size's.
base::Result<std::vector<uint8_t>> EncodeAssetManifest(const AssetManifest& m);
// ErrAssetTooLarge for a count over the limit; ErrMalformedManifest for anything else amiss,
// also a count that is not the size over 1 MiB rounded up.
base::Result<AssetManifest> DecodeAssetManifest(base::ByteSpan bytes);

// The length piece `index` of the manifest must have: 1 MiB but for the last, which holds the
// rest. The manifest's count must be its size's (as decoding ensures).
size_t AssetPieceLength(const AssetManifest& m, size_t index);

// "<cause>: <detail>", keeping the cause's identity.
base::Error Detailed(const base::Error& cause, std::string_view detail);

// The 16-byte id the attachment's chunks are filed under.
NoteID AssetIDOf(const AssetRef& ref);
// The manifest's own key: the asset id with the reference as its hash.
ChunkKey ManifestKeyOf(const AssetRef& ref);

// Whether an opened chunk of kind 5 or 6 holds what its key names: a piece of 1 to 1,048,576
// bytes whose SHA-256 is the key's hash; a manifest that hashes to the key's hash, is filed
// under that reference's asset id and decodes. ErrAssetMismatch, or the decoding error.
base::Result<void> CheckAssetChunk(uint8_t kind, base::ByteSpan payload, const ChunkKey& key);

// The manifest key among `keys` filed under `id`: the one whose hash, taken as a reference,
// yields that asset id. Nothing when none does.
std::optional<ChunkKey> AssetIn(const std::vector<ChunkKey>& keys, const NoteID& id);

// An attachment held whole.
struct HeldAsset {
  AssetRef ref{};
  std::string media_type;
  int64_t size = 0;
};

// Which of a bucket's keys a sync round takes, and how it fetches one key from the peer.
using ChunkFilter = std::function<bool(const ChunkKey&)>;
using ChunkFetch = std::function<base::Result<std::vector<uint8_t>>(const ChunkKey&)>;

class DocStore;

// The content of a stored attachment, piece by piece.
class AssetReader {
 public:
  // `manifest` is a decoded one.
  AssetReader(DocStore* store, const AssetRef& ref, AssetManifest manifest)
      : store_(store), id_(AssetIDOf(ref)), manifest_(std::move(manifest)) {}
  // Up to `size` bytes into `out`, never across a piece boundary; 0 at the end. ErrAssetNotStored
  // ("piece %x") for a piece this store lacks; the piece's opening error; ErrMalformedChunk for a
  // chunk of another kind; ErrAssetMismatch ("piece %x") for a piece whose bytes are not its
  // digest's or not its length.
  base::Result<size_t> Read(uint8_t* out, size_t size);

 private:
  DocStore* store_;
  NoteID id_;
  AssetManifest manifest_;
  size_t next_ = 0;
  std::vector<uint8_t> rest_;
  size_t rest_at_ = 0;
};

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_DOCSTORE_ASSETS_H_
