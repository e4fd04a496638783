// The operators of every page of the shared PDF fixtures against qpdf's normalised content
// (qpdf --qdf --normalize-content=y, which rewrites line ends and spacing token by token): what we
// read from the original equals what we read from qpdf's text, inline image data byte for byte,
// and where qpdf's text holds one operator a line, the last word of each line is our operator.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <set>
#include <sstream>

#include "pdfrender/content/content.h"
#include "pdfrender/pdf/filter/oracle_test_util.h"

namespace tavry::pdfrender::content {
namespace {

using nlohmann::json;

struct Scanned {
  std::vector<std::string> ops;
  std::vector<std::string> images;  // inline image data in order
};

Scanned Scan(std::string_view bytes) {
  Scanned out;
  Scanner s(bytes);
  for (auto [op, operands] = s.Next(); op != Op::kEOF; std::tie(op, operands) = s.Next()) {
    out.ops.emplace_back(op == Op::kUnknown ? "?" : ToString(op));
    if (op == Op::kBI) out.images.emplace_back(s.Inline().data);
  }
  return out;
}

// qpdf's operators: the last word of each line; an inline image runs from its "BI" line to the
// "EI" line after its data, which follows "ID ". Where our data for that image is, qpdf's bytes
// of the same length are taken, so that a difference shows as unequal data.
Scanned NormalisedOps(const std::string& text, const std::vector<std::string>& images) {
  Scanned out;
  size_t pos = 0, image = 0;
  while (pos < text.size()) {
    size_t eol = std::min(text.find('\n', pos), text.size());
    std::string line = text.substr(pos, eol - pos);
    pos = eol + 1;
    if (line == "BI") {
      out.ops.emplace_back("BI");
      size_t id = text.find("\nID ", pos - 1);
      if (id == text.npos) break;
      size_t data = id + 4;
      size_t n = image < images.size() ? images[image++].size() : 0;
      out.images.push_back(text.substr(data, n));
      size_t ei = text.find("\nEI", data + n);
      pos = ei == text.npos ? text.size() : ei + 4;
      continue;
    }
    size_t end = line.find_last_not_of(" \t\r");
    if (end == line.npos) continue;
    size_t start = line.find_last_of(" \t", end);
    start = start == line.npos ? 0 : start + 1;
    std::string word = line.substr(start, end + 1 - start);
    out.ops.push_back(internal::Lookup(word) == Op::kUnknown ? "?" : word);
  }
  return out;
}

// Each page's content, its streams joined by a line end; nothing for a page with a stream qpdf
// could not decode.
std::vector<std::optional<std::string>> PageContents(const json& view) {
  std::vector<std::optional<std::string>> pages;
  const json& objects = view["qpdf"][1];
  for (const json& page : view["pages"]) {
    std::optional<std::string> joined = std::string();
    for (const json& ref : page["contents"]) {
      const json& entry = objects["obj:" + ref.get<std::string>()];
      std::optional<std::string> data = testing::QpdfStreamData(entry);
      if (!data || entry["stream"]["dict"].contains("/Filter")) {
        joined.reset();
        break;
      }
      *joined += *data + "\n";
    }
    pages.push_back(joined);
  }
  return pages;
}

// Where the rules here knowingly differ from qpdf: after ID, a CR LF pair is one separator,
// while qpdf takes the CR alone and so writes the LF out as image data.
const std::set<std::string> kKnownDifferences = {
    "InlineAbbreviations.pdf page 1: qpdf's normalised text reads differently",
};

struct Tally {
  int pages = 0, ops = 0, images = 0, by_lines = 0;
  std::vector<std::string> mismatches;
};

void CheckFile(const std::filesystem::path& file, const std::string& scratch, Tally& tally) {
  std::optional<testing::QpdfView> orig = testing::QpdfJson(file, "generalized");
  if (!orig || orig->json["encrypt"].value("encrypted", false)) return;
  testing::CommandResult r =
      testing::RunCommand("qpdf --qdf --normalize-content=y --object-streams=disable " +
                          testing::ShellQuote(file.string()) + " " + testing::ShellQuote(scratch));
  if (r.status != 0) return;  // qpdf met content it could not normalise cleanly
  std::optional<testing::QpdfView> norm = testing::QpdfJson(scratch, "generalized");
  if (!norm) return;
  std::vector<std::optional<std::string>> a = PageContents(orig->json);
  std::vector<std::optional<std::string>> b = PageContents(norm->json);
  if (a.size() != b.size()) return;
  for (size_t i = 0; i < a.size(); i++) {
    if (!a[i] || !b[i]) continue;
    Scanned ours = Scan(*a[i]);
    Scanned normalised = Scan(*b[i]);
    Scanned theirs = NormalisedOps(*b[i], ours.images);
    tally.pages++;
    tally.ops += static_cast<int>(ours.ops.size());
    tally.images += static_cast<int>(ours.images.size());
    std::string where = file.filename().string() + " page " + std::to_string(i + 1);
    if (ours.ops != normalised.ops || ours.images != normalised.images) {
      tally.mismatches.push_back(where + ": qpdf's normalised text reads differently");
      continue;
    }
    // qpdf keeps the original layout; only where every line ends in an operator do the lines
    // say where qpdf's operators are.
    if (std::find(theirs.ops.begin(), theirs.ops.end(), "?") != theirs.ops.end() ||
        theirs.ops.size() != ours.ops.size()) {
      continue;
    }
    tally.by_lines++;
    if (ours.ops != theirs.ops) {
      size_t k = 0;
      while (k < ours.ops.size() && k < theirs.ops.size() && ours.ops[k] == theirs.ops[k]) k++;
      tally.mismatches.push_back(where + ": operator " + std::to_string(k) + " is " +
                                 (k < ours.ops.size() ? ours.ops[k] : "the end") + ", qpdf has " +
                                 (k < theirs.ops.size() ? theirs.ops[k] : "the end"));
    } else if (ours.images != theirs.images) {
      tally.mismatches.push_back(where + ": inline image data differs");
    }
  }
}

class QpdfContentTest : public ::testing::TestWithParam<testing::FixtureSlice> {};

TEST_P(QpdfContentTest, OperatorsMatchQpdfNormalisedContent) {
  const testing::FixtureSlice& slice = GetParam();
  std::optional<std::filesystem::path> dir = testing::Fixtures(slice.folder);
  if (!dir) GTEST_SKIP() << "fixture folder " << slice.folder << " is absent";
  if (!testing::HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  std::string scratch = (std::filesystem::temp_directory_path() / "content-XXXXXX").string();
  int fd = mkstemp(scratch.data());
  ASSERT_GE(fd, 0);
  close(fd);
  Tally tally;
  for (const auto& file : testing::FilesOf(*dir, slice)) CheckFile(file, scratch, tally);
  std::filesystem::remove(scratch);
  std::cout << tally.pages << " pages (" << tally.by_lines << " of them line by line), "
            << tally.ops << " operators, " << tally.images << " inline images compared\n";
  std::erase_if(tally.mismatches,
                [](const std::string& m) { return kKnownDifferences.contains(m); });
  std::string list;
  for (const std::string& m : tally.mismatches) list += "\n  " + m;
  EXPECT_TRUE(tally.mismatches.empty()) << tally.mismatches.size() << " mismatches:" << list;
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, QpdfContentTest,
    ::testing::ValuesIn(testing::SlicesOf({"pdf/qpdf-qtest", "pdf/safedocs/CompactedSyntax",
                                           "pdf/pdf-differences/Inline-Image-Abbreviations",
                                           "pdf/poppler-test"})),
    [](const auto& info) { return testing::SliceName(info.param); });

}  // namespace
}  // namespace tavry::pdfrender::content
