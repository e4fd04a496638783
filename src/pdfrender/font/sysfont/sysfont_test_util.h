// Small installed-font trees for tests: faces that carry only a naming table and, when asked, an
// OS/2 table with code pages, written below a temporary folder.
#ifndef TAVRY_PDFRENDER_FONT_SYSFONT_SYSFONT_TEST_UTIL_H_
#define TAVRY_PDFRENDER_FONT_SYSFONT_SYSFONT_TEST_UTIL_H_

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tavry::pdfrender::font::sysfont::testing {

struct NameRecord {
  int platform, encoding, id;
  std::string text;  // stored as given for Macintosh, as UTF-16 of each byte for Windows
  int length = -1;   // overrides the stored length when not -1
};
std::vector<uint8_t> NameTable(const std::vector<NameRecord>& records);
// An OS/2 table of `length` bytes with ulCodePageRange1 at byte 78 where it fits.
std::vector<uint8_t> Os2(size_t length, uint32_t code_pages);
// A face named by Windows records 1 and 2; with an OS/2 table when os2 is not empty.
std::vector<uint8_t> NamedFont(const std::string& family, const std::string& sub,
                               std::vector<uint8_t> os2 = {});
// A collection of whole faces as NamedFont makes them, declaring `declared` members.
std::vector<uint8_t> Collection(const std::vector<std::vector<uint8_t>>& faces, uint32_t declared);

// A fresh folder removed again at destruction.
class FontTree {
 public:
  explicit FontTree(const std::string& tag);
  ~FontTree();
  FontTree(const FontTree&) = delete;
  FontTree& operator=(const FontTree&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::string Path(const std::string& rel) const { return (root_ / rel).string(); }
  void Write(const std::string& rel, const std::vector<uint8_t>& bytes) const;

 private:
  std::filesystem::path root_;
};

}  // namespace tavry::pdfrender::font::sysfont::testing

#endif  // TAVRY_PDFRENDER_FONT_SYSFONT_SYSFONT_TEST_UTIL_H_
