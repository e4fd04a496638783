// Note vector records from any bytes: Decode either refuses them or gives a record whose chunks
// keep start <= end and the header's widths, and which encodes and decodes back to itself.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "embed/note_vectors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto nv = tavry::embed::Decode(std::span(data, size));
  if (!nv.ok()) return 0;
  bool with_static = !nv->static_id.empty() && nv->static_dims > 0;
  for (const auto& c : nv->chunks) {
    if (c.end < c.start || static_cast<int64_t>(c.vec.Dims()) != nv->dims) std::abort();
    if (with_static && static_cast<int64_t>(c.svec.Dims()) != nv->static_dims && !c.svec.Zero()) {
      std::abort();
    }
  }
  // A version 1 header may name a static model and any width without holding static vectors;
  // re-encoding such a record makes a different one, so the round trip leaves the name out.
  if (nv->chunks.empty() || nv->chunks[0].svec.Zero()) {
    nv->static_id.clear();
    nv->static_dims = 0;
  }
  if (nv->dims == 0 && nv->static_dims == 0) return 0;
  auto bytes = tavry::embed::Encode(*nv);
  if (!bytes.ok()) std::abort();
  auto again = tavry::embed::Decode(*bytes);
  // Compared as bytes: a NaN scale is equal to itself only there.
  if (!again.ok() || tavry::embed::Encode(*again).value() != *bytes) std::abort();
  return 0;
}
