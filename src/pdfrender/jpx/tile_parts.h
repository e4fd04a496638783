// The tile-part layer of the codestream decoder: SOT values, the loop that reads tile-part
// headers and data until a tile is complete, and the placement of decoded tiles in the output.
//
// Errors wrap ErrCorrupt or ErrUnsupported. Thread safety: none; one decode owns its J2k.
#ifndef TAVRY_PDFRENDER_JPX_TILE_PARTS_H_
#define TAVRY_PDFRENDER_JPX_TILE_PARTS_H_

#include <cstdint>
#include <optional>
#include <span>

#include "base/result.h"
#include "pdfrender/jpx/j2k.h"

namespace tavry::pdfrender::jpx {

struct SotValues {
  uint32_t isot = 0, psot = 0, tpsot = 0, tnsot = 0;
};

// The four fields of an SOT payload; "error reading SOT marker" unless it has 8 bytes.
base::Result<SotValues> ReadSotValues(std::span<const uint8_t> payload);

// Reads tile-part headers and data until a tile can be decoded and lays its tree out; nullopt
// when no tile is left.
base::Result<std::optional<uint32_t>> ReadTileHeader(J2k& j2k, Stream& stream);

// Decodes tile `tileno`, which ReadTileHeader returned, and reads the code after its data.
base::Result<void> DecodeTile(J2k& j2k, Stream& stream, uint32_t tileno);

// Copies the decoded tile into the output image.
base::Result<void> UpdateImageData(J2k& j2k);

// Component origins and sizes of the output at its reduction.
base::Result<void> UpdateImageDimensions(Image& image);

// The output image the main header describes, its components sized for the reduction and without
// samples.
base::Result<Image> OutputImage(const J2k& j2k);

}  // namespace tavry::pdfrender::jpx

#endif  // TAVRY_PDFRENDER_JPX_TILE_PARTS_H_
