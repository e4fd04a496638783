// The text of the CJK fixture pages whose fonts embed no program, drawn with an installed face:
// every shown character must be pdftotext's, in the same order.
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

TEST(CJKTextOracle, ShownCIDsGivePdftotextsText) {
  const char* const kFace = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
  const char* const kFiles[] = {"pdf-differences/VerticalText/VerticalText.pdf"};
  std::optional<fs::path> dir = pt::Fixtures("pdf");
  if (!dir || !pt::HaveTool("pdftotext")) GTEST_SKIP() << "fixtures or pdftotext missing";
  if (!fs::exists(kFace)) GTEST_SKIP() << kFace << " is not installed";
  sysfont::testing::FontTree tree("cjk-text");
  fs::create_symlink(kFace, tree.root() / "ipag.ttf");
  std::unique_ptr<sysfont::Fonts> fonts = sysfont::Scan({tree.root().string()});
  for (const char* name : kFiles) {
    SCOPED_TRACE(name);
    const fs::path path = *dir / name;
    const std::string bytes = pt::ReadFile(path);
    if (bytes.empty()) continue;
    auto file = xref::File::Open(bytes);
    ASSERT_TRUE(file.ok());
    auto doc = doc::Doc::Open(**file);
    ASSERT_TRUE(doc.ok());
    Cache cache;
    cache.sys = [&fonts] { return fonts.get(); };
    const auto& pages = (*doc)->Pages();
    int cids = 0;
    for (size_t i = 0; i < pages.size(); ++i) {
      std::string ours;
      for (const testing::Shown& s : testing::ShownCodes(**doc, pages[i], cache)) {
        ours += testing::Utf8(s.font->Unicode(s.code));
        if (s.font->composite) {
          ++cids;
          ASSERT_NE(s.font->cid_sub, nullptr) << s.font->name << " is not substituted";
          EXPECT_NE(s.font->cid_sub->res.sys, nullptr) << s.font->name << " has no installed face";
        }
      }
      auto poppler = pt::RunCommand(fmt::format("timeout 20 pdftotext -raw -f {0} -l {0} {1} -",
                                                i + 1, pt::ShellQuote(path)));
      ASSERT_EQ(poppler.status, 0);
      EXPECT_EQ(testing::Utf8(Visible(ours)), testing::Utf8(Visible(poppler.out)))
          << "page " << i + 1;
    }
    EXPECT_GT(cids, 0) << "no CID shown";
  }
}

}  // namespace
}  // namespace tavry::pdfrender::font
