/*
 * Hashes a stream piece by piece into a manifest, converts manifests to and from bytes, and
 * derives the keys under which chunks are filed. Encoding and decoding hold to the same piece
 * limit and the same tie between count and size. The asset id is computed from the reference, so a
 * key list or an arriving chunk is checked by computing it again. No state outlives a call except
 * the position of the caller's stream.
 */
#include "vsync/docstore/assets.h"

#include <fmt/format.h>

#include <string_view>

#include "base/sha256.h"
#include "vsync/ids/note_ids.h"

namespace tavry::vsync {
namespace {

// Its seven bytes fix the offsets used in decoding: size at 7, media type length at 15, media type
// at 17.
constexpr std::string_view kMagic = "VASSET1";
// Hashed ahead of the reference in AssetIDOf; a changed label would move every stored attachment
// to another id.
constexpr std::string_view kAssetIDLabel = "tavry/asset-id";

// Most significant byte first: 0x4001 in 4 bytes becomes 00 00 40 01. Higher bytes that do not fit
// are dropped silently, so the encoder checks its ranges beforehand.
void PutBig(std::vector<uint8_t>& out, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Does no bounds check; the caller must have made sure that `at + bytes` lies within the input.
uint64_t GetBig(base::ByteSpan in, size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | in[at + i];
  return v;
}

base::Error TooManyPieces(size_t n) {
  return Detailed(ErrAssetTooLarge, fmt::format("more than {} pieces", n));
}

// Whether `count` pieces are what `size` bytes cut into whole pieces of 1 MiB give.
bool CountFitsSize(uint64_t count, uint64_t size) {
  // Adding the remainder's piece after the division, instead of rounding up before it, cannot
  // overflow for a size near 2^64 taken from a hostile or damaged manifest.
  return count == size / kAssetPieceSize + (size % kAssetPieceSize != 0 ? 1 : 0);
}

base::Error CountNotSize(uint64_t count, uint64_t size) {
  return Detailed(ErrMalformedManifest, fmt::format("{} pieces for {} bytes", count, size));
}

}  // namespace

base::Error Detailed(const base::Error& cause, std::string_view detail) {
  return base::Error::WrapText(fmt::format("{}: {}", cause.Text(), detail), cause);
}

base::Result<size_t> ReadAssetBytes(std::istream& in, std::span<uint8_t> out) {
  in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
  // A read that meets the end sets eof and fail but not bad, so a short last piece is a normal
  // result and gcount tells its length.
  if (in.bad()) return ErrAssetRead;
  return static_cast<size_t>(in.gcount());
}

base::Result<AssetManifest> AssetManifestFrom(std::istream& in, std::string media_type) {
  AssetManifest out;
  out.media_type = std::move(media_type);
  std::vector<uint8_t> piece(kAssetPieceSize);
  base::Sha256 hash;
  for (;;) {
    TAVRY_ASSIGN_OR_RETURN(size_t got, ReadAssetBytes(in, piece));
    // Content that is empty or an exact multiple of 1 MiB ends here, without an empty piece being
    // listed.
    if (got == 0) break;
    // Tested only once another byte has been read, so content of exactly 16,384 full pieces still
    // passes.
    if (out.pieces.size() == kMaxAssetPieces) return TooManyPieces(kMaxAssetPieces);
    hash.Reset();
    // Only `got` bytes count: after a short read the buffer's tail still holds the piece before.
    hash.Update(base::ByteSpan(piece.data(), got));
    out.pieces.push_back(hash.Final());
    out.size += static_cast<int64_t>(got);
    if (got < kAssetPieceSize) break;
  }
  return out;
}

base::Result<std::vector<uint8_t>> EncodeAssetManifest(const AssetManifest& m) {
  if (m.pieces.size() > kMaxAssetPieces) return TooManyPieces(kMaxAssetPieces);
  if (m.media_type.size() > 0xFFFF) {
    return Detailed(ErrMalformedManifest, "media type is absurdly long");
  }
  if (m.size < 0) return Detailed(ErrMalformedManifest, "negative size");
  if (!CountFitsSize(m.pieces.size(), static_cast<uint64_t>(m.size))) {
    return CountNotSize(m.pieces.size(), static_cast<uint64_t>(m.size));
  }
  std::vector<uint8_t> out(kMagic.begin(), kMagic.end());
  // 21 is the fixed part: 7 for the magic, 8 for the size, 2 for the type length and 4 for the
  // count.
  out.reserve(21 + m.media_type.size() + 32 * m.pieces.size());
  PutBig(out, static_cast<uint64_t>(m.size), 8);
  PutBig(out, m.media_type.size(), 2);
  out.insert(out.end(), m.media_type.begin(), m.media_type.end());
  PutBig(out, m.pieces.size(), 4);
  for (const Hash32& p : m.pieces) out.insert(out.end(), p.begin(), p.end());
  return out;
}

base::Result<AssetManifest> DecodeAssetManifest(base::ByteSpan in) {
  // The smallest manifest, with no type and no pieces, has 21 bytes; this also keeps the two fixed
  // reads below in bounds.
  if (in.size() <= 20 || std::string_view(reinterpret_cast<const char*>(in.data()), 7) != kMagic) {
    return ErrMalformedManifest;
  }
  const uint64_t size = GetBig(in, 7, 8);
  const size_t type_len = GetBig(in, 15, 2);
  // The type and the 4 count bytes must fit behind offset 17. Without this the count would be read
  // past the end and `rest` below could wrap around.
  if (in.size() - 17 < type_len + 4) return ErrMalformedManifest;
  const size_t count = GetBig(in, 17 + type_len, 4);
  if (count > kMaxAssetPieces) {
    return Detailed(ErrAssetTooLarge, fmt::format("claims {} pieces", count));
  }
  const size_t rest = in.size() - 21 - type_len;
  // Equality refuses both missing digests and trailing bytes, and it comes before the resize, so
  // memory is only taken for digests really present. A set top bit would turn the size negative.
  if (rest != 32 * count || (size >> 63) != 0) return ErrMalformedManifest;
  if (!CountFitsSize(count, size)) return CountNotSize(count, size);
  AssetManifest m;
  m.size = static_cast<int64_t>(size);
  m.media_type.assign(reinterpret_cast<const char*>(in.data()) + 17, type_len);
  m.pieces.resize(count);
  for (size_t i = 0; i < count; ++i) {
    std::copy_n(in.data() + 21 + type_len + 32 * i, 32, m.pieces[i].begin());
  }
  return m;
}

size_t AssetPieceLength(const AssetManifest& m, size_t index) {
  // For 1 MiB + 3072 bytes in two pieces, index 0 gives 1 MiB and index 1 gives 3072. The index
  // must be below the count, or the subtraction wraps.
  if (index + 1 < m.pieces.size()) return kAssetPieceSize;
  return static_cast<size_t>(m.size) - kAssetPieceSize * index;
}

// The first 16 bytes of the digest. The reference cannot be computed back from them, which is why
// AssetIn has to search for it.
NoteID AssetIDOf(const AssetRef& ref) {
  base::Sha256 h;
  h.Update(kAssetIDLabel);
  h.Update(ref);
  const base::Sha256Digest d = h.Final();
  NoteID id;
  std::copy_n(d.begin(), id.size(), id.begin());
  return id;
}

ChunkKey ManifestKeyOf(const AssetRef& ref) { return ChunkKey{AssetIDOf(ref), ref}; }

std::optional<ChunkKey> AssetIn(const std::vector<ChunkKey>& keys, const NoteID& id) {
  for (const ChunkKey& k : keys) {
    // The note is compared first, so a hash is spent only on keys filed under this id. A piece's
    // hash yields a different id and is passed over.
    if (k.note == id && AssetIDOf(k.hash) == id) return k;
  }
  return std::nullopt;
}

base::Result<void> CheckAssetChunk(uint8_t kind, base::ByteSpan payload, const ChunkKey& key) {
  if (kind == kKindAssetPiece && (payload.empty() || payload.size() > kAssetPieceSize)) {
    return Detailed(ErrAssetMismatch,
                    fmt::format("piece {} holds {} bytes", ShortHex(key.hash), payload.size()));
  }
  if (base::Sha256Of(payload) != key.hash) {
    return Detailed(ErrAssetMismatch, fmt::format("{} {} does not hash to its key",
                                                  kind == kKindAssetPiece ? "piece" : "manifest",
                                                  ShortHex(key.hash)));
  }
  if (kind == kKindAssetManifest) {
    // A manifest can match its own hash and still sit under a foreign id, where AssetIn would not
    // find it.
    if (AssetIDOf(key.hash) != key.note) {
      return Detailed(ErrAssetMismatch, fmt::format("manifest {} is filed under another asset id",
                                                    ShortHex(key.hash)));
    }
    // Decoded only for its error: a matching hash says nothing about whether the bytes are well
    // formed.
    TAVRY_RETURN_IF_ERROR(DecodeAssetManifest(payload));
  }
  return base::Ok();
}

}  // namespace tavry::vsync
