// The text of CJK pages whose fonts embed no program, drawn with installed faces (the corpus's
// and small files mutool makes): every shown character must be pdftotext's, in the same order.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/utf8.h"
#include "pdfrender/font/cid_subst.h"
#include "pdfrender/font/shown_test_util.h"
#include "pdfrender/font/sysfont/sysfont_test_util.h"
#include "pdfrender/pdf/filter/oracle_test_util.h"

namespace tavry::pdfrender::font {
namespace {

namespace fs = std::filesystem;
namespace pt = tavry::pdfrender::testing;

// The characters of a text other than white space, in order.
std::u32string Visible(std::string_view utf8) {
  std::u32string out;
  for (size_t i = 0; i < utf8.size();) {
    base::DecodedRune r = base::DecodeRune(utf8, i);
    if (r.rune > 32 && r.rune != 0xA0) out.push_back(r.rune);
    i += r.width;
  }
  return out;
}

// Each page of the file against pdftotext, with `fonts` as the installed faces; returns the
// CIDs shown.
int CheckPages(const fs::path& path, const sysfont::Fonts* fonts) {
  SCOPED_TRACE(path.filename().string());
  const std::string bytes = pt::ReadFile(path);
  auto file = xref::File::Open(bytes);
  if (!file.ok()) {
    ADD_FAILURE() << file.error().Text();
    return 0;
  }
  auto doc = doc::Doc::Open(**file);
  if (!doc.ok()) {
    ADD_FAILURE() << doc.error().Text();
    return 0;
  }
  Cache cache;
  cache.sys = [fonts] { return fonts; };
  const auto& pages = (*doc)->Pages();
  int cids = 0;
  for (size_t i = 0; i < pages.size(); ++i) {
    std::string ours;
    for (const testing::Shown& s : testing::ShownCodes(**doc, pages[i], cache)) {
      ours += testing::Utf8(s.font->Unicode(s.code));
      if (!s.font->composite) continue;
      ++cids;
      EXPECT_TRUE(s.font->cid_sub != nullptr && s.font->cid_sub->res.sys != nullptr)
          << s.font->name << " is not drawn with an installed face";
    }
    auto poppler = pt::RunCommand(
        fmt::format("timeout 20 pdftotext -raw -f {0} -l {0} {1} -", i + 1, pt::ShellQuote(path)));
    EXPECT_EQ(poppler.status, 0);
    EXPECT_EQ(testing::Utf8(Visible(ours)), testing::Utf8(Visible(poppler.out)))
        << "page " << i + 1;
  }
  return cids;
}

TEST(CJKTextOracle, ShownCIDsGivePdftotextsText) {
  const std::pair<const char*, const char*> kFaces[] = {
      {"/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf", "ipag.ttf"},
      {"/usr/share/fonts/truetype/arphic/uming.ttc", "uming.ttc"},
      {"/usr/share/fonts/truetype/unfonts-core/UnDotum.ttf", "UnDotum.ttf"},
  };
  std::optional<fs::path> dir = pt::Fixtures("pdf");
  if (!dir || !pt::HaveTool("pdftotext")) GTEST_SKIP() << "fixtures or pdftotext missing";
  sysfont::testing::FontTree tree("cjk-text");
  for (auto [from, to] : kFaces) {
    if (!fs::exists(from)) GTEST_SKIP() << from << " is not installed";
    fs::create_symlink(from, tree.root() / to);
  }
  std::unique_ptr<sysfont::Fonts> fonts = sysfont::Scan({tree.root().string()});
  EXPECT_GT(CheckPages(*dir / "pdf-differences/VerticalText/VerticalText.pdf", fonts.get()), 0);

  // The corpus has no horizontal CJK font without a program: mutool makes one per language,
  // each with its predefined UTF-16 CMap.
  if (!pt::HaveTool("mutool")) GTEST_SKIP() << "mutool is not installed";
  const std::pair<const char*, const char*> kMade[] = {
      {"ja", "65e5672c8a9e30c630ad30b930c8"},
      {"zh-Hans", "4e2d658765875b57ff0c7b804f53"},
      {"zh-Hant", "4e2d6587570b5b57ff0c7e414ecb"},
      {"ko", "d55cad6dc5b4d14cc2a4d2b8"},
  };
  for (auto [lang, hex] : kMade) {
    const std::string page = tree.Path(std::string(lang) + ".txt");
    const std::string pdf = tree.Path(std::string(lang) + ".pdf");
    std::vector<uint8_t> content;
    for (char c :
         fmt::format("%%CJKFont F1 {} H serif\nBT /F1 24 Tf 50 700 Td <{}> Tj ET\n", lang, hex)) {
      content.push_back(static_cast<uint8_t>(c));
    }
    tree.Write(std::string(lang) + ".txt", content);
    ASSERT_EQ(pt::RunCommand("mutool create -o " + pt::ShellQuote(pdf) + " " + pt::ShellQuote(page))
                  .status,
              0)
        << lang;
    EXPECT_GT(CheckPages(pdf, fonts.get()), 0) << lang;
  }
}

}  // namespace
}  // namespace tavry::pdfrender::font
