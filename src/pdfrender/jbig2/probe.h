// The layout of a standalone file, and the plausibility sniff of an embedded stream.
#ifndef TAVRY_PDFRENDER_JBIG2_PROBE_H_
#define TAVRY_PDFRENDER_JBIG2_PROBE_H_

#include <cstdint>
#include <optional>
#include <span>

#include "base/result.h"

namespace tavry::jbig2 {

struct ProbeConfig {
  std::span<const uint8_t> data;  // from the first segment header on
  bool random_access = false;
  bool little_endian = false;
  int org_mode = 0;
  bool grouped = false;
};

// The best-scoring reading of a standalone file; nullopt when none is plausible.
std::optional<ProbeConfig> ProbeConfigs(std::span<const uint8_t> b);

// Refuses the random-access layout without segment numbers.
base::Result<void> RejectUnsupportedOrg(bool random_access, int org_mode);

// Whether `b` plausibly starts with a segment header; an error wrapping ErrMalformedInput if not.
base::Result<void> SniffEmbeddedJBIG2(std::span<const uint8_t> b);

// Whether an embedded stream's fields are little-endian (a small segment number written so).
inline bool EmbeddedLittleEndian(std::span<const uint8_t> b) {
  return b.size() >= 4 && b[0] != 0 && b[1] == 0 && b[2] == 0 && b[3] == 0;
}

}  // namespace tavry::jbig2

#endif  // TAVRY_PDFRENDER_JBIG2_PROBE_H_
