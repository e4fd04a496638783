// Damaged copies of clean fixtures (cut short, cross-reference data zeroed, every offset moved,
// the startxref keyword gone) open with the page count that qpdf and mutool agree on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <iostream>
#include <regex>

#include "pdfrender/pdf/doc/doc.h"
#include "pdfrender/pdf/filter/oracle_test_util.h"

namespace tavry::pdfrender::doc {
namespace {

namespace t = ::tavry::pdfrender::testing;

// `name` labels the damage in the mismatch list; `apply` returns a damaged copy and leaves its
// input alone.
struct Damage {
  std::string name;
  std::function<std::string(const std::string&)> apply;
};

const Damage kDamages[] = {
    {"cut short", [](const std::string& d) { return d.substr(0, d.size() * 9 / 10); }},
    {"xref zeroed",
     [](const std::string& d) {
       // Takes the last startxref, since a file with incremental updates holds several and the
       // last is the one in force.
       const size_t kw = d.rfind("startxref");
       if (kw == std::string::npos) return d;
       const size_t off = std::stoull(d.substr(kw + 9));
       std::string out = d;
       // Clears from the stored offset up to the keyword: offset 1000 and keyword at 1400 zero
       // bytes 1000 to 1399. An offset at or past the keyword leaves the copy unchanged.
       if (off < kw)
         std::fill(out.begin() + static_cast<std::ptrdiff_t>(off),
                   out.begin() + static_cast<std::ptrdiff_t>(kw), '\0');
       return out;
     }},
    {"offsets shifted",
     [](const std::string& d) {
       // Six bytes go in after the first line, so stored offsets to anything behind it are six too
       // small.
       const size_t eol = d.find('\n');
       return eol == std::string::npos ? d : d.substr(0, eol + 1) + "%junk\n" + d.substr(eol + 1);
     }},
    {"startxref gone",
     [](const std::string& d) {
       std::string out = d;
       const size_t kw = out.rfind("startxref");
       // The replacement is also nine characters long, so nothing else in the file moves.
       if (kw != std::string::npos) out.replace(kw, 9, "startxrxf");
       return out;
     }},
};

std::optional<int> Count(const std::string& command, const std::regex& pattern) {
  t::CommandResult r = t::RunCommand("timeout 20 " + command);
  std::smatch m;
  // A tool may exit with a non-zero status on a damaged file and still print a count, so only a
  // negative status is refused here.
  if (r.status < 0 || !std::regex_search(r.out, m, pattern)) return std::nullopt;
  return std::stoi(m[1]);
}

TEST(DamageOracleTest, PageCountsWhereQpdfAndMutoolAgree) {
  std::optional<std::filesystem::path> dir = t::Fixtures("pdf/qpdf-qtest");
  if (!dir) GTEST_SKIP() << "fixture folder pdf/qpdf-qtest is absent";
  if (!t::HaveTool("qpdf") || !t::HaveTool("mutool")) GTEST_SKIP() << "qpdf or mutool missing";
  // The process id keeps test runs going on at the same time out of each other's files.
  const std::filesystem::path tmp =
      std::filesystem::temp_directory_path() / ("pdfdamage-" + std::to_string(getpid()));
  std::filesystem::create_directories(tmp);
  static const std::regex kQpdf(R"(^(\d+))"), kMutool(R"(Pages: (\d+))");
  int compared = 0;
  std::vector<std::string> mismatches;
  std::vector<std::filesystem::path> files = t::PdfFiles(*dir);
  for (size_t i = 0; i < files.size(); i += 6) {
    const std::string data = t::ReadFile(files[i]);
    // Starts only from files that qpdf passes without complaint, so that the damage applied here
    // is the only damage.
    if (t::RunCommand("qpdf --check " + t::ShellQuote(files[i].string())).status != 0) continue;
    for (const Damage& damage : kDamages) {
      const std::string bytes = damage.apply(data);
      const std::filesystem::path out = tmp / "damaged.pdf";
      // The temporary stream closes at the end of this statement, so the bytes are on disk before
      // the tools read them.
      std::ofstream(out, std::ios::binary) << bytes;
      const std::string q = t::ShellQuote(out.string());
      std::optional<int> theirs = Count("qpdf --show-npages " + q, kQpdf);
      std::optional<int> mutool = Count("mutool info " + q, kMutool);
      // Without two equal, non-zero counts there is no answer to compare with, so the copy is
      // skipped.
      if (!theirs || !mutool || *theirs != *mutool || *theirs == 0) continue;
      compared++;
      base::Result<std::unique_ptr<xref::File>> f = xref::File::Open(bytes);
      // Stays 0 when the file or the document fails to open, which then counts as a mismatch
      // because *theirs is not 0.
      size_t ours = 0;
      if (f.ok()) {
        base::Result<std::unique_ptr<Doc>> d = Doc::Open(**f);
        if (d.ok()) ours = (*d)->Pages().size();
      }
      if (ours != static_cast<size_t>(*theirs)) {
        mismatches.push_back(files[i].filename().string() + " " + damage.name + ": " +
                             std::to_string(ours) + " pages for " + std::to_string(*theirs));
      }
    }
  }
  std::filesystem::remove_all(tmp);
  std::cout << compared << " damaged copies compared\n";
  // Keeps the test from passing when every copy was skipped.
  EXPECT_GT(compared, 0);
  std::string list;
  for (const std::string& m : mismatches) list += "\n  " + m;
  EXPECT_TRUE(mismatches.empty()) << mismatches.size() << " mismatches:" << list;
}

}  // namespace
}  // namespace tavry::pdfrender::doc
