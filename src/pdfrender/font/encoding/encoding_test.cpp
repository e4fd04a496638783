/*
 * Checks the encoding tables and the CFF standard strings by their totals and by chosen entries.
 * The totals show a lost or added name, and the entries show names that sit at the wrong code.
 */
#include "pdfrender/font/encoding/encoding.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tavry::pdfrender::font::encoding {
namespace {

size_t Named(const Encoding& e) {
  return std::count_if(e.begin(), e.end(), [](std::string_view n) { return !n.empty(); });
}

TEST(EncodingTest, TablesHoldTheirCodes) {
  EXPECT_EQ(Named(kStandardEncoding), 149u);
  // 224 names fill codes 32 to 255 without a gap, because bullet takes the codes that would be
  // empty.
  EXPECT_EQ(Named(kWinAnsiEncoding), 224u);
  // One fewer than WinAnsi, as code 127 stays empty.
  EXPECT_EQ(Named(kMacRomanEncoding), 223u);
  EXPECT_EQ(Named(kMacExpertEncoding), 165u);
  EXPECT_EQ(Named(kPDFDocEncoding), 229u);
  EXPECT_EQ(Named(kSymbolEncoding), 189u);
  EXPECT_EQ(Named(kZapfDingbatsEncoding), 202u);
  for (const Encoding* e :
       {&kStandardEncoding, &kWinAnsiEncoding, &kMacRomanEncoding, &kMacExpertEncoding,
        &kPDFDocEncoding, &kSymbolEncoding, &kZapfDingbatsEncoding}) {
    // A code without a glyph must hold an empty name, since lookups test for emptiness and not for
    // ".notdef".
    EXPECT_EQ(std::count(e->begin(), e->end(), ".notdef"), 0);
    // The check stops at 24 because kPDFDocEncoding has names from there on, starting with breve.
    for (int c = 0; c < 24; ++c) EXPECT_EQ((*e)[c], "") << c;
  }
}

TEST(EncodingTest, SecondCodesAndFilledGaps) {
  struct Case {
    // A reference, so that a case does not copy 256 entries.
    const Encoding& table;
    int code;
    std::string_view name;
  };
  const Case cases[] = {
      {kStandardEncoding, 39, "quoteright"},
      {kStandardEncoding, 96, "quoteleft"},
      {kStandardEncoding, 251, "germandbls"},
      {kWinAnsiEncoding, 160, "space"},
      {kWinAnsiEncoding, 173, "hyphen"},
      {kWinAnsiEncoding, 127, "bullet"},
      {kWinAnsiEncoding, 129, "bullet"},
      {kWinAnsiEncoding, 157, "bullet"},
      {kWinAnsiEncoding, 128, "Euro"},
      {kMacRomanEncoding, 202, "space"},
      {kMacRomanEncoding, 219, "currency"},
      {kMacRomanEncoding, 240, "apple"},
      {kMacRomanEncoding, 173, "notequal"},
      {kMacRomanEncoding, 127, ""},
      {kPDFDocEncoding, 24, "breve"},
      {kPDFDocEncoding, 31, "tilde"},
      {kPDFDocEncoding, 158, "zcaron"},
      {kPDFDocEncoding, 159, ""},
      {kPDFDocEncoding, 160, "Euro"},
      {kPDFDocEncoding, 173, ""},
      {kSymbolEncoding, 34, "universal"},
      {kSymbolEncoding, 160, ""},
      {kZapfDingbatsEncoding, 128, "a89"},
      {kZapfDingbatsEncoding, 141, "a96"},
      {kMacExpertEncoding, 32, "space"},
      {kMacExpertEncoding, 33, "exclamsmall"},
      {kMacExpertEncoding, 86, "ff"},
      {kMacExpertEncoding, 97, "Asmall"},
      {kMacExpertEncoding, 161, "eightsuperior"},
      {kMacExpertEncoding, 255, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.table[c.code], c.name) << c.code;
}

TEST(EncodingTest, StandardStrings) {
  EXPECT_EQ(kStandardStrings[0], ".notdef");
  EXPECT_EQ(kStandardStrings[1], "space");
  // The last entry also guards the length: a list one string short would still compile, with an
  // empty view here.
  EXPECT_EQ(kStandardStrings[390], "Semibold");
}

}  // namespace
}  // namespace tavry::pdfrender::font::encoding
