/*
 * Checks the font scan end to end: small font files are written into a temporary tree, Scan walks
 * one or two roots in it, and the tests look at the result through Find, Names, ScanOrder and
 * Data. Tests of the fixture share no files, since each one gets a fresh tree of its own. What a
 * test expects follows from the folder layout, the file names and the few table bytes it writes,
 * so these must change together with the expectations.
 */
#include "pdfrender/font/sysfont/sysfont.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pdfrender/font/sysfont/sysfont_test_util.h"
#include "pdfrender/font/truetype/sfnt_test_util.h"

namespace tavry::pdfrender::font::sysfont {
namespace {

namespace fs = std::filesystem;
using testing::Collection;
using testing::NamedFont;
using testing::NameRecord;
using testing::NameTable;
using testing::Os2;

// With os2 left empty the face has no OS/2 table, so its styles can come only from its name.
std::vector<uint8_t> Font(const std::string& family, const std::string& sub,
                          std::vector<uint8_t> os2 = {}) {
  return NamedFont(family, sub, std::move(os2));
}

class SysfontTest : public ::testing::Test {
 protected:
  // The running test's name becomes part of the folder name, which keeps the trees of different
  // tests apart.
  SysfontTest() : tree_(::testing::UnitTest::GetInstance()->current_test_info()->name()) {}
  void Write(const std::string& rel, const std::vector<uint8_t>& bytes) { tree_.Write(rel, bytes); }
  std::unique_ptr<Fonts> ScanRoot(const std::string& rel = "a") { return Scan({tree_.Path(rel)}); }

