// Tier-2 over the first tile of a codestream, its data taken as everything after the first
// tile-part header: every failure wraps one of the two sentinels, two decoders give the same
// segments, and every chunk is a view inside the tile data.
#include <cstdlib>
#include <vector>

#include "pdfrender/jpx/decode.h"
#include "pdfrender/jpx/errors.h"
#include "pdfrender/jpx/t2.h"

using namespace tavry::pdfrender::jpx;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

struct Outcome {
  bool ok = false;
  std::vector<size_t> chunk_sizes;
};

Outcome Run(std::span<const uint8_t> cs) {
  Outcome out;
  Limits limits;
  limits.max_structure = uint64_t{64} << 20;
  limits.max_pixels = uint64_t{1} << 22;
  auto r = Guarded<bool>([&]() -> tavry::base::Result<bool> {
    J2k j2k(limits);
    Stream s(cs);
    TAVRY_RETURN_IF_ERROR(ReadHeader(j2k, s));
    s.Skip(10);  // the rest of the SOT segment
    std::span<const uint8_t> data = cs.subspan(s.Tell());
    if (data.size() >= 2 && data[0] == 0xFF && data[1] == 0x93) data = data.subspan(2);
    j2k.tcd->budget = 1 << 20;
    TAVRY_RETURN_IF_ERROR(j2k.tcd->InitDecodeTile(0));
    TAVRY_RETURN_IF_ERROR(T2Decode(*j2k.tcd, data));
    for (const TcdTilecomp& tc : j2k.tcd->tile.comps) {
      for (const TcdResolution& res : tc.resolutions) {
        for (uint32_t b = 0; b < res.numbands; ++b) {
          for (const TcdPrecinct& p : res.bands[b].precincts) {
            for (const TcdCblkDec& c : p.cblks) {
              Check(c.real_num_segs <= kMaxPasses + 1 && c.numsegs <= kMaxPasses + 1);
              for (std::span<const uint8_t> ch : c.chunks) {
                Check(ch.empty() || (ch.data() >= data.data() &&
                                     ch.data() + ch.size() <= data.data() + data.size()));
                out.chunk_sizes.push_back(ch.size());
              }
            }
          }
        }
      }
    }
    return true;
  });
  if (!r.ok()) {
    Check(tavry::base::Is(r.error(), ErrCorrupt) || tavry::base::Is(r.error(), ErrUnsupported));
  }
  out.ok = r.ok();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> in(data, size);
  Outcome a = Run(in), b = Run(in);
  Check(a.ok == b.ok && a.chunk_sizes == b.chunk_sizes);
  return 0;
}
