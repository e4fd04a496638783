// The codestream decoder record and its main header: SOC, SIZ and the marker segments up to the
// first SOT. Each marker reader is handed exactly its segment's payload (the bytes after the code
// and the length), so a malformed segment cannot consume bytes of the next one.
//
//   jpx::J2k j2k(limits);
//   jpx::Stream s(codestream);
//   TAVRY_RETURN_IF_ERROR(jpx::ReadHeaderProcedure(j2k, s));
//
// Every error wraps ErrCorrupt, or ErrUnsupported for a limit; on error the record is left as far
// as it was filled and must not be decoded. Thread safety: none; one decode owns its J2k.
#ifndef TAVRY_PDFRENDER_JPX_J2K_H_
#define TAVRY_PDFRENDER_JPX_J2K_H_

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/result.h"
#include "pdfrender/jpx/image.h"
#include "pdfrender/jpx/params.h"
#include "pdfrender/jpx/stream.h"
#include "pdfrender/jpx/tcd.h"

namespace tavry::pdfrender::jpx {

// Decoder states, a set of flags.
inline constexpr uint32_t kStateMHSOC = 1;
inline constexpr uint32_t kStateMHSIZ = 2;
inline constexpr uint32_t kStateMH = 4;
inline constexpr uint32_t kStateTPHSOT = 8;
inline constexpr uint32_t kStateTPH = 16;
inline constexpr uint32_t kStateNEOC = 64;
inline constexpr uint32_t kStateDATA = 128;
inline constexpr uint32_t kStateEOC = 256;
inline constexpr uint32_t kStateERR = 0x8000;

inline constexpr uint32_t kMarkerSOC = 0xFF4F;
inline constexpr uint32_t kMarkerSOT = 0xFF90;
inline constexpr uint32_t kMarkerSOD = 0xFF93;
inline constexpr uint32_t kMarkerEOC = 0xFFD9;
inline constexpr uint32_t kMarkerPPT = 0xFF61;

struct J2k;

// A row of the marker table: the decoder states a marker may appear in and its reader, given the
// segment payload; null for SOT, PPT and SOP, which the tile-part loop reads, and for unknown
// codes.
struct MarkerHandler {
  uint32_t id;
  uint32_t states;
  base::Result<void> (*reader)(J2k&, std::span<const uint8_t>);
};

// The row of `id`; an unknown code gives a row of id 0 allowed in main and tile-part headers.
const MarkerHandler& LookupMarker(uint32_t id);

struct J2k {
  explicit J2k(const Limits& l) : limits(l) { cp.reduce = l.reduce; }
  J2k(const J2k&) = delete;
  J2k& operator=(const J2k&) = delete;

  Cp cp;
  Image header_image;  // the image as the header describes it
  Tcp default_tcp;
  uint32_t state = 0;
  uint32_t start_tile_x = 0, start_tile_y = 0, end_tile_x = 0, end_tile_y = 0;
  uint32_t current_tile_number = 0;
  uint32_t ihdr_w = 0, ihdr_h = 0;  // from a JP2 image header box, 0 without one
  Limits limits;
  std::unique_ptr<Tcd> tcd;  // made once the main header is read

  // Tile-part reading: the bytes of the current tile part left to read, and its flags.
  uint32_t sot_length = 0;
  bool last_tile_part = false;  // a tile part of Psot 0 ran to the end of the codestream
  bool can_decode = false;      // the current tile's last tile part has been read
  bool tp_corr_checked = false, tp_correction = false;
  size_t last_sot_read_pos = 0;
  Image* output = nullptr;  // the image being decoded
  // The codestream from its SOC to the end of the input; a view, so the input must outlive it.
  std::span<const uint8_t> codestream;

  // The record a COD, COC, QCD, QCC, POC, RGN or Part 2 marker changes.
  Tcp& TargetTcp();
  uint32_t NumComps() const { return static_cast<uint32_t>(header_image.comps.size()); }
};

// The main header, from SOC to the first SOT, whose code it consumes; PPM segments are merged.
base::Result<void> ReadHeaderProcedure(J2k& j2k, Stream& stream);

// Gives every tile the main header's parameters (its own component records, the Part 2 records
// shared until a tile-part header changes them) and makes the tile decoder.
void CopyDefaultTcpAndCreateTcd(J2k& j2k);

// Decodes every tile after the main header from `stream`, which ReadHeader left after the first
// SOT code, and returns the image. Errors wrap ErrCorrupt or ErrUnsupported; no image then.
base::Result<Image> Decode(J2k& j2k, Stream& stream);

// Marker readers, each given the segment payload.
base::Result<void> ReadSIZ(J2k& j2k, std::span<const uint8_t> payload);
base::Result<void> ReadCOD(J2k& j2k, std::span<const uint8_t> payload);
base::Result<void> ReadCOC(J2k& j2k, std::span<const uint8_t> payload);
base::Result<void> ReadQCD(J2k& j2k, std::span<const uint8_t> payload);
base::Result<void> ReadQCC(J2k& j2k, std::span<const uint8_t> payload);
base::Result<void> ReadPOC(J2k& j2k, std::span<const uint8_t> payload);
base::Result<void> ReadRGN(J2k& j2k, std::span<const uint8_t> payload);
base::Result<void> ReadPPM(J2k& j2k, std::span<const uint8_t> payload);
base::Result<void> ReadCAP(J2k& j2k, std::span<const uint8_t> payload);
base::Result<void> MergePPM(Cp& cp);
// Keeps a PPM or PPT payload (its first byte the index) by index; an index seen twice fails with
// "<index_name> <n> already read". REQUIRES: the payload is not empty.
base::Result<void> StorePackedHeaders(std::vector<std::span<const uint8_t>>& markers,
                                      std::vector<bool>& set, std::span<const uint8_t> payload,
                                      const char* index_name);
base::Result<void> ReadMCT(J2k& j2k, std::span<const uint8_t> payload);
base::Result<void> ReadMCC(J2k& j2k, std::span<const uint8_t> payload);
base::Result<void> ReadMCO(J2k& j2k, std::span<const uint8_t> payload);
base::Result<void> ReadCBD(J2k& j2k, std::span<const uint8_t> payload);
base::Result<void> ReadSOT(J2k& j2k, std::span<const uint8_t> payload);
base::Result<void> ReadPPT(J2k& j2k, std::span<const uint8_t> payload);
// The tile's PPT segments joined in Zppt order, once, before its packets are read.
base::Result<void> MergePPT(Tcp& tcp);

// Component origins and reduced sizes of the header image after SIZ.
void ImageCompHeaderUpdate(Image& image, const Cp& cp);

// x + y saturating at 2^32 − 1.
inline uint32_t SatAdd(uint32_t x, uint32_t y) {
  uint64_t s = uint64_t{x} + y;
  return s > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(s);
}
// ceil(a / b) without overflow. REQUIRES: b > 0.
inline uint32_t CeilDiv(uint32_t a, uint32_t b) {
  return static_cast<uint32_t>((uint64_t{a} + b - 1) / b);
}
// ceil(a / 2^n), computed in 64 bits; 0 for n ≥ 64.
inline uint32_t CeilDivPow2(uint32_t a, uint32_t n) {
  if (n >= 64) return 0;
  if (n >= 33) return a == 0 ? 0 : 1;
  return static_cast<uint32_t>((uint64_t{a} + (uint64_t{1} << n) - 1) >> n);
}

}  // namespace tavry::pdfrender::jpx

#endif  // TAVRY_PDFRENDER_JPX_J2K_H_
