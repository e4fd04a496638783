/*
 * Builds font files byte by byte for the scan tests and writes them below a temporary folder.
 * NameTable and Os2 make single tables, NamedFont joins them into a face, and Collection packs
 * finished faces into one file. Several arguments let a test store a wrong length or count on
 * purpose, so the builders do not check them.
 */
#include "pdfrender/font/sysfont/sysfont_test_util.h"

#include <unistd.h>

#include <fstream>
#include <map>

#include "pdfrender/font/truetype/sfnt_test_util.h"

namespace tavry::pdfrender::font::sysfont::testing {

using font::testing::Be;

std::vector<uint8_t> NameTable(const std::vector<NameRecord>& records) {
  Be storage;
  Be t;
  // The strings start after the 6-byte header and 12 bytes per record: at 30 for two records.
  t.U16(0).U16(static_cast<uint32_t>(records.size())).U16(6 + 12 * records.size());
  for (const NameRecord& r : records) {
    size_t at = storage.b.size();
    for (char c : r.text) {
      if (r.platform == 3) {
        // Each byte becomes one 16-bit unit, so "Odd" takes 6 bytes.
        storage.U16(static_cast<uint8_t>(c));
      } else {
        storage.U8(static_cast<uint8_t>(c));
      }
    }
    // An override changes only the length in the record. The full text is stored all the same, so
    // the offsets of later records stay right.
    uint32_t length = r.length >= 0 ? r.length : storage.b.size() - at;
    t.U16(r.platform).U16(r.encoding).U16(0x409).U16(r.id).U16(length).U16(at);
  }
  return t.Raw(storage.b).b;
}

std::vector<uint8_t> Os2(size_t length, uint32_t code_pages) {
  std::vector<uint8_t> t(length, 0);
  // Writes big-endian and stops at the end of a short table: bit 17 alone puts 2 into byte 79.
  for (size_t i = 0; i < 4 && 78 + i < length; ++i) {
    t[78 + i] = static_cast<uint8_t>(code_pages >> (24 - 8 * i));
  }
  return t;
}

std::vector<uint8_t> NamedFont(const std::string& family, const std::string& sub,
                               std::vector<uint8_t> os2) {
  std::map<std::string, std::vector<uint8_t>> tables = {
      {"name", NameTable({{3, 1, 1, family}, {3, 1, 2, sub}})}};
  if (!os2.empty()) tables["OS/2"] = std::move(os2);
  return font::testing::BuildFromTables(std::string("\0\1\0\0", 4), tables);
}

// The declared count goes into the header unchecked, while the offsets and bodies follow the faces
// really given.
std::vector<uint8_t> Collection(const std::vector<std::vector<uint8_t>>& faces, uint32_t declared) {
  Be b;
  b.Tag("ttcf").U32(0x00010000).U32(declared);
  uint32_t at = static_cast<uint32_t>(12 + 4 * faces.size());
  std::vector<uint8_t> body;
  for (const auto& f : faces) {
    uint32_t start = at + static_cast<uint32_t>(body.size());
    b.U32(start);
    // Table offsets of a member count from the start of the collection file.
    std::vector<uint8_t> moved = f;
    int n = moved[4] << 8 | moved[5];
    for (int t = 0; t < n; ++t) {
      // Directory records start at byte 12 and take 16 bytes each, with the table offset 8 bytes
      // in: at 20, 36 and so on.
      size_t rec = 12 + 16 * static_cast<size_t>(t) + 8;
      uint32_t off = static_cast<uint32_t>(moved[rec] << 24 | moved[rec + 1] << 16 |
                                           moved[rec + 2] << 8 | moved[rec + 3]) +
                     start;
      for (size_t i = 0; i < 4; ++i) moved[rec + i] = static_cast<uint8_t>(off >> (24 - 8 * i));
    }
    body.insert(body.end(), moved.begin(), moved.end());
  }
  return b.Raw(body).b;
}

FontTree::FontTree(const std::string& tag)
    : root_(std::filesystem::temp_directory_path() /
            ("fonttree-" + std::to_string(getpid()) + "-" + tag)) {
  // Clears what an earlier process with the same id may have left behind.
  std::filesystem::remove_all(root_);
  std::filesystem::create_directories(root_);
}

FontTree::~FontTree() { std::filesystem::remove_all(root_); }

void FontTree::Write(const std::string& rel, const std::vector<uint8_t>& bytes) const {
  std::filesystem::path p = root_ / rel;
  std::filesystem::create_directories(p.parent_path());
  // The stream is a temporary, so the file is closed when the statement ends and a scan right
  // afterwards sees all of it. An existing file is replaced.
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

}  // namespace tavry::pdfrender::font::sysfont::testing
