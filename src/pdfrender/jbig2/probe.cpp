/*
 * Guesses the layout of a standalone file and checks that an embedded stream plausibly starts with
 * a segment header. ProbeConfigs matches the file signature, has Score read the first header under
 * each candidate layout and keeps the best result. SniffEmbeddedJBIG2 makes a similar walk over a
 * single header, but returns an error instead of a score. Both use Read32, which leaves bounds to
 * its caller.
 */
#include "pdfrender/jbig2/probe.h"

#include <algorithm>
#include <cstring>

#include "pdfrender/jbig2/decoder.h"
#include "pdfrender/jbig2/segment/segment.h"

namespace tavry::jbig2 {

namespace {

struct Candidate {
  size_t offset;
  bool random_access;
  bool little_endian;
  int org_mode;
};

constexpr Candidate kCandidates[] = {
    {9, true, false, 0},   {9, false, false, 0}, {9, true, false, 1},
    {13, false, false, 0}, {13, false, true, 0}, {9, false, true, 0},
};

uint32_t Read32(std::span<const uint8_t> b, size_t at, bool little_endian) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    // Little-endian input is read from its last byte back, so 01 00 00 00 gives 1.
    size_t k = little_endian ? at + 3 - static_cast<size_t>(i) : at + static_cast<size_t>(i);
    v = v << 8 | b[k];
  }
  return v;
}

// The candidate's score and whether it reads as the grouped layout; nullopt when skipped.
std::optional<std::pair<int, bool>> Score(std::span<const uint8_t> b, const Candidate& c) {
  const size_t n = b.size();
  const size_t o = c.offset;
  // Needs at least 9 bytes, which ProbeConfigs has checked.
  const uint8_t f = b[8];
  if (n <= o + 5) return std::nullopt;
  bool pages_absent = (f & 2) != 0;
  // Flag bit 1 says that the 4-byte page count is missing, so the first segment starts at 9 with
  // the bit set and at 13 without it.
  if ((pages_absent && o == 13) || (!pages_absent && o == 9)) return std::nullopt;
  bool numbered = c.org_mode == 1 || !c.random_access;
  uint32_t number = 0;
  size_t q = o;
  if (numbered) {
    if (n <= o + 4) return std::nullopt;
    number = Read32(b, o, c.little_endian);
    q = o + 4;
  }
  if (n <= q + 1) return std::nullopt;
  // A count of 7 marks the long form of the referred-to list, which is not parsed here.
  if ((b[q + 1] >> 5) == 7) return std::nullopt;
  // Referred-to numbers widen with the segment's own number: 1 byte up to 256, 2 up to 65536, then
  // 4.
  size_t s = (c.random_access && c.org_mode != 1) ? 1 : number > 65536 ? 4 : number > 256 ? 2 : 1;
  size_t h = (q - o) + 2 + (b[q + 1] >> 5) * s;
  if (numbered) h += (b[q] & 0x40) ? 4 : 1;
  // The data length sits here. A numbered header at 13 with no references and a 1-byte page field
  // has h = 4 + 2 + 1 = 7, so t = 20.
  size_t t = o + h;
  if (n <= t + 3) return std::nullopt;
  uint32_t w = Read32(b, t, c.little_endian);
  // A length beyond the remaining bytes rules the candidate out: all the bonuses together add 60,
  // and −20 stays below the starting best of −1.
  int score = (t + 4 <= n && w <= n - t - 4) ? 50 : -80;
  if (w != 0) score += 10;
  if (c.random_access == ((f & 1) != 0)) score += 10;
  bool grouped = false;
  if (n > t + 9) {
    uint32_t v = Read32(b, t + 4, false);
    int k = b[t + 8] & 0x3F;
    // A small number and a plausible type right after the length suggest a second header, not
    // segment data.
    if (v >= 1 && v <= 999 && k >= 1 && k <= 62) {
      grouped = true;
      score += 40;
    }
  }
  return std::make_pair(score, grouped);
}

}  // namespace

std::optional<ProbeConfig> ProbeConfigs(std::span<const uint8_t> b) {
  if (b.size() < 8 || std::memcmp(b.data(), kFileHeaderId, 8) != 0) return std::nullopt;
  if (b.size() < 9) return std::nullopt;
  int best = -1;
  std::optional<ProbeConfig> out;
  for (const Candidate& c : kCandidates) {
    auto scored = Score(b, c);
    // On a tie the earlier candidate stays, so the table's order matters.
    if (!scored || scored->first <= best) continue;
    best = scored->first;
    out = ProbeConfig{b.subspan(c.offset), c.random_access, c.little_endian, c.org_mode,
                      scored->second};
  }
  return out;
}

base::Result<void> RejectUnsupportedOrg(bool random_access, int org_mode) {
  if (random_access && org_mode != 1) {
    return base::Error::Wrap(
        "jbig2: random-access sequential organization (T.88 Annex E mode 0) not implemented: ",
        ErrUnsupportedFeature);
  }
  return base::Ok();
}

base::Result<void> SniffEmbeddedJBIG2(std::span<const uint8_t> b) {
  auto fail = [](const char* text) { return base::Error::Wrap(text, ErrMalformedInput); };
  const size_t n = b.size();
  if (n < 11) return fail("jbig2: input too short to contain a segment header: ");
  if (segment::TypeInfo(b[4] & 0x3F).first == 0) {
    return fail("jbig2: input does not look like a segment stream (invalid first segment type): ");
  }
  // The long reference form is accepted without a length check, as its size is not worked out
  // here.
  if ((b[5] >> 5) == 7) return base::Ok();
  size_t r = b[5] >> 5;
  size_t p = (b[4] & 0x40) ? 4 : 1;
  // The length field ends at r + p + 10, so this also bounds the read below.
  if (n < r + p + 10)
    return fail("jbig2: input too short for first segment's declared header layout: ");
  uint32_t length = Read32(b, r + p + 6, EmbeddedLittleEndian(b));
  // 0xFFFFFFFF stands for an unknown length and passes; otherwise up to four times the input size
  // is tolerated.
  if (length != 0xFFFFFFFF && uint64_t{length} > 4 * uint64_t{n}) {
    return fail("jbig2: first segment declares implausible data length: ");
  }
  return base::Ok();
}

}  // namespace tavry::jbig2
