// The record framing shared by note packs and the vector cache, and the reader of a pack.
//
// One pack record: the payload length as an unsigned LEB128 varint (1 to 64 MiB), the 32-byte
// chunk hash, the CRC-32 of the payload (big-endian), the payload.
//
// ScanPack reads a pack as untrusted bytes: a record whose payload fails its checksum is skipped
// and reported; an unreadable header is reported and the scan looks for the next record that
// checks out and is followed by another or by the end of the file; a record cut short at the end of
// the file, or zero bytes to the end, is a torn tail that the next append cuts. No allocation is
// sized by a length the file claims until the file is known to hold that many bytes.
#ifndef TAVRY_VSYNC_BLOBSTORE_PACK_FORMAT_H_
#define TAVRY_VSYNC_BLOBSTORE_PACK_FORMAT_H_

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "base/uvarint.h"
#include "vsync/fsys/fsys.h"
#include "vsync/ids/ids.h"

namespace tavry::vsync {

inline const base::Error ErrBadRecordHeader = base::Error::New("unreadable pack record header");
inline const base::Error ErrBadRecordChecksum = base::Error::New("pack record failed its checksum");

inline constexpr size_t kMaxPackPayload = 67108864;
inline constexpr size_t kRecordFixed = 36;  // hash and checksum

uint32_t Crc32(base::ByteSpan data);
// Whether the payload is four 0xFF bytes: CRC-32 maps them to 0xFFFFFFFF, so storage that reads
// back as 0xFF (erased flash) frames records of that payload that check out. No such record is
// believed, and none is written; no other fill of one byte value checks out.
bool IsErasedFill(base::ByteSpan payload);
// Whether a payload checks out against the checksum `want` stored before it: its CRC-32 matches
// and it is not IsErasedFill.
bool PayloadChecks(uint32_t want, base::ByteSpan payload);
// A record's length: a uvarint, whose longer forms than needed have always been read as well.
// Nothing when `in` ends inside it or it overflows 64 bits.
inline std::optional<base::Uvarint> ReadRecordLength(base::ByteSpan in) {
  return base::ReadUvarint<base::UvarintForms::kAny>(in);
}

// One encoded record. REQUIRES: 1 <= payload.size() <= kMaxPackPayload, !IsErasedFill(payload).
std::vector<uint8_t> PackRecord(const Hash32& hash, base::ByteSpan payload);
// The bytes a record with a payload of `len` bytes takes.
inline int64_t RecordSize(size_t len) {
  return int64_t(base::UvarintSize(len) + kRecordFixed + len);
}

struct PackLoc {
  int64_t off = 0;  // of the payload
  uint32_t len = 0;
  friend bool operator==(const PackLoc&, const PackLoc&) = default;
};

// Bytes of a pack that cannot be read as records.
struct PackDamage {
  int64_t off = 0;
  int64_t len = 0;
  base::Error error;
};

struct PackScan {
  std::map<Hash32, PackLoc> locs;  // the newest good record of each hash
  int64_t end = 0;                 // just past the last good record
  int64_t size = 0;
  std::vector<PackDamage> damage;  // in file order
  // Hashes whose only records failed their checksum.
  std::map<Hash32, base::Error> damaged_hashes;
};

// Scans a pack of `size` bytes. Only read errors of the file are returned.
base::Result<PackScan> ScanPack(File& f, int64_t size);

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_BLOBSTORE_PACK_FORMAT_H_
