// vec.cache: every note's sealed vector record in one file, framed and checked.
#include "base/os_error.h"
#include "vsync/blobstore/blobstore.h"

namespace tavry::vsync {
namespace {

constexpr std::string_view kMagic = "VCAC1\n";
// Only sizes the reservation in SaveVectorCache; a wrong estimate costs memory or a reallocation,
// not correctness.
constexpr size_t kEntryEstimate = 1552;

}  // namespace

// An entry is the 16-byte note id, the payload length as a uvarint, a big-endian CRC-32 and the
// payload. A 1500-byte payload takes 16 + 2 + 4 + 1500 = 1522 bytes.
base::Result<void> FSBlobStore::SaveVectorCache(
    const std::map<NoteID, std::vector<uint8_t>>& entries) {
  std::vector<uint8_t> out;
  out.reserve(kMagic.size() + kEntryEstimate * entries.size());
  out.insert(out.end(), kMagic.begin(), kMagic.end());
  for (const auto& [note, payload] : entries) {
    // A note with an empty payload is left out, so it is absent after loading.
    if (payload.empty()) continue;
    out.insert(out.end(), note.begin(), note.end());
    base::AppendUvarint(out, payload.size());
    auto crc = base::BigEndian32(Crc32(payload));
    out.insert(out.end(), crc.begin(), crc.end());
    out.insert(out.end(), payload.begin(), payload.end());
  }
  TAVRY_RETURN_IF_ERROR(EnsureDir(root_));
  return fs_.ReplaceFile(root_ + "/vec.cache", std::string(out.begin(), out.end()), 0644);
}

// A missing file gives an empty optional, while a file holding just the magic gives an empty map.
// Damage after the magic is no error: the entries read before it are returned.
base::Result<std::optional<std::map<NoteID, std::vector<uint8_t>>>> FSBlobStore::LoadVectorCache() {
  using Entries = std::map<NoteID, std::vector<uint8_t>>;
  auto text = fs_.ReadFile(root_ + "/vec.cache");
  if (!text.ok()) {
    if (base::Is(text.error(), base::ErrNotExist)) return std::optional<Entries>();
    return text.error();
  }
  // Recorded before the magic is checked, so a rejected file's size counts too.
  vec_cache_bytes_ = int64_t(text->size());
  base::ByteSpan b = base::Bytes(*text);
  if (b.size() < kMagic.size() || !std::equal(kMagic.begin(), kMagic.end(), b.begin())) {
    return base::Error::New("vsync: not a vector cache");
  }
  Entries out;
  b = b.subspan(kMagic.size());
  // A damaged entry ends the reading: what follows it cannot be framed with confidence.
  while (b.size() >= 16) {
    NoteID note;
    std::copy_n(b.begin(), 16, note.begin());
    auto len = ReadRecordLength(b.subspan(16));
    // Bounding the length by the bytes left keeps the later cast to size_t lossless.
    if (!len || len->value > b.size()) break;
    size_t at = 16 + len->size;
    // Subtracting from the size instead of adding to the length avoids overflow; at cannot exceed
    // b.size(), because the length was read from within b.
    if (b.size() - at < 4 || b.size() - at - 4 < len->value) break;
    base::ByteSpan payload = b.subspan(at + 4, size_t(len->value));
    uint32_t want =
        uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
    if (Crc32(payload) != want) break;
    // If a note appears twice, the later entry replaces the earlier one.
    out[note].assign(payload.begin(), payload.end());
    b = b.subspan(at + 4 + payload.size());
  }
  return std::optional<Entries>(std::move(out));
}

base::Result<void> FSBlobStore::DropVectorCache() {
  auto removed = fs_.Remove(root_ + "/vec.cache");
  // An already missing file counts as dropped, so repeated calls succeed.
  if (!removed.ok() && !base::Is(removed.error(), base::ErrNotExist)) return removed;
  return base::Ok();
}

}  // namespace tavry::vsync
