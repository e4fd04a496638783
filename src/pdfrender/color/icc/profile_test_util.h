// Hand-made ICC profiles and tags for the tests of the profile reader and the transforms.
//
//   std::string p = MakeProfile({.space = "GRAY"}, {{"kTRC", CurvTag(1.0)}});
#ifndef TAVRY_PDFRENDER_COLOR_ICC_PROFILE_TEST_UTIL_H_
#define TAVRY_PDFRENDER_COLOR_ICC_PROFILE_TEST_UTIL_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavry::pdfrender::icc::testing {

std::string Be16(uint16_t v);
std::string Be32(uint32_t v);
// An s15Fixed16 number, rounded.
std::string S15(double v);

struct TagEntry {
  std::string sig;
  std::string data;
  int64_t offset = -1;  // where the table says it is; -1 for where it is written
  int64_t size = -1;
};

struct Header {
  std::string device_class = "mntr";
  std::string space = "RGB ";
  std::string pcs = "XYZ ";
  int64_t declared = -1;  // the size field; -1 for the real size
};

// A profile holding `tags` one after another behind the tag table.
std::string MakeProfile(const Header& h, const std::vector<TagEntry>& tags);

std::string XyzTag(double x, double y, double z);
// "curv" of one gamma (u8Fixed8), or "para" of function type 3 with the five parameters.
std::string CurvTag(double gamma);
std::string ParaTag3(const std::array<double, 5>& gabcd);
// The sRGB decoding curve as a "para" tag.
std::string SrgbCurveTag();

inline constexpr std::array<int32_t, 9> kIdentity = {65536, 0, 0, 0, 65536, 0, 0, 0, 65536};

// An "mft2" tag: the header, matrix, entry counts, then the given tables.
std::string Mft2(int nin, int nout, int grid, const std::array<int32_t, 9>& matrix,
                 uint16_t in_entries, uint16_t out_entries, const std::vector<uint16_t>& values);
// An "mft1" tag with identity curves of 256 entries around the lookup table's bytes.
std::string Mft1(int nin, int nout, int grid, std::string_view table);

}  // namespace tavry::pdfrender::icc::testing

#endif  // TAVRY_PDFRENDER_COLOR_ICC_PROFILE_TEST_UTIL_H_
