// Main headers and tile structures of codestreams and JP2 files under a 64 MiB structure budget:
// every failure wraps one of the two sentinels, a second read of the same bytes gives the same
// header, and a tile tree rebuilt in place over the previous tile equals one built afresh.
#include <cstdlib>
#include <string>

#include "fmt/format.h"
#include "pdfrender/jpx/decode.h"
#include "pdfrender/jpx/dump_test_util.h"
#include "pdfrender/jpx/errors.h"

using namespace tavry::pdfrender::jpx;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckError(const tavry::base::Error& e) {
  Check(tavry::base::Is(e, ErrCorrupt) || tavry::base::Is(e, ErrUnsupported));
}

Limits FuzzLimits() {
  Limits l;
  l.max_structure = uint64_t{64} << 20;
  l.max_pixels = uint64_t{1} << 24;
  return l;
}

tavry::base::Result<std::unique_ptr<J2k>> Open(std::span<const uint8_t> data) {
  if (data.size() >= 2 && data[0] == 0xFF && data[1] == 0x4F) return OpenJ2K(data, FuzzLimits());
  auto r = OpenJP2(data, FuzzLimits());
  if (!r.ok()) return r.error();
  return std::move(r->j2k);
}

// The tile tree as text: every area and count that tier-2 and tier-1 rely on.
std::string Digest(const TcdTile& t) {
  std::string out = fmt::format("{} {} {} {}\n", t.x0, t.y0, t.x1, t.y1);
  for (const TcdTilecomp& tc : t.comps) {
    out += fmt::format("c {} {} {} {} {}\n", tc.x0, tc.y0, tc.x1, tc.y1, tc.numresolutions);
    for (uint32_t r = 0; r < tc.numresolutions; ++r) {
      const TcdResolution& res = tc.resolutions[r];
      out += fmt::format("r {} {} {} {} {} {}\n", res.x0, res.y0, res.x1, res.y1, res.pw, res.ph);
      for (uint32_t b = 0; b < res.numbands; ++b) {
        const TcdBand& band = res.bands[b];
        Check(band.precincts.size() == uint64_t{res.pw} * res.ph);
        out += fmt::format("b {} {} {} {} {} {}\n", band.x0, band.y0, band.x1, band.y1, band.numbps,
                           band.stepsize);
        for (const TcdPrecinct& p : band.precincts) {
          Check(p.cblks.size() == uint64_t{p.cw} * p.ch);
          out += fmt::format("p {} {} {} {} {} {}\n", p.x0, p.y0, p.x1, p.y1, p.cw, p.ch);
          for (const TcdCblkDec& c : p.cblks) {
            Check(c.numsegs == 0 && c.chunks.empty());
            out += fmt::format("{} {} {} {};", c.x0, c.y0, c.x1, c.y1);
          }
        }
      }
    }
  }
  return out;
}

tavry::base::Result<std::string> BuildTile(J2k& j2k, uint32_t tileno) {
  return Guarded<std::string>([&]() -> tavry::base::Result<std::string> {
    TAVRY_RETURN_IF_ERROR(j2k.tcd->InitDecodeTile(tileno));
    return Digest(j2k.tcd->tile);
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> in(data, size);
  auto first = Open(in);
  auto second = Open(in);
  Check(first.ok() == second.ok());
  if (!first.ok()) {
    CheckError(first.error());
    Check(first.error().Text() == second.error().Text());
    return 0;
  }
  Check(DumpHeader(**first) == DumpHeader(**second));
  uint32_t tiles = static_cast<uint32_t>(std::min<size_t>((*first)->cp.tcps.size(), 4));
  for (uint32_t t = 0; t < tiles; ++t) {
    auto reused = BuildTile(**first, t);
    auto fresh = BuildTile(**Open(in), t);
    Check(reused.ok() == fresh.ok());
    if (!reused.ok()) {
      CheckError(reused.error());
      continue;
    }
    Check(*reused == *fresh);
  }
  return 0;
}
