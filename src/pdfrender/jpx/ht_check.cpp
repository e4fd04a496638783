#include "pdfrender/jpx/ht_check.h"

#include <algorithm>
#include <span>

#include "pdfrender/jpx/t1.h"

namespace tavry::pdfrender::jpx {
namespace {

// The code-block's bytes in one run: its one chunk in place, or all of them joined in `scratch`.
std::span<const uint8_t> Joined(const TcdCblkDec& cblk, std::vector<uint8_t>& scratch) {
  if (cblk.chunks.size() == 1) return cblk.chunks[0];
  scratch.clear();
  for (std::span<const uint8_t> c : cblk.chunks) scratch.insert(scratch.end(), c.begin(), c.end());
  return scratch;
}

// A MEL segment must not open with a stuffed byte (one after 0xFF) above 0x8F: the block decoder
// takes it for a broken stream. Its first five bytes cover every way the decoder starts reading.
bool MelStartPlausible(std::span<const uint8_t> bytes, uint32_t lcup, uint32_t scup) {
  uint32_t start = lcup - scup, end = std::min(start + 5, lcup);
  for (uint32_t i = start; i < end && i + 1 < bytes.size(); ++i) {
    if (bytes[i] == 0xFF && bytes[i + 1] > 0x8F) return false;
  }
  return true;
}

}  // namespace

bool UsesHighThroughput(const Tcp& tcp) {
  return std::any_of(tcp.tccps.begin(), tcp.tccps.end(),
                     [](const Tccp& t) { return (t.cblksty & kCblkStyHT) != 0; });
}

bool HtBlockPlausible(const TcdCblkDec& cblk, int32_t roishift, std::vector<uint8_t>& scratch) {
  if (roishift != 0) return false;
  if (cblk.mb == 0 || cblk.chunks.empty()) return true;
  std::span<const uint8_t> bytes = Joined(cblk, scratch);
  uint32_t total = 0;
  for (std::span<const uint8_t> c : cblk.chunks) total += static_cast<uint32_t>(c.size());
  uint32_t passes = 0;
  if (cblk.numsegs >= 1) passes += cblk.segs.at(0).real_num_passes;
  if (cblk.numsegs >= 2) passes += cblk.segs.at(1).real_num_passes;
  uint32_t lcup = passes >= 1 ? cblk.segs.at(0).len : 0;
  uint32_t lref = passes >= 2 ? cblk.segs.at(1).len : 0;
  if (passes > 3 || cblk.mb > 30) return false;
  // The missing bit-planes plus one, against the band's count.
  if (cblk.mb + 1 - cblk.numbps > cblk.mb) return false;
  if (lcup < 2 || lcup > total || uint64_t{lcup} + lref > total) return false;
  uint32_t scup = 16u * bytes[lcup - 1] + (bytes[lcup - 2] & 15u);
  if (scup < 2 || scup > lcup || scup > 4079) return false;
  return MelStartPlausible(bytes, lcup, scup);
}

}  // namespace tavry::pdfrender::jpx
