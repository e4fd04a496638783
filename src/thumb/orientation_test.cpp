/*
 * Tests Orientation on JPEG bytes assembled by hand. The helpers nest: U16 and U32 write numbers
 * in either byte order, Tiff builds a directory from them, Exif wraps it in an APP1 segment, and
 * Jpeg puts segments between the start marker and a scan. Damaged inputs are made by cutting or
 * splicing what the helpers return.
 */
#include <gtest/gtest.h>

#include <string>

#include "thumb/thumb.h"

namespace tavry::thumb {
namespace {

std::string U16(int v, bool little) {
  return little ? std::string{char(v & 0xFF), char(v >> 8)}
                : std::string{char(v >> 8), char(v & 0xFF)};
}
std::string U32(uint32_t v, bool little) {
  std::string s;
  for (int i = 0; i < 4; ++i) s.push_back(char(v >> (little ? 8 * i : 24 - 8 * i)));
  return s;
}

// TIFF data with one directory at `offset` holding a dummy tag and then tag 274 = value.
std::string Tiff(int value, bool little, uint32_t offset = 8) {
  std::string t = little ? "II" : "MM";
  t += U16(42, little) + U32(offset, little);
  // Zero bytes fill the gap when the directory is placed beyond the 8-byte header.
  t.resize(std::max<size_t>(t.size(), offset), '\0');
  t += U16(2, little);
  // The dummy entry makes the reader step over one entry before it finds the tag.
  t += U16(256, little) + U16(3, little) + U32(1, little) + U16(640, little) + U16(0, little);
  t += U16(274, little) + U16(3, little) + U32(1, little) + U16(value, little) + U16(0, little);
  return t;
}

std::string Segment(uint8_t marker, const std::string& data) {
  // The length includes its own two bytes, so 4 bytes of data are written with a length of 6.
  return std::string{'\xFF', char(marker)} + U16(int(data.size()) + 2, false) + data;
}

std::string Jpeg(const std::string& segments) {
  return "\xFF\xD8" + segments + Segment(0xDB, std::string(4, '\0')) + "\xFF\xDA" +
         std::string(8, 0);
}

std::string Exif(const std::string& tiff) {
  return Segment(0xE1, std::string("Exif\0\0", 6) + tiff);
}

TEST(Orientation, ReadsTheTagFromEitherByteOrder) {
  for (int v = 1; v <= 8; ++v) {
    EXPECT_EQ(Orientation(Jpeg(Exif(Tiff(v, true)))), v) << v;
    EXPECT_EQ(Orientation(Jpeg(Exif(Tiff(v, false)))), v) << v;
  }
}

TEST(Orientation, TakesDamagedOrMissingTagsAsStored) {
  // Whole here; the case that uses it keeps 20 bytes, while the APP1 segment states a length of
  // 42.
  std::string cut = Jpeg(Exif(Tiff(6, true)));
  struct Case {
    const char* name;
    std::string bytes;
    int want;
  };
  // The TIFF data is 34 bytes long and its second entry takes bytes 22 to 33, so cutting at 30
  // damages just the tag that is looked for. An offset of 0xFFFFFFFF plus 2 would wrap to 1 in 32
  // bits and pass the size check.
  const Case cases[] = {
      {"not a JPEG", "\x89PNG\r\n\x1a\n", 1},
      {"too short", "\xFF\xD8\xFF", 1},
      {"value 9", Jpeg(Exif(Tiff(9, true))), 1},
      {"value 0", Jpeg(Exif(Tiff(0, false))), 1},
      {"second APP1 holds the EXIF",
       Jpeg(Segment(0xE1, "http://ns.adobe.com/xap/1.0/") + Exif(Tiff(3, true))), 3},
      {"after an APP0 and a restart marker",
       Jpeg(Segment(0xE0, "JFIF") + "\xFF\xD0" + Exif(Tiff(8, false))), 8},
      {"directory offset 0xFFFFFFFF",
       Jpeg(Exif(Tiff(6, true).substr(0, 4) + U32(0xFFFFFFFF, true) + Tiff(6, true).substr(8))), 1},
      {"directory offset below 8",
       Jpeg(Exif(Tiff(6, true).substr(0, 4) + U32(4, true) + Tiff(6, true).substr(8))), 1},
      {"entry cut short", Jpeg(Exif(Tiff(6, true).substr(0, 30))), 1},
      {"segment longer than the file", cut.substr(0, 20), 1},
      {"tag after the scan starts", "\xFF\xD8\xFF\xDA" + Exif(Tiff(6, true)), 1},
      {"bad byte where a marker stands", std::string("\xFF\xD8\x00\x00", 4) + Exif(Tiff(6, true)),
       1},
      {"byte order unknown", Jpeg(Exif("XX" + Tiff(6, true).substr(2))), 1},
  };
  for (const Case& c : cases) EXPECT_EQ(Orientation(c.bytes), c.want) << c.name;
}

}  // namespace
}  // namespace tavry::thumb
