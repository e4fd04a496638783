// Builds small sfnt fonts byte by byte, so each test shows the one field it is about.
#ifndef TAVRY_PDFRENDER_FONT_TRUETYPE_SFNT_TEST_UTIL_H_
#define TAVRY_PDFRENDER_FONT_TRUETYPE_SFNT_TEST_UTIL_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tavry::pdfrender::font::testing {

// Big-endian byte strings.
struct Be {
  std::vector<uint8_t> b;
  Be& U8(uint32_t v);
  Be& U16(uint32_t v);
  Be& U32(uint32_t v);
  Be& Raw(const std::vector<uint8_t>& bytes);
  Be& Tag(const std::string& tag);
};

struct Point {
  int x, y;
  bool on = true;
};

// A simple glyph: one contour per list, header box as given (xMin 0 unless set).
std::vector<uint8_t> SimpleGlyph(const std::vector<std::vector<Point>>& contours, int x_min = 0);

struct Component {
  uint16_t glyph;
  int dx = 0, dy = 0;
  uint16_t extra_flags = 0;  // ORed into the record's flags (2.14 values follow as `scale`)
  std::vector<int> scale;    // raw 2.14 values for bits 3, 6 or 7
};
std::vector<uint8_t> CompositeGlyph(const std::vector<Component>& components);

struct SfntSpec {
  std::string version = std::string("\0\1\0\0", 4);
  std::vector<std::vector<uint8_t>> glyphs;  // glyf data; empty for none
  int units_per_em = 1000;
  std::vector<std::pair<int, int>> metrics;           // (advance, lsb) per long metric
  std::vector<uint8_t> cmap;                          // the whole 'cmap' table, when not empty
  std::vector<uint8_t> post;                          // the whole 'post' table, when not empty
  std::map<std::string, std::vector<uint8_t>> extra;  // more tables by tag
};

// The offset table and directory start at `base` within the returned bytes' final position;
// table offsets are counted from the start of the file, `base` bytes before the directory.
std::vector<uint8_t> BuildSfnt(const SfntSpec& spec, uint32_t base = 0);
// The tables alone as BuildSfnt lays them out, for tests that write tables themselves.
std::map<std::string, std::vector<uint8_t>> Tables(const SfntSpec& spec);
std::vector<uint8_t> BuildFromTables(const std::string& version,
                                     const std::map<std::string, std::vector<uint8_t>>& tables,
                                     uint32_t base = 0);

// A collection of the given faces, each built by BuildSfnt at its place in the file.
std::vector<uint8_t> BuildCollection(const std::vector<SfntSpec>& faces);

}  // namespace tavry::pdfrender::font::testing

#endif  // TAVRY_PDFRENDER_FONT_TRUETYPE_SFNT_TEST_UTIL_H_
