// The ZIP container as this program writes it, described once. All numbers are little-endian.
//
// Local file header (30 bytes, then the name and the extra field):
//   signature 0x04034b50 (4), version needed (2), flags (2), method (2), time (2), date (2),
//   CRC-32 (4), compressed size (4), uncompressed size (4), name length (2), extra length (2).
// Central directory header (46 bytes, then the name and the extra field):
//   signature 0x02014b50 (4), version made by (2), version needed (2), flags (2), method (2),
//   time (2), date (2), CRC-32 (4), compressed size (4), uncompressed size (4), name length (2),
//   extra length (2), comment length (2), disk (2), internal attributes (2), external
//   attributes (4), offset of the local header (4).
// ZIP64 extended information (extra id 0x0001): in a local header both sizes (8 + 8); in a
//   central header only the fields whose 32-bit slot holds 0xFFFFFFFF, in the order
//   uncompressed size, compressed size, local header offset.
// End of the archive: [ZIP64 end record (56 bytes) and its locator (20 bytes)] then the end
//   record (22 bytes): signature 0x06054b50, disk (2), directory disk (2), entries here (2),
//   entries (2), directory size (4), directory offset (4), comment length (2).
#ifndef TAVRY_ZIPFILE_ZIP_FORMAT_H_
#define TAVRY_ZIPFILE_ZIP_FORMAT_H_

#include <cstdint>

namespace tavry::zipfile::format {

inline constexpr uint32_t kLocalSig = 0x04034b50;
inline constexpr uint32_t kCentralSig = 0x02014b50;
inline constexpr uint32_t kEndSig = 0x06054b50;
inline constexpr uint32_t kZip64EndSig = 0x06064b50;
inline constexpr uint32_t kZip64LocatorSig = 0x07064b50;

inline constexpr uint16_t kZip64ExtraID = 0x0001;
inline constexpr uint16_t kNeeded = 20;       // deflate
inline constexpr uint16_t kNeededZip64 = 45;  // ZIP64 fields
inline constexpr uint16_t kMadeByUnix = (3 << 8) | 45;
inline constexpr uint16_t kFlagUTF8 = 1 << 11;  // names are UTF-8
inline constexpr uint16_t kMethodDeflate = 8;
// ZIP has no empty date: 1980-01-01 00:00, the earliest it can say, stands for "no time".
inline constexpr uint16_t kNoTime = 0;
inline constexpr uint16_t kNoDate = (1 << 5) | 1;
// A regular file readable and writable by its owner only, in the Unix half of the attributes.
inline constexpr uint32_t kExternalAttrs = 0100600u << 16;

inline constexpr uint32_t kLocalSize = 30;
inline constexpr uint32_t kCentralSize = 46;
inline constexpr uint32_t kEndSize = 22;
inline constexpr uint32_t kZip64EndSize = 56;
inline constexpr uint32_t kZip64LocatorSize = 20;
inline constexpr uint16_t kLocalZip64ExtraSize = 20;  // id, length, two sizes

// Offset of the CRC-32 within a local header; the two sizes follow it.
inline constexpr uint32_t kLocalCrcAt = 14;

inline constexpr uint64_t kMax32 = 0xFFFFFFFFu;
inline constexpr uint64_t kMax16 = 0xFFFFu;

}  // namespace tavry::zipfile::format

#endif  // TAVRY_ZIPFILE_ZIP_FORMAT_H_