  testing::FontTree tree_;
  // Refers into tree_, so tree_ must stay declared before it: members are initialised in the order
  // of declaration.
  const fs::path& root_ = tree_.root();
};

TEST_F(SysfontTest, DepthExtensionsAndNames) {
  std::string deep = "a";
  // Level n lies n folders below the root. Twenty levels reach past kMaxDepth, so Level16 is the
  // last one found and Level17 the first one missed.
  for (int level = 1; level <= 20; ++level) {
    deep += "/d";
    Write(deep + "/f.ttf", Font("Level" + std::to_string(level), "Regular"));
  }
  Write("a/upper.TTF", Font("Upper", "Bold Italic"));
  Write("a/backup.ttf.bak", Font("Backup", "Regular"));
  // A bare "ttf" has no dot, so it does not count as an extension.
  Write("a/ttf", Font("Short", "Regular"));
  // Only the exact spelling "Regular" is dropped from the name; the lower-case form is kept as a
  // subfamily.
  Write("a/lower.otf", Font("Lower", "regular"));
  // An empty subfamily still adds the blank, hence the name "Trailing ". The file also shows that
  // a plain font may carry the .ttc ending.
  Write("a/trailing.ttc", Font("Trailing", ""));
  std::unique_ptr<Fonts> fonts = ScanRoot();
  EXPECT_TRUE(fonts->Find("Level16"));
  EXPECT_FALSE(fonts->Find("Level17"));
  EXPECT_TRUE(fonts->Find("Upper Bold Italic"));
  EXPECT_FALSE(fonts->Find("Backup"));
  EXPECT_FALSE(fonts->Find("Short"));
  EXPECT_TRUE(fonts->Find("Lower regular"));
  EXPECT_TRUE(fonts->Find("Trailing "));
  // "Level1" sorts before "Level10" because it is a prefix of it, and before the names in "Lo",
  // "Tr" and "Up".
  EXPECT_EQ(fonts->Names().front(), "Level1");
  EXPECT_TRUE(std::is_sorted(fonts->Names().begin(), fonts->Names().end()));
  // Entries in byte order, depth first: d/ (its own d/ before f.ttf) before lower.otf,
  // trailing.ttc and upper.TTF.
  EXPECT_EQ(fonts->ScanOrder().front()->name, "Level16");
  EXPECT_EQ(fonts->ScanOrder().back()->name, "Upper Bold Italic");
  // No OS/2 table was written, so both bits stem from the subfamily "Bold Italic".
  EXPECT_EQ(fonts->ScanOrder().back()->styles, kItalic | kForceBold);
  EXPECT_EQ(fonts->Find("Level3")->file, "d/d/d/f.ttf");
}

TEST_F(SysfontTest, CollectionsByMemberAndTheirLimits) {
  std::vector<uint8_t> first = Font("First", "Regular"), second = Font("Second Serif", "Oblique");
  Write("a/two.ttc", Collection({first, second}, 2));
  // One more than kMaxMembers is declared while a single good face is stored, so it is the
  // declared count that rules the file out.
  Write("b/huge.ttc", Collection({Font("Huge", "Regular")}, 1025));
  Write("b/none.ttc", Collection({Font("None", "Regular")}, 0));
  std::unique_ptr<Fonts> fonts = Scan({(root_ / "a").string(), (root_ / "b").string()});
  ASSERT_EQ(fonts->ScanOrder().size(), 2u);
  const Face* s = fonts->Find("Second Serif Oblique");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->styles, kSerif | kItalic);
  // The collection header takes 12 bytes and two offsets take 8, so the first face starts at 20
  // and the second right after it.
  EXPECT_EQ(s->offset, 20 + first.size());
  auto data = fonts->Data(*s);
  ASSERT_TRUE(data.ok());
  EXPECT_EQ(data->second, s->offset);
  // The bytes are those of the whole collection, not of the member, which is why the offset has to
  // come with them.
  EXPECT_EQ(data->first->substr(0, 4), "ttcf");
  EXPECT_FALSE(fonts->Find("Huge"));
  EXPECT_FALSE(fonts->Find("None"));
}

TEST_F(SysfontTest, CharsetsFromTheCodePages) {
  struct Case {
    // Doubles as the file name and, with the subfamily "Regular", as the full name to find.
    const char* family;
    size_t os2_length;
    uint32_t pages;
    uint32_t want;
  };
  // The code page field ends at byte 82, yet a table of 85 bytes is ignored even with every bit
  // set, and 86 bytes are enough. Length 0 stands for no OS/2 table. kLatin is expected in each
  // row.
  const Case cases[] = {
      {"Short", 85, 0xFFFFFFFF, kLatin},
      {"NoOs2", 0, 0, kLatin},
      {"Johab", 86, 1u << 21, kLatin | kKorean},
      {"Wansung", 96, 1u << 19, kLatin | kKorean},
      {"Japanese", 96, 1u << 17, kLatin | kShiftJIS},
      {"Chinese", 96, 1u << 18 | 1u << 20, kLatin | kGB | kBig5},
      {"Symbol", 96, 1u << 31, kLatin | kSymbolSet},
  };
  for (const Case& c : cases) {
    Write(std::string("a/") + c.family + ".ttf",
          Font(c.family, "Regular",
               c.os2_length ? Os2(c.os2_length, c.pages) : std::vector<uint8_t>{}));
  }
  std::unique_ptr<Fonts> fonts = ScanRoot();
  for (const Case& c : cases) {
    const Face* f = fonts->Find(c.family);
    ASSERT_TRUE(f) << c.family;
    EXPECT_EQ(f->charsets, c.want) << c.family;
  }
}

TEST_F(SysfontTest, NameRecordsAndDuplicates) {
  auto font = [](const std::vector<NameRecord>& records) {
    return font::testing::BuildFromTables(std::string("\0\1\0\0", 4),
                                          {{"name", NameTable(records)}});
  };
  // An odd Windows length ends the walk even though a good Macintosh record follows.
  Write("a/odd.ttf", font({{3, 1, 1, "Odd", 3}, {1, 0, 1, "OddMac"}}));
  // The Windows record with encoding 0 is passed over without ending the walk, so the Macintosh
  // records name the face.
  Write("a/mac.ttf", font({{3, 0, 1, "Skipped"}, {1, 0, 1, "Mac Roman"}, {1, 0, 2, "Bold"}}));
  Write("a/z1.ttf", Font("Same", "Regular"));
  Write("a/z2.ttf", Font("Same", "Regular"));
  std::unique_ptr<Fonts> fonts = ScanRoot();
  EXPECT_FALSE(fonts->Find("OddMac"));
  EXPECT_FALSE(fonts->Find("Odd"));
  EXPECT_TRUE(fonts->Find("Mac Roman Bold"));
  ASSERT_TRUE(fonts->Find("Same"));
  // z1.ttf comes before z2.ttf in byte order and so keeps the name.
  EXPECT_EQ(fonts->Find("Same")->file, "z1.ttf");
  // Mac Roman Bold and the first Same; odd.ttf yields no face and the second Same is not listed.
  EXPECT_EQ(fonts->ScanOrder().size(), 2u);
}

TEST_F(SysfontTest, RootsLinksAndData) {
  // Both files have the path x.ttf below their roots, so a cache keyed by that path alone would
  // mix up their bytes.
  Write("r1/x.ttf", Font("One", "Regular"));
  Write("r2/x.ttf", Font("Two", "Regular"));
  Write("elsewhere/inner/linked.ttf", Font("Linked", "Regular"));
  Write("elsewhere/file.ttf", Font("File", "Regular"));
  // Three kinds of link: a root that is a link is followed, a link to a folder below a root is
  // not, and a link to a file is read like a file.
  fs::create_directory_symlink(root_ / "r1", root_ / "root-link");
  fs::create_directory_symlink(root_ / "elsewhere/inner", root_ / "r2/dir-link");
  fs::create_symlink(root_ / "elsewhere/file.ttf", root_ / "r2/file-link.ttf");
  std::unique_ptr<Fonts> fonts = Scan({(root_ / "root-link").string(), (root_ / "r2").string()});
  EXPECT_FALSE(fonts->Find("Linked"));
  ASSERT_TRUE(fonts->Find("File"));
  const Face* one = fonts->Find("One");
  const Face* two = fonts->Find("Two");
  ASSERT_TRUE(one && two);
  auto a = fonts->Data(*one), b = fonts->Data(*two);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(*a->first, *b->first);
  // Compares the shared pointers, not the bytes, so a second read of the same file would fail
  // here.
  EXPECT_EQ(fonts->Data(*one)->first, a->first) << "read once and kept";
  // The data of "File" has not been asked for yet, so the next call must go to the disk, where the
  // link now points nowhere.
  fs::remove(root_ / "elsewhere/file.ttf");
  EXPECT_FALSE(fonts->Data(*fonts->Find("File")).ok());
  Write("elsewhere/file.ttf", Font("File", "Regular"));
  EXPECT_TRUE(fonts->Data(*fonts->Find("File")).ok()) << "a failed read is not remembered";
}

TEST(Sysfont, MissingRootsGiveNothing) {
  std::unique_ptr<Fonts> fonts = Scan({"/nonexistent/fonts"});
  EXPECT_TRUE(fonts->ScanOrder().empty());
  // Equal addresses show that both calls return the same Fonts object.
  EXPECT_EQ(&Default(), &Default());
}

}  // namespace
}  // namespace tavry::pdfrender::font::sysfont
