/*
 * Checks the built-in CJK tables both directly and through CMap::Predefined. The expected CIDs and
 * sizes are fixed numbers, so a change to the packed data shows up here, as does a change to the
 * search or the chain walk.
 */
#include "pdfrender/font/predefined.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "pdfrender/font/cmap.h"

namespace tavry::pdfrender::font {
namespace {

// Covers single codes, range ends, chained entries and a four-byte code, which is split into two
// 16-bit halves for the search. For a name without a table the CID is the code's low 16 bits, so
// 0x12345 gives 0x2345.
TEST(Predefined, CodesMapThroughTablesAndChains) {
  struct Case {
    std::string name;
    uint32_t code;
    int64_t cid;
  } cases[] = {
      {"H", 0x2121, 633},
      {"H", 0x217E, 633 + 0x5D},  // the last code of a range
      {"V", 0x2122, 7887},        // its own vertical substitute
      {"V", 0x2121, 633},         // through "H"
      {"EUC-H", 0x20, 231},
      {"EUC-H", 0x8EA0, 326},
      {"90ms-RKSJ-H", 0x41, 264},
      {"90ms-RKSJ-H", 0x7E, 631},
      {"90ms-RKSJ-H", 0xA0, 326},
      {"90ms-RKSJ-H", 0x8140, 633},
      {"90ms-RKSJ-V", 0x8141, 7887},
      {"90ms-RKSJ-V", 0x8140, 633},
      {"83pv-RKSJ-H", 0x20, 1},
      {"GB-EUC-H", 0x20, 7716},
      {"GB-EUC-H", 0x21, 814},
      {"GB-EUC-H", 0xA1A1, 96},
      {"KSC-EUC-H", 0x20, 8094},
      {"KSC-EUC-H", 0xA1A1, 101},
      {"UniJIS-UCS2-H", 0x20, 1},
      {"UniJIS-UCS2-H", 0x41, 34},
      {"UniJIS-UTF16-H", 0x41, 34},
      {"UniGB-UCS2-H", 0x4E00, 4162},
      {"GBK2K-H", 0x81308436, 22354},   // a four-byte code
      {"GBK2K-EUC-H", 0x8140, 0x8140},  // metadata but no table: the low 16 bits
      {"Nonesuch-V", 0x12345, 0x2345},
      {"90ms-RKSJ-H", 0xFFFF, 0},  // in no record
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CMap::Predefined(c.name)->CID(c.code), c.cid) << c.name << " " << c.code;
  }
  EXPECT_TRUE(CMap::Predefined("V")->vertical());
  EXPECT_TRUE(CMap::Predefined("Nonesuch-V")->vertical());
  // An unknown name still reads two-byte codes: the bytes 0x41 0x42 form one code, 0x4142, and 2
  // bytes are consumed.
  EXPECT_EQ(CMap::Predefined("Nonesuch-V")->Next("\x41\x42"), std::make_pair(0x4142u, 2));
}

// Here 0 means that no text is known, which is the expected result for names that have no table.
TEST(Predefined, UnicodeOfCodes) {
  struct Case {
    std::string name;
    uint32_t code;
    uint32_t want;
  } cases[] = {
      {"UniJIS-UCS2-H", 0x41, 0x41},  // the code itself
      {"90ms-RKSJ-H", 0x41, 0x41},   {"90ms-RKSJ-H", 0x82A0, 0x3042},
      {"GB-EUC-H", 0xB0A1, 0x554A},  {"B5pc-H", 0xA440, 0x4E00},
      {"KSC-EUC-H", 0xB0A1, 0xAC00}, {"GBK2K-EUC-H", 0x41, 0},  // no table: no text
      {"Nonesuch-H", 0x41, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CMap::Predefined(c.name)->PredefinedUnicode(c.code, ""), c.want) << c.name;
  }
}

TEST(Predefined, TablesHoldTheSupportedSupplements) {
  struct Case {
    std::string ordering;
    size_t cids;
    size_t entries;
  } cases[] = {
      {"GB1", 30284, 14}, {"CNS1", 19088, 12}, {"Japan1", 15444, 20}, {"Korea1", 18352, 11}};
  for (const Case& c : cases) {
    const std::vector<uint16_t>& t = CidToUnicode(c.ordering);
    // This must stop the test on a mismatch, since t[0] below would be read out of bounds in an
    // empty table.
    ASSERT_EQ(t.size(), c.cids) << c.ordering;
    EXPECT_EQ(t[0], 0xFFFD);
    EXPECT_EQ(CidUnicode(0, c.ordering), 0xFFFDu);
    // The count itself is the first CID past the table, so it has to give 0.
    EXPECT_EQ(CidUnicode(static_cast<uint32_t>(c.cids), c.ordering), 0u);
    const std::vector<PackedCMap>& list = PackedCMaps(c.ordering);
    ASSERT_EQ(list.size(), c.entries) << c.ordering;
    for (size_t i = 0; i < list.size(); ++i) {
      // A link strictly below its own index means every chain ends; -1 passes too, even for entry
      // 0.
      EXPECT_LT(list[i].next, static_cast<int>(i)) << list[i].name;
      // The loader turns a bad array reference into an empty span, so an entry with no records at
      // all points to damaged data.
      EXPECT_FALSE(list[i].words.empty() && list[i].dwords.empty()) << list[i].name;
    }
  }
  EXPECT_EQ(CidUnicode(1, "Japan1"), 0x20u);
  EXPECT_EQ(CidUnicode(0x4E00, "UCS"), 0x4E00u);
  EXPECT_TRUE(CidToUnicode("Japan2").empty());
  EXPECT_TRUE(PackedCMaps("UCS").empty());
}

}  // namespace
}  // namespace tavry::pdfrender::font
