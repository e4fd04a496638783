/*
 * Frames data as chunks and splits an input back into them, with SHA-256 tying type, length and
 * data together. Writers either append a header for data they already hold, or append one ahead,
 * write the data in place and seal it afterwards. Readers go through parseHeader and then take the
 * data, checking its checksum at once or handing one large document chunk to a LateHash. In that
 * case the chunk's hash and checksum result come only from LateHash::Hash.
 */
#include "crdt/storage/chunk.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "base/panic.h"
#include "base/sha256.h"
#include "crdt/encoding/leb128.h"

namespace tavry::crdt::storage {

using base::Error;

std::string ToString(ChunkType type) {
  switch (type) {
    case ChunkType::kDocument:
      return "Document";
    case ChunkType::kChange:
      return "Change";
    case ChunkType::kCompressed:
      return "Compressed";
    case ChunkType::kBundle:
      return "Bundle";
  }
  return "Unknown";
}

bool Header::ChecksumValid() const {
  // Compares only the first four hash bytes, and needs `hash` filled in beforehand.
  return std::equal(checksum_bytes.begin(), checksum_bytes.end(), hash.bytes.begin());
}

ChangeHash ComputeHash(ChunkType type, ByteView data) {
  // The type byte and the length bytes, kept off the heap: every commit hashes here.
  std::array<uint8_t, 1 + kMaxLengthBytes> prefix{static_cast<uint8_t>(type)};
  size_t used = 1;
  // Seven bits at a time, lowest first, with the high bit set while more follow: 300 gives AC 02,
  // so `used` ends at 3. A length of 0 still writes one byte.
  for (uint64_t n = data.size();; n >>= 7) {
    prefix[used++] = static_cast<uint8_t>((n & 0x7F) | (n >= 0x80 ? 0x80 : 0));
    if (n < 0x80) break;
  }
  // One context per thread, begun again for each hash: making one costs more than hashing a
  // small change.
  thread_local base::Sha256 h;
  h.Reset();
  // Only the bytes in use are hashed; the zero tail of `prefix` would change the result.
  h.Update(ByteView(prefix).first(used));
  h.Update(data);
  return ChangeHash{h.Final()};
}

std::array<uint8_t, kChecksumSize> Checksum(ChunkType type, ByteView data) {
  ChangeHash hash = ComputeHash(type, data);
  std::array<uint8_t, kChecksumSize> sum;
  std::copy_n(hash.bytes.begin(), kChecksumSize, sum.begin());
  return sum;
}

void AppendHeader(Bytes& out, ChunkType type, ByteView data) {
  // `out` may already hold earlier chunks, so the start is kept as an index, which stays good when
  // the vector reallocates. For the same reason `data` must not view `out`.
  size_t at = out.size();
  AppendHeaderAhead(out, type, data.size());
  auto sum = Checksum(type, data);
  std::copy(sum.begin(), sum.end(), out.begin() + static_cast<ptrdiff_t>(at + kMagicSize));
}

void AppendHeaderAhead(Bytes& out, ChunkType type, size_t data_size) {
  out.insert(out.end(), kMagic.begin(), kMagic.end());
  out.insert(out.end(), kChecksumSize, 0);
  out.push_back(static_cast<uint8_t>(type));
  encoding::AppendULEB128(out, data_size);
}

void SealHeader(Bytes& out, size_t chunk_at, ChunkType type) {
  // Reads the length back from the header itself. The chunk must be the last thing in `out`, since
  // everything after the length field counts as its data: with `chunk_at` 0 and 300 bytes of data,
  // the length takes bytes 9 and 10 and `out` must be 311 bytes long.
  Reader r(ByteView(out).subspan(chunk_at + kFixedHeaderSize));
  auto length = r.ReadULEB128();
  // A writer that wrote other than it declared would leave a chunk no reader takes.
  if (!length.ok() || r.Remaining() != *length) {
    throw base::Panic("chunk data differs in length from its header");
  }
  auto sum = Checksum(type, ByteView(out).last(r.Remaining()));
  std::copy(sum.begin(), sum.end(), out.begin() + static_cast<ptrdiff_t>(chunk_at + kMagicSize));
}

namespace {

// With `hash` false the returned header's hash is left unset, and the caller must fill it in or
// leave it to a LateHash. `input_size` has to be the size of the whole input behind `r`, since
// offsets are worked out from it.
Result<Header> parseHeader(Reader& r, size_t input_size, bool hash) {
  auto magic = r.ReadBytes(kMagicSize);
  if (!magic.ok()) return Error::Wrap("reading magic bytes: ", magic.error());
  if (!std::equal(magic->begin(), magic->end(), kMagic.begin())) {
    return Error::New("invalid magic bytes: " + types::HexOf(*magic));
  }
  auto checksum = r.ReadBytes(kChecksumSize);
  if (!checksum.ok()) return Error::Wrap("reading checksum: ", checksum.error());
  auto type = r.ReadByte();
  if (!type.ok()) return Error::Wrap("reading chunk type: ", type.error());
  if (*type > kMaxChunkType) return Error::New(fmt::format("unknown chunk type: {}", *type));
  auto length = r.ReadULEB128();
  if (!length.ok()) return Error::Wrap("reading data length: ", length.error());
  size_t offset = input_size - r.Remaining();
  // Compared unsigned, before the casts to int64_t below, so a huge length is refused instead of
  // turning negative.
  if (*length > r.Remaining()) {
    return Error::New(fmt::format("chunk data extends beyond input: offset {} + len {} > {}",
                                  offset, *length, input_size));
  }
  // A copy of the reader takes the data, which leaves `r` just after the length field for the
  // caller.
  Reader peek = r;
  ByteView data = *peek.ReadBytes(static_cast<int64_t>(*length));
  Header h;
  std::copy(checksum->begin(), checksum->end(), h.checksum_bytes.begin());
  h.type = static_cast<ChunkType>(*type);
  h.data_len = static_cast<int64_t>(*length);
  h.header_size = static_cast<int64_t>(kFixedHeaderSize + encoding::ULEBSize(*length));
  if (hash) h.hash = ComputeHash(h.type, data);
  return h;
}

Error checksumMismatch(size_t offset) {
  return Error::New(fmt::format("checksum mismatch at offset {}", offset));
}

Result<std::vector<Chunk>> parseChunks(ByteView input, LateHash* late) {
  Reader r(input);
  std::vector<Chunk> chunks;
  while (!r.Done()) {
    auto header = parseHeader(r, input.size(), /*hash=*/false);
    if (!header.ok()) {
      size_t at = input.size() - r.Remaining();
      return Error::Wrap(fmt::format("parsing chunk header at offset {}: ", at), header.error());
    }
    const size_t offset = input.size() - r.Remaining();
    // parseHeader has already checked that this many bytes remain, so the read cannot fail.
    const ByteView data = *r.ReadBytes(header->data_len);
    // Only one chunk can go to `late`; once it has started, further large documents are hashed
    // here like the rest.
    if (late != nullptr && !late->Started() && header->type == ChunkType::kDocument &&
        header->data_len >= LateHash::kLeastBytes) {
      late->Start(*header, data, offset);
    } else {
      header->hash = ComputeHash(header->type, data);
      // The checksum of a compressed chunk covers the inflated change, not the bytes stored here,
      // so DecompressChangeChunk checks it instead.
      if (header->type != ChunkType::kCompressed && !header->ChecksumValid()) {
        return checksumMismatch(offset);
      }
    }
    chunks.push_back(Chunk{*header, header->type, data});
  }
  return chunks;
}

}  // namespace

Result<Header> ParseHeader(Reader& r, size_t input_size) {
  return parseHeader(r, input_size, /*hash=*/true);
}

Result<std::vector<Chunk>> ParseChunks(ByteView input) { return parseChunks(input, nullptr); }

Result<std::vector<Chunk>> ParseChunks(ByteView input, LateHash& late) {
  return parseChunks(input, &late);
}

void LateHash::Start(const Header& header, ByteView data, size_t offset) {
  stored_ = header.checksum_bytes;
  offset_ = offset;
  const ChunkType type = header.type;
  try {
    // The task captures the view, not the bytes, so the input must stay in place until the hash is
    // done. launch::async starts it now rather than at the first get().
    hash_ = std::async(std::launch::async, [type, data] { return ComputeHash(type, data); });
  } catch (const std::system_error&) {
    // No thread to be had: the hash is worked out here, as it would have been.
    got_ = ComputeHash(type, data);
    done_ = true;
  }
}

Result<ChangeHash> LateHash::Hash() {
  if (!done_) {
    // get() can be called once and leaves the future invalid; `done_` keeps Started() true and
    // lets later calls reuse `got_`.
    got_ = hash_.get();
    done_ = true;
  }
  if (!std::equal(stored_.begin(), stored_.end(), got_.bytes.begin())) {
    return checksumMismatch(offset_);
  }
  return got_;
}

}  // namespace tavry::crdt::storage
