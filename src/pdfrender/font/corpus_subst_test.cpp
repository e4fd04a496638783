// The faces that stand in for the corpus's fonts without programs: every such font pdffonts
// lists is loaded from its object and must be drawn with the face its name asks for (a CJK font
// with an installed face when the machine has one).
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pdfrender/font/cid_subst.h"
#include "pdfrender/font/font.h"
#include "pdfrender/pdf/filter/oracle_test_util.h"

namespace tavry::pdfrender::font {
namespace {

namespace pt = tavry::pdfrender::testing;

// The object references of the rows pdffonts marks as not embedded.
std::vector<obj::Ref> NotEmbedded(const std::string& out) {
  std::vector<obj::Ref> refs;
  std::istringstream in(out);
  bool body = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("-----")) {
      body = true;
      continue;
    }
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string s; words >> s;) w.push_back(s);
    size_t n = w.size();
    auto number = [](const std::string& s) {
      return !s.empty() && s.size() < 10 && s.find_first_not_of("0123456789") == s.npos;
    };
    if (!body || n < 7 || !number(w[n - 2]) || !number(w[n - 1]) || w[n - 5] != "no") continue;
    refs.push_back(
        {static_cast<uint32_t>(std::stoul(w[n - 2])), static_cast<uint16_t>(std::stoul(w[n - 1]))});
  }
  return refs;
}

// The family the mapper answered with, for simple and composite fonts alike.
const subst::Result* MapperResult(const Font& f) {
  if (f.subst_result) return &*f.subst_result;
  return f.cid_sub ? &f.cid_sub->res : nullptr;
}

TEST(CorpusSubstitutes, EveryFontWithoutAProgramGetsTheFaceItsNameAsksFor) {
  if (!pt::HaveTool("pdffonts")) GTEST_SKIP() << "poppler-utils is not installed";
  std::optional<std::filesystem::path> dir = pt::Fixtures("pdf");
  if (!dir) GTEST_SKIP() << "fixtures/pdf is absent";
  // Installed CJK faces differ between machines: a family of "*" is any installed face, when the
  // machine has a Japanese one.
  const std::map<std::string, std::set<std::string>> kExpected = {
      {"Arial-BoldMT", {"Arial Bold"}},
      {"ArialMT", {"Arial"}},
      {"Courier", {"Courier New"}},
      {"Courier-Bold", {"Courier New Bold"}},
      {"Courier-BoldOblique", {"Courier New Bold Italic"}},
      {"Courier-Oblique", {"Courier New Italic"}},
      {"DejaVuSans", {"Vodadi Sans"}},
      {"Helvetica", {"Arial"}},
      {"Helvetica-Bold", {"Arial Bold"}},
      {"Helvetica-BoldOblique", {"Arial Bold Italic"}},
      {"HiraMinPro-W3-Identity-V", {"*"}},
      {"LiberationSans", {"Vodadi Sans"}},
      {"NoFont", {"Vodadi Sans", "Vodadi Serif"}},
      {"NotoSans-Regular", {"Vodadi Sans"}},
      {"Times-Bold", {"Times New Roman Bold"}},
      {"Times-Italic", {"Times New Roman Italic"}},
      // A misspelt style is not understood: the family still is.
      {"Times-Italics", {"Times New Roman", "Times New Roman Italic"}},
      {"Times-Roman", {"Times New Roman"}},
      {"TimesNewRomanPSMT", {"Times New Roman"}},
      {"ZapfDingbats", {"Vodadi Dingbats"}},
  };
  bool have_cjk = false;
  for (const auto& face : sysfont::Default().ScanOrder())
    have_cjk |= (face->charsets & sysfont::kShiftJIS) != 0;
  std::set<std::string> seen;
  int fonts = 0;
  for (const std::filesystem::path& path : pt::PdfFiles(*dir)) {
    pt::CommandResult r = pt::RunCommand("timeout 10 pdffonts " + pt::ShellQuote(path.string()));
    if (r.status != 0) continue;
    std::vector<obj::Ref> refs = NotEmbedded(r.out);
    if (refs.empty()) continue;
    std::string bytes = pt::ReadFile(path);
    auto file = xref::File::Open(bytes);
    if (!file.ok()) continue;
    Cache cache;
    for (obj::Ref ref : refs) {
      auto font = cache.Get(**file, obj::Object::MakeRef(ref.num, ref.gen));
      std::string where = path.filename().string() + " " + ref.String();
      ASSERT_TRUE(font.ok()) << where << ": " << font.error().Text();
      const Font& f = **font;
      if (f.Type3()) continue;
      ++fonts;
      const subst::Result* res = MapperResult(f);
      ASSERT_NE(res, nullptr) << where << ": " << f.name << " has no substitute";
      EXPECT_NE(f.prog, nullptr) << where << ": " << f.name << " has no face";
      seen.insert(f.name);
      auto it = kExpected.find(f.name);
      if (it == kExpected.end()) {
        ADD_FAILURE() << where << ": no expected family for " << f.name << " (got " << res->family
                      << ")";
        continue;
      }
      if (it->second.contains("*")) {
        if (!have_cjk) continue;
        EXPECT_NE(res->sys, nullptr) << where << ": " << f.name << " drawn with " << res->family;
      } else {
        EXPECT_TRUE(it->second.contains(res->family))
            << where << ": " << f.name << " drawn with " << res->family;
      }
    }
  }
  for (const auto& [name, families] : kExpected) {
    EXPECT_TRUE(seen.contains(name)) << name << " no longer occurs in the corpus";
  }
  std::cout << fonts << " fonts without programs, " << seen.size() << " distinct names\n";
}

}  // namespace
}  // namespace tavry::pdfrender::font
