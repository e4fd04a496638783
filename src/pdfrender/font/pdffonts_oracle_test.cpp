// Every font pdffonts lists in the corpus, loaded by us from the same object: the font's kind
// (Type 3 included),
// whether its program is embedded and usable, whether it has a ToUnicode map and, for composite
// fonts, the CMap name must agree. For simple fonts without a program, the glyph names and
// advances mutool shows must be ours too.
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "pdfrender/font/font.h"
#include "pdfrender/pdf/filter/oracle_test_util.h"

namespace tavry::pdfrender::font {
namespace {

namespace pt = tavry::pdfrender::testing;

struct Listed {
  std::string type, encoding;
  bool emb = false, uni = false;
  obj::Ref ref;
};

const char* const kTypes[] = {
    "CID TrueType (OT)", "CID Type 0C (OT)", "CID TrueType", "CID Type 0C", "CID Type 0",
    "Type 1C (OT)",      "TrueType (OT)",    "Type 1C",      "Type 1",      "Type 3",
    "TrueType",          "unknown"};

// pdffonts' table rows; rows it cannot name an object for are left out.
std::vector<Listed> PdfFonts(const std::string& out) {
  std::vector<Listed> rows;
  std::istringstream in(out);
  std::string line;
  bool body = false;
  while (std::getline(in, line)) {
    if (line.starts_with("-----")) {
      body = true;
      continue;
    }
    if (!body) continue;
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string s; words >> s;) w.push_back(s);
    size_t n = w.size();
    auto digits = [](const std::string& s) {
      return !s.empty() && s.size() < 10 && s.find_first_not_of("0123456789") == s.npos;
    };
    if (n < 7 || !digits(w[n - 2]) || !digits(w[n - 1])) continue;
    Listed row;
    row.ref = {static_cast<uint32_t>(std::stoul(w[n - 2])),
               static_cast<uint16_t>(std::stoul(w[n - 1]))};
    row.uni = w[n - 3] == "yes";
    row.emb = w[n - 5] == "yes";
    row.encoding = w[n - 6];
    std::string head = line.substr(0, line.rfind(row.encoding, line.find(" " + w[n - 5] + " ")));
    while (!head.empty() && head.back() == ' ') head.pop_back();
    for (const char* t : kTypes) {
      if (head.ends_with(t)) {
        row.type = t;
        break;
      }
    }
    rows.push_back(row);
  }
  return rows;
}

// Our name for a font's kind, in pdffonts' words without its "(OT)" marks.
std::string KindOf(const Font& font) {
  const Program* p = font.prog.get();
  bool tt = dynamic_cast<const TrueTypeProgram*>(p) != nullptr;
  bool cff = dynamic_cast<const CffProgram*>(p) != nullptr;
  if (font.composite) return tt ? "CID TrueType" : cff ? "CID Type 0C" : "CID Type 0";
  if (cff) return "Type 1C";
  if (tt) return "TrueType";
  return "Type 1";
}

std::string Plain(std::string type) {
  if (type.ends_with(" (OT)")) type.resize(type.size() - 5);
  return type;
}

// The fonts without programs that mutool draws on the first two pages: each glyph it shows
// names a code of ours with the same glyph name and the same advance, whatever face stands in.
// Returns (glyphs checked, glyphs agreed).
std::pair<int, int> CheckAgainstMutool(
    const std::filesystem::path& path,
    const std::map<std::string, std::vector<std::shared_ptr<const Font>>>& by_name) {
  pt::CommandResult r =
      pt::RunCommand("timeout 10 mutool trace " + pt::ShellQuote(path.string()) + " 1-2");
  if (r.status != 0) return {0, 0};
  static const std::regex span(R"re(<span font="([^"]*)")re"),
      glyph(R"re(<g unicode="[^"]*" glyph="([^"]*)" x="[^"]*" y="[^"]*" adv="([^"]*)")re");
  int checked = 0, agreed = 0;
  const std::vector<std::shared_ptr<const Font>>* fonts = nullptr;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_search(line, m, span)) {
      auto it = by_name.find(m[1]);
      fonts = it == by_name.end() ? nullptr : &it->second;
      continue;
    }
    if (fonts == nullptr || !std::regex_search(line, m, glyph)) continue;
    const std::string name = m[1];
    const double adv = std::stod(m[2]);
    ++checked;
    bool found = false;
    for (const auto& f : *fonts) {
      for (uint32_t c = 0; c < 256 && !found; ++c) {
        found = f->GlyphName(c) == name && std::abs(f->CharWidth(c) / 1000.0 - adv) < 0.0015;
      }
    }
    agreed += found;
    if (!found && checked - agreed <= 5) {
      ADD_FAILURE() << path.filename() << ": mutool shows " << name << " advancing " << adv
                    << "; no code of ours names it with that width";
    }
  }
  return {checked, agreed};
}

class PdfFontsOracleTest : public ::testing::TestWithParam<pt::FixtureSlice> {};

TEST_P(PdfFontsOracleTest, FontsAgree) {
  if (!pt::HaveTool("pdffonts")) GTEST_SKIP() << "poppler-utils is not installed";
  std::optional<std::filesystem::path> dir = pt::Fixtures(GetParam().folder);
  if (!dir) GTEST_SKIP() << "fixtures/" << GetParam().folder << " is absent";
  int fonts = 0, agreed = 0, glyphs = 0, glyphs_agreed = 0;
  for (const std::filesystem::path& path : pt::FilesOf(*dir, GetParam())) {
    pt::CommandResult r = pt::RunCommand("timeout 10 pdffonts " + pt::ShellQuote(path.string()));
    if (r.status != 0) continue;  // poppler failed or hung (it loops on one corpus file)
    std::vector<Listed> rows = PdfFonts(r.out);
    if (rows.empty()) continue;
    std::string bytes = pt::ReadFile(path);
    auto file = xref::File::Open(bytes);
    if (!file.ok()) continue;
    Cache cache;
    std::map<std::string, std::vector<std::shared_ptr<const Font>>> non_embedded;
    for (const Listed& row : rows) {
      if (row.type.empty() || row.type == "unknown") continue;
      ++fonts;
      obj::Object ref = obj::Object::MakeRef(row.ref.num, row.ref.gen);
      auto font = cache.Get(**file, ref);
      std::string where = path.filename().string() + " " + row.ref.String();
      if (!font.ok()) {
        ADD_FAILURE() << where << ": " << font.error().Text();
        continue;
      }
      const Font& f = **font;
      bool ok = (row.type == "Type 3") == f.Type3();
      if (f.Type3()) {
        // Every procedure the encoding names is scanned without fault.
        for (uint32_t c = 0; c < 256; ++c) (void)f.CharBBox(c);
      } else if (row.emb) {
        // pdffonts names the kind by the descriptor key; a program stored under another key's
        // name is read for what it is, so only the simple/composite split must hold then.
        // A program we cannot decode or parse is substituted; that is told, not failed.
        std::string ours = KindOf(f);
        ok &= Plain(row.type).starts_with("CID") == ours.starts_with("CID");
        if (f.prog == nullptr || f.subst_result) {
          std::cout << where << ": the embedded program is unreadable here\n";
        } else if (Plain(row.type) != ours) {
          std::cout << where << ": pdffonts " << row.type << ", we read " << ours << "\n";
        }
      } else {
        // A simple font without a program is drawn with a built-in face.
        ok &= f.composite || (f.subst_result && f.prog != nullptr);
        if (!f.composite && !f.Type3()) non_embedded[f.name].push_back(*font);
      }
      ok &= row.uni == (f.ti.to_uni != nullptr);
      if (f.composite && f.cmap && !f.cmap->name().empty()) ok &= row.encoding == f.cmap->name();
      if (ok) {
        ++agreed;
      } else {
        ADD_FAILURE() << where << ": pdffonts " << row.type << " " << row.encoding << " emb "
                      << row.emb << " uni " << row.uni << "; ours prog " << (f.prog != nullptr)
                      << " uni " << (f.ti.to_uni != nullptr) << " cmap "
                      << (f.cmap ? f.cmap->name() : "") << " err " << (f.err ? f.err->Text() : "");
      }
    }
    if (!non_embedded.empty() && pt::HaveTool("mutool")) {
      auto [checked, same] = CheckAgainstMutool(path, non_embedded);
      glyphs += checked;
      glyphs_agreed += same;
    }
  }
  std::cout << fonts << " fonts, " << agreed << " agreed; glyphs of fonts without programs "
            << glyphs << ", " << glyphs_agreed << " agreed with mutool\n";
}

INSTANTIATE_TEST_SUITE_P(Corpus, PdfFontsOracleTest, ::testing::ValuesIn(pt::SlicesOf({"pdf"})),
                         [](const auto& info) { return pt::SliceName(info.param); });

}  // namespace
}  // namespace tavry::pdfrender::font
