/*
 * Checks the palette mapping and channel definitions against the decoded components, then rewrites
 * those components. ApplyColorBoxes fixes the order: CheckColor first, which may also adjust the
 * mapping, then the palette, then the channel definitions, whose indices count channels after
 * mapping. ApplyPclr and ApplyCdef dereference their optionals without a test, so a direct caller
 * must first make sure that the boxes are present.
 */
#include <algorithm>

#include "pdfrender/jpx/errors.h"
#include "pdfrender/jpx/jp2.h"

namespace tavry::pdfrender::jpx {
namespace {

// A palette without a component mapping is not applied.
bool HasMapping(const Jp2& jp2) { return jp2.pclr && jp2.pclr->cmap; }

// With a mapping, n is the number of palette columns rather than image components: one index
// component with a 3-column palette has 3 channels. Each channel must be named at least once.
base::Result<void> CheckCdef(const Jp2& jp2, uint32_t c) {
  uint32_t n = HasMapping(jp2) ? jp2.pclr->nr_channels : c;
  std::vector<bool> seen(n, false);
  for (const CdefEntry& e : *jp2.cdef) {
    if (e.cn >= n) return Corrupt("invalid component index {} (>= {})", e.cn, n);
    // Associations count from 1, so 5 refers to channel 4. The values 0 and 65535 name no single
    // channel and are exempt.
    if (e.asoc != 0 && e.asoc != 65535 && uint32_t{e.asoc} - 1 >= n) {
      return Corrupt("invalid component index {} (>= {})", e.asoc - 1, n);
    }
    seen[e.cn] = true;
  }
  if (std::find(seen.begin(), seen.end(), false) != seen.end()) {
    return Corrupt("incomplete channel definitions");
  }
  return {};
}

// Expects `used` to hold cmap.size() false values and leaves the referenced columns marked for
// CheckColor. A lookup entry must use the column of its own index; a direct entry must give column
// 0.
bool MappingSane(const std::vector<CmapEntry>& cmap, uint32_t c, std::vector<bool>& used) {
  uint32_t n = static_cast<uint32_t>(cmap.size());
  for (const CmapEntry& e : cmap) {
    if (e.cmp >= c || e.mtyp > 1) return false;
  }
  for (uint32_t i = 0; i < n; ++i) {
    const CmapEntry& e = cmap[i];
    if (e.pcol >= n || (e.mtyp == 1 && used[e.pcol]) || (e.mtyp == 0 && e.pcol != 0) ||
        (e.mtyp == 1 && e.pcol != i)) {
      return false;
    }
    used[e.pcol] = true;
  }
  for (uint32_t j = 0; j < n; ++j) {
    if (!used[j] && cmap[j].mtyp != 0) return false;
  }
  return true;
}

}  // namespace

base::Result<void> CheckColor(Jp2& jp2, const Image& image) {
  uint32_t c = static_cast<uint32_t>(image.comps.size());
  if (jp2.cdef) TAVRY_RETURN_IF_ERROR(CheckCdef(jp2, c));
  if (!HasMapping(jp2)) return {};
  std::vector<CmapEntry>& cmap = *jp2.pclr->cmap;
  std::vector<bool> used(cmap.size(), false);
  if (!MappingSane(cmap, c, used)) return Corrupt("invalid component mapping");
  // One index component whose mapping leaves columns unused means "look every channel up".
  if (c == 1 && std::find(used.begin(), used.end(), false) != used.end()) {
    // Two direct entries {0,0,0} mark only column 0, so they become lookups in columns 0 and 1.
    for (size_t i = 0; i < cmap.size(); ++i) {
      cmap[i].mtyp = 1;
      cmap[i].pcol = static_cast<uint8_t>(i);
    }
  }
  return {};
}

base::Result<void> ApplyPclr(const Jp2& jp2, Image& image) {
  const Palette& p = *jp2.pclr;
  const std::vector<CmapEntry>& cmap = *p.cmap;
  // This pass runs before any channel is made, so a failure leaves the image as it was.
  for (const CmapEntry& e : cmap) {
    const ImageComp& src = image.comps.at(e.cmp);
    if (src.data.empty()) {
      return Corrupt("image->comps[{}].data == NULL in opj_jp2_apply_pclr()", e.cmp);
    }
    if (src.h == 0) return Corrupt("empty palette component");
  }
  std::vector<ImageComp> out;
  out.reserve(cmap.size());
  for (size_t i = 0; i < cmap.size(); ++i) {
    const CmapEntry& e = cmap[i];
    const ImageComp& src = image.comps[e.cmp];
    // The copy keeps the source's size and samples. A direct entry changes only depth and sign.
    ImageComp dst = src;
    dst.prec = p.channel_size[i];
    dst.sgnd = p.channel_sign[i];
    if (e.mtyp == 1) {
      int32_t last = static_cast<int32_t>(p.nr_entries) - 1;
      // Indices outside the table are clamped: with 256 entries, 300 reads entry 255 and -4 reads
      // entry 0. Entries lie row by row, so entry 255, column 2 of 3 is at 255 * 3 + 2 = 767.
      for (int32_t& v : dst.data) {
        size_t k = static_cast<size_t>(std::clamp(v, 0, last));
        v = static_cast<int32_t>(p.entries.at(k * p.nr_channels + e.pcol));
      }
    }
    out.push_back(std::move(dst));
  }
  image.comps = std::move(out);
  return {};
}

void ApplyCdef(Jp2& jp2, Image& image) {
  std::vector<CdefEntry>& cdef = *jp2.cdef;
  size_t c = image.comps.size();
  for (size_t i = 0; i < cdef.size(); ++i) {
    uint16_t cn = cdef[i].cn;
    if (cn >= c) continue;
    uint16_t asoc = cdef[i].asoc;
    if (asoc != 0 && asoc != 65535) {
      uint16_t a = static_cast<uint16_t>(asoc - 1);
      if (a >= c) continue;
      if (cn != a && cdef[i].typ == 0) {
        std::swap(image.comps[cn], image.comps[a]);
        // Later entries must follow the swapped components. For {0,0,3}, {1,0,2}, {2,0,1} the
        // first entry swaps 0 and 2, and the last is renamed to channel 0, already in its place.
        for (size_t j = i + 1; j < cdef.size(); ++j) {
          if (cdef[j].cn == cn) {
            cdef[j].cn = a;
          } else if (cdef[j].cn == a) {
            cdef[j].cn = cn;
          }
        }
      }
    }
    image.comps[cn].alpha = cdef[i].typ;
  }
  jp2.cdef.reset();
}

base::Result<void> ApplyColorBoxes(Jp2& jp2, Image& image, uint64_t max_samples) {
  TAVRY_RETURN_IF_ERROR(CheckColor(jp2, image));
  if (HasMapping(jp2)) {
    // One index component can become 255 channels: counted before they are made.
    uint64_t samples = 0;
    // Counted per mapped channel, not per source: three channels over one 1000 × 1000 component
    // make 3,000,000 samples.
    for (const CmapEntry& e : *jp2.pclr->cmap) {
      const ImageComp& c = image.comps.at(e.cmp);
      samples += uint64_t{c.w} * c.h;
    }
    if (samples > max_samples) {
      return Unsupported(fmt::format("{} samples after palette mapping", samples));
    }
    TAVRY_RETURN_IF_ERROR(ApplyPclr(jp2, image));
  }
  if (jp2.cdef) ApplyCdef(jp2, image);
  return {};
}

}  // namespace tavry::pdfrender::jpx
