// Attachments in the document store: content cut into pieces of 1 MiB, each sealed as a chunk of
// kind 5, and a manifest (kind 6) listing every piece's SHA-256. The attachment's reference is the
// SHA-256 of its encoded manifest; its chunks are filed under the asset id derived from it, in the
// place of a note id.
//
//   TAVRY_ASSIGN_OR_RETURN(SplitAsset split, SplitAssetFrom(stream, "image/png"));
//   TAVRY_ASSIGN_OR_RETURN(auto manifest, EncodeAssetManifest(split.manifest));
//   AssetRef ref = Sha256(manifest);
//   store.PutAsset(ref, split.manifest, split.pieces);
//
// Encoded manifest (big-endian): "VASSET1", size u64 (top bit clear), media type length u16 and
// bytes, piece count u32 (at most 16,384), 32 bytes per piece; nothing may follow.
//
// Thread safety: the functions are pure; AssetReader is used by one caller at a time.
#ifndef TAVRY_VSYNC_DOCSTORE_ASSETS_H_
#define TAVRY_VSYNC_DOCSTORE_ASSETS_H_

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "base/result.h"
#include "vsync/ids/ids.h"

namespace tavry::vsync {

inline const base::Error ErrAssetTooLarge =
    base::Error::New("vsync: asset larger than the maximum");
inline const base::Error ErrMalformedManifest = base::Error::New("vsync: malformed asset manifest");
inline const base::Error ErrAssetNotStored = base::Error::New("vsync: asset not stored here");

inline constexpr size_t kAssetPieceSize = 1 << 20;
inline constexpr size_t kMaxAssetPieces = 16384;

using AssetRef = Hash32;

struct AssetManifest {
  int64_t size = 0;
  std::string media_type;
  std::vector<Hash32> pieces;
};

struct SplitAsset {
  AssetManifest manifest;
  std::vector<std::vector<uint8_t>> pieces;
};

// Reads the stream to its end in pieces of 1 MiB with their SHA-256. ErrAssetTooLarge ("more than
// 16384 pieces") past the limit; a read error of the stream.
base::Result<SplitAsset> SplitAssetFrom(std::istream& in, std::string media_type);

base::Result<std::vector<uint8_t>> EncodeAssetManifest(const AssetManifest& m);
// ErrAssetTooLarge for a count over the limit; ErrMalformedManifest for anything else amiss.
base::Result<AssetManifest> DecodeAssetManifest(base::ByteSpan bytes);

// "<cause>: <detail>", keeping the cause's identity.
base::Error Detailed(const base::Error& cause, std::string_view detail);

// The 16-byte id the attachment's chunks are filed under.
NoteID AssetIDOf(const AssetRef& ref);
// The manifest's own key: the asset id with the reference as its hash.
ChunkKey ManifestKeyOf(const AssetRef& ref);

class DocStore;

// The content of a stored attachment, piece by piece.
class AssetReader {
 public:
  AssetReader(DocStore* store, const AssetRef& ref, std::vector<Hash32> pieces)
      : store_(store), id_(AssetIDOf(ref)), pieces_(std::move(pieces)) {}
  // Up to `size` bytes into `out`, never across a piece boundary; 0 at the end. ErrAssetNotStored
  // ("piece %x") for a piece this store lacks; the piece's opening error; ErrMalformedChunk for a
  // chunk of another kind.
  base::Result<size_t> Read(uint8_t* out, size_t size);

 private:
  DocStore* store_;
  NoteID id_;
  std::vector<Hash32> pieces_;
  size_t next_ = 0;
  std::vector<uint8_t> rest_;
  size_t rest_at_ = 0;
};

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_DOCSTORE_ASSETS_H_
