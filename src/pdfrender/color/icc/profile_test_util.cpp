/*
 * Writes ICC profiles and tags as byte strings from the inside out: the integer and fixed-point
 * encoders feed the tag builders, and MakeProfile lays the tags' bytes behind a header and a tag
 * table. Multi-byte numbers are big-endian, as ICC requires. Arguments are not validated, so a
 * malformed tag or a false offset comes out as asked.
 */
#include "pdfrender/color/icc/profile_test_util.h"

#include <cmath>

namespace tavry::pdfrender::icc::testing {
namespace {

// Four bytes of type, four zeros, four single bytes and nine 4-byte matrix numbers make 48 bytes,
// the offset where ReadLut goes on to the entry counts or the first curve.
std::string LutHeader(std::string_view type, int nin, int nout, int grid,
                      const std::array<int32_t, 9>& matrix) {
  std::string t = std::string(type) + std::string(4, '\0');
  t += static_cast<char>(nin);
  t += static_cast<char>(nout);
  t += static_cast<char>(grid);
  t += '\0';
  for (int32_t m : matrix) t += Be32(static_cast<uint32_t>(m));
  return t;
}

}  // namespace

std::string Be16(uint16_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }
std::string Be32(uint32_t v) {
  return Be16(static_cast<uint16_t>(v >> 16)) + Be16(static_cast<uint16_t>(v));
}
std::string S15(double v) {
  // Going through int32_t keeps negative numbers in two's complement: -1.0 becomes -65536, written
  // as FF FF 00 00.
  return Be32(static_cast<uint32_t>(static_cast<int32_t>(std::lround(v * 65536))));
}

std::string MakeProfile(const Header& h, const std::vector<TagEntry>& tags) {
  std::string header(128, '\0');
  header.replace(8, 4, Be32(0x02100000));
  header.replace(12, 4, h.device_class);
  header.replace(16, 4, h.space);
  header.replace(20, 4, h.pcs);
  header.replace(36, 4, "acsp");
  std::string table = Be32(static_cast<uint32_t>(tags.size())), body;
  // Where the first tag's data starts: with two tags, 128 + 4 + 24 = 156.
  size_t at = 128 + 4 + 12 * tags.size();
  for (const TagEntry& t : tags) {
    // An override changes the table entry alone; the data is still appended, so the offsets
    // computed for later tags hold.
    const int64_t offset = t.offset >= 0 ? t.offset : static_cast<int64_t>(at + body.size());
    const int64_t size = t.size >= 0 ? t.size : static_cast<int64_t>(t.data.size());
    table += t.sig + Be32(static_cast<uint32_t>(offset)) + Be32(static_cast<uint32_t>(size));
    body += t.data;
  }
  std::string out = header + table + body;
  const int64_t declared = h.declared >= 0 ? h.declared : static_cast<int64_t>(out.size());
  out.replace(0, 4, Be32(static_cast<uint32_t>(declared)));
  return out;
}

std::string XyzTag(double x, double y, double z) {
  return "XYZ " + std::string(4, '\0') + S15(x) + S15(y) + S15(z);
}

std::string CurvTag(double gamma) {
  // A gamma of 2.2 becomes 563 (02 33), which reads back as about 2.199.
  const auto fixed = static_cast<uint16_t>(std::lround(gamma * 256));
  return "curv" + std::string(4, '\0') + Be32(1) + Be16(fixed);
}

std::string ParaTag3(const std::array<double, 5>& gabcd) {
  std::string t = "para" + std::string(4, '\0') + Be16(3) + Be16(0);
  for (double v : gabcd) t += S15(v);
  return t;
}

std::string SrgbCurveTag() { return ParaTag3({2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045}); }

std::string Mft2(int nin, int nout, int grid, const std::array<int32_t, 9>& matrix,
                 uint16_t in_entries, uint16_t out_entries, const std::vector<uint16_t>& values) {
  std::string t = LutHeader("mft2", nin, nout, grid, matrix);
  t += Be16(in_entries) + Be16(out_entries);
  for (uint16_t v : values) t += Be16(v);
  return t;
}

std::string Mft1(int nin, int nout, int grid, std::string_view table) {
  std::string t = LutHeader("mft1", nin, nout, grid, kIdentity);
  const auto ramps = [&t](int n) {
    for (int c = 0; c < n; ++c) {
      for (int i = 0; i < 256; ++i) t += static_cast<char>(i);
    }
  };
  ramps(nin);
  t += table;
  ramps(nout);
  return t;
}

}  // namespace tavry::pdfrender::icc::testing
