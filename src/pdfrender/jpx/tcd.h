// The tile decoder: for the one tile being decoded, the tree of tile components, resolutions,
// bands, precincts and code-blocks (T.800 Annex B) that tier-2 fills and tier-1 decodes.
//
//   TAVRY_RETURN_IF_ERROR(j2k.tcd->InitDecodeTile(tileno));
//
// The tree is rebuilt in place for every tile: arrays keep the storage of elements that stay in
// use. A tile may hold at most kMaxTileStructures precincts plus code-blocks over all its
// components and resolutions, and its tree at most Limits::max_structure bytes; beyond either the
// tile is refused with ErrUnsupported before the storage is made.
// Thread safety: none; one tile is built and decoded at a time.
#ifndef TAVRY_PDFRENDER_JPX_TCD_H_
#define TAVRY_PDFRENDER_JPX_TCD_H_

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/result.h"
#include "pdfrender/jpx/image.h"
#include "pdfrender/jpx/params.h"
#include "pdfrender/jpx/tgt.h"

namespace tavry::pdfrender::jpx {

inline constexpr int64_t kWorkBudget = 134'217'728;
inline constexpr uint64_t kMaxTileStructures = uint64_t{1} << 24;

struct TcdSeg {
  uint32_t len = 0, numpasses = 0, real_num_passes = 0, maxpasses = 0;
  uint32_t numnewpasses = 0, newlen = 0;
};

struct TcdCblkDec {
  std::vector<TcdSeg> segs;                      // made when tier-2 first includes the code-block
  std::vector<std::span<const uint8_t>> chunks;  // views into the tile's data
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  uint32_t mb = 0, numbps = 0, numlenbits = 0, numnewpasses = 0;
  uint32_t numsegs = 0, real_num_segs = 0;
  uint32_t totalpasses = 0;  // over all layers, saturating
  // Passes past the most any code-block can decode are read from the headers and their bytes
  // passed over, but not kept: `spill` is the segment they fill, `spill_len` the bytes the current
  // packet gives them.
  bool spilling = false;
  TcdSeg spill;
  uint64_t spill_len = 0;

  // Zeroes everything but the storage of the segment and chunk arrays.
  void Clear();
};

struct TcdPrecinct {
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  uint32_t cw = 0, ch = 0;
  std::vector<TcdCblkDec> cblks;
  TagTree incltree, imsbtree;
};

struct TcdBand {
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  uint32_t bandno = 0;
  std::vector<TcdPrecinct> precincts;
  int32_t numbps = 0;
  float stepsize = 0;

  bool IsEmpty() const { return x1 <= x0 || y1 <= y0; }
};

struct TcdResolution {
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  uint32_t pw = 0, ph = 0;
  uint32_t numbands = 0;
  std::array<TcdBand, 3> bands;
};

struct TcdTilecomp {
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  uint32_t compno = 0;
  uint32_t numresolutions = 0;
  uint32_t minimum_num_resolutions = 0;
  std::vector<TcdResolution> resolutions;
  std::vector<int32_t> data;
};

struct TcdTile {
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  uint32_t numcomps = 0;
  std::vector<TcdTilecomp> comps;
};

struct TileBudget;
class T1;

class Tcd {
 public:
  // REQUIRES: image and cp outlive the tile decoder.
  Tcd(Image* image, Cp* cp, uint64_t max_structure);
  Tcd(const Tcd&) = delete;
  Tcd& operator=(const Tcd&) = delete;
  ~Tcd();

  // Builds the tree of tile `tileno`. Errors wrap ErrCorrupt, or ErrUnsupported for the limits;
  // after an error the tree is partly built and must not be decoded.
  // REQUIRES: tileno lies inside the tile grid and every component's tccp is read.
  base::Result<void> InitDecodeTile(uint32_t tileno);

  // Decodes the tile InitDecodeTile built from its data into the tile components' buffers:
  // tier-2, tier-1, the inverse wavelet and component transforms and the level shift. The data
  // must stay alive until it returns. Errors wrap ErrCorrupt, or ErrUnsupported for a component
  // past 2^31 samples; the buffers are then partly written.
  base::Result<void> DecodeTile(std::span<const uint8_t> data);

  // Set once DecodeTile has met a tile of high-throughput code-blocks (or a codestream whose
  // capabilities announce them). Such a tile is only read and checked, its samples left zero: the
  // codestream is then decoded whole elsewhere (ht_decode.h).
  bool high_throughput = false;

  Image* image;
  Cp* cp;
  TcdTile tile;
  uint32_t tileno = 0;
  Tcp* tcp = nullptr;
  uint32_t win_x0 = 0, win_y0 = 0, win_x1 = 0, win_y1 = 0;
  int64_t budget = kWorkBudget;
  size_t ppm_offset = 0;  // PPM headers are consumed in packet order across all tiles

 private:
  // The tile component's area and resolution grids, with the precincts charged to `budget`.
  base::Result<void> LayTileComp(uint32_t compno, TileBudget& budget);

  base::Result<void> SizeBuffers();
  base::Result<void> T1Decode();
  // Tier-2 only, and each high-throughput code-block's segments checked.
  base::Result<void> CheckHighThroughput(std::span<const uint8_t> data);
  base::Result<void> DwtDecodeAll();
  base::Result<void> MctDecode();
  void DcLevelShift();

  uint64_t max_structure_;
  std::unique_ptr<T1> t1_;
};

}  // namespace tavry::pdfrender::jpx

#endif  // TAVRY_PDFRENDER_JPX_TCD_H_
