/*
 * Collects packed packet headers from PPM segments and joins them into one buffer. ReadPPM files
 * each segment under its index, through a helper that PPT segments share, and MergePPM later
 * strips the length fields and drops the pieces.
 */
#include "pdfrender/jpx/errors.h"
#include "pdfrender/jpx/j2k.h"

namespace tavry::pdfrender::jpx {

base::Result<void> ReadPPM(J2k& j2k, std::span<const uint8_t> payload) {
  if (payload.size() < 2) return Corrupt("error reading PPM marker");
  j2k.cp.ppm = true;
  return StorePackedHeaders(j2k.cp.ppm_markers, j2k.cp.ppm_markers_set, payload, "Zppm");
}

// `payload` must not be empty; both callers require two bytes. Segments may come in any order:
// index 2 arriving first grows the tables to 3 and leaves 0 and 1 unset. Only views are stored, so
// the input bytes must stay alive until the merge.
base::Result<void> StorePackedHeaders(std::vector<std::span<const uint8_t>>& markers,
                                      std::vector<bool>& set, std::span<const uint8_t> payload,
                                      const char* index_name) {
  uint32_t z = payload[0];
  if (markers.size() < z + 1) {
    markers.resize(z + 1);
    set.resize(z + 1, false);
  }
  if (set[z]) return Corrupt("{} {} already read", index_name, z);
  markers[z] = payload.subspan(1);
  set[z] = true;
  return {};
}

// Joins the packet headers of all segments in Zppm order without their Nppm fields; a group may
// continue into the next segment.
base::Result<void> MergePPM(Cp& cp) {
  if (!cp.ppm) return {};
  std::vector<uint8_t> out;
  // Bytes of the current group still to come from later segments. If Nppm is 10 and 6 bytes
  // remain, 6 are taken and the next segment's first 4 complete the group.
  uint64_t owed = 0;
  for (size_t i = 0; i < cp.ppm_markers.size(); ++i) {
    if (!cp.ppm_markers_set[i]) continue;
    std::span<const uint8_t> seg = cp.ppm_markers[i];
    if (owed >= seg.size()) {
      out.insert(out.end(), seg.begin(), seg.end());
      owed -= seg.size();
      continue;
    }
    out.insert(out.end(), seg.begin(), seg.begin() + static_cast<ptrdiff_t>(owed));
    seg = seg.subspan(static_cast<size_t>(owed));
    owed = 0;
    while (!seg.empty()) {
      if (seg.size() < 4) return Corrupt("not enough bytes to read Nppm");
      Fields f(seg);
      uint32_t nppm = f.U32();
      seg = seg.subspan(4);
      size_t take = std::min<uint64_t>(nppm, seg.size());
      out.insert(out.end(), seg.begin(), seg.begin() + static_cast<ptrdiff_t>(take));
      owed = nppm - take;
      seg = seg.subspan(take);
    }
  }
  // The last group announced more bytes than the segments held.
  if (owed != 0) return Corrupt("corrupted PPM markers");
  cp.ppm_data = std::move(out);
  cp.ppm_markers.clear();
  cp.ppm_markers_set.clear();
  return {};
}

}  // namespace tavry::pdfrender::jpx
