// The JP2 file format around a codestream: the box walk up to the codestream box, the header box
// and its sub-boxes, and the colour boxes applied to the decoded image (palette, component
// mapping, channel definitions).
//
//   jpx::Jp2 jp2;
//   jpx::Stream s(file);
//   TAVRY_RETURN_IF_ERROR(jpx::ReadJP2Boxes(jp2, s));   // s now at the codestream
//   ... decode ...
//   TAVRY_RETURN_IF_ERROR(jpx::ApplyColorBoxes(jp2, image));
//
// Every error wraps ErrCorrupt. Box lengths, entry counts and channel counts come from the file
// and are checked against the bytes that are there before anything is sized by them.
// Thread safety: none; one decode owns its Jp2.
#ifndef TAVRY_PDFRENDER_JPX_JP2_H_
#define TAVRY_PDFRENDER_JPX_JP2_H_

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/result.h"
#include "pdfrender/jpx/image.h"
#include "pdfrender/jpx/stream.h"

namespace tavry::pdfrender::jpx {

// Box walk state bits.
inline constexpr uint32_t kJp2StateSignature = 1;
inline constexpr uint32_t kJp2StateFileType = 2;
inline constexpr uint32_t kJp2StateHeader = 4;
inline constexpr uint32_t kJp2StateCodestream = 8;
inline constexpr uint32_t kJp2StateAll = 0x7FFFFFFF;

struct CmapEntry {
  uint16_t cmp = 0;
  uint8_t mtyp = 0;
  uint8_t pcol = 0;
};

struct Palette {
  uint32_t nr_entries = 0;
  uint32_t nr_channels = 0;
  std::vector<uint32_t> entries;  // nr_entries × nr_channels, entry by entry
  std::vector<uint32_t> channel_size;
  std::vector<bool> channel_sign;
  std::optional<std::vector<CmapEntry>> cmap;
};

struct CdefEntry {
  uint16_t cn = 0, typ = 0, asoc = 0;
};

struct Jp2 {
  uint32_t state = 0;
  bool header_read = false;
  bool ihdr_taken = false;
  uint32_t w = 0, h = 0, numcomps = 0, bpc = 0;
  bool color_taken = false;
  uint32_t enumcs = 0;  // 0: no enumerated colour space in the colr box
  std::vector<uint8_t> icc;
  std::optional<Palette> pclr;
  std::optional<std::vector<CdefEntry>> cdef;
};

// Walks the boxes up to the codestream box and leaves `stream` at the codestream's first byte.
// Ends without error, and without the codestream bit, when the boxes end first.
base::Result<void> ReadJP2Boxes(Jp2& jp2, Stream& stream);

// The decoder's colour space for the file's enumerated colour space.
ColorSpace ColorSpaceOf(const Jp2& jp2);

// After decoding: checks the colour boxes against the image, then maps the palette (when it has
// a component mapping) and applies the channel definitions. On error the image is unchanged.
// A palette's mapped channels may hold at most `max_samples` samples in all, counted before any
// is made ("jpx: unsupported: ..." beyond).
base::Result<void> ApplyColorBoxes(Jp2& jp2, Image& image, uint64_t max_samples = UINT64_MAX);

base::Result<void> CheckColor(Jp2& jp2, const Image& image);
base::Result<void> ApplyPclr(const Jp2& jp2, Image& image);
void ApplyCdef(Jp2& jp2, Image& image);

}  // namespace tavry::pdfrender::jpx

#endif  // TAVRY_PDFRENDER_JPX_JP2_H_
