// Document import into real vaults: only files the picker or a drop offered, regular and at most
// 128 MiB, and PDFs only; stored attachments by reference; the progress reports of a 3-page
// document; a vault without a history layer; the scanner's settings.
#include "tavry/service/capture/document_import.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "appshell/window_test_util.h"
#include "failure/failure.h"
#include "pagerender/sample_pdf_test_util.h"
#include "tavry/config/app_config.h"
#include "tavry/service/method_table_test_util.h"

namespace tavry {
namespace {

namespace fs = std::filesystem;
using appshell::Json;
using pagerender::testing::SamplePdf;
using pagerender::testing::TextAt;

// The number in each page's text is 1-based, so Pages(3) reads "page 1" to "page 3" and a query
// such as "page 2" matches a single page.
std::string Pages(int n) {
  std::vector<pagerender::testing::SamplePage> pages;
  for (int i = 0; i < n; ++i)
    pages.push_back({612, 792, TextAt(72, 700, 12, "page " + std::to_string(i + 1))});
  return SamplePdf(pages);
}

// Works on real files beside the vault: Outside writes and usually offers them, and ErrorOf runs a
// method that has to fail.
class DocumentImportTest : public testing::MethodTableTest {
 protected:
  // A file outside the vault with these bytes, offered as the picker would.
  std::string Outside(const std::string& name, const std::string& bytes, bool offer = true) {
    // The parent of root_dir_ lies outside the vault, so a file put here is reachable through its
    // offered path and not as part of the vault.
    fs::path p = fs::path(root_dir_).parent_path() / name;
    // The stream is a temporary, destroyed at the end of this statement; that flushes and closes
    // the file before its path is offered or read.
    std::ofstream(p, std::ios::binary) << bytes;
    if (offer) OfferFile(p.string());
    return p.string();
  }
  std::string ErrorOf(const std::string& method, Json args) {
    auto r = Call(method, std::move(args));
    EXPECT_FALSE(r.ok()) << method;
    // An unexpected success gives "" after the failed expectation, so the test goes on instead of
    // asking a good result for its error.
    return r.ok() ? "" : r.error().Text();
  }
};

TEST_F(DocumentImportTest, APickedPdfBecomesANoteReportedPageByPage) {
  OpenWith({{"Plan.md", "plan\n"}});
  // The file exists and is a valid PDF, so the missing offer is the one thing that can explain the
  // refusal; the same path is taken once OfferFile has seen it.
  const std::string pdf = Outside("Report.pdf", Pages(3), /*offer=*/false);
  EXPECT_EQ(ErrorOf("ImportDocument", {"", pdf}), "Report.pdf is not a file this app can read");
  OfferFile(pdf);
  // Drops what opening the vault reported, so the counts below cover this import alone.
  events_.Clear();
  Json note = Ok("ImportDocument", {"", pdf});
  ASSERT_TRUE(note.is_string());
  const std::string path = note.get<std::string>();
  EXPECT_TRUE(path.ends_with(".svg")) << path;
  // The final report and the change that follows it.
  ASSERT_TRUE(appshell::testing::WaitFor([&] {
    // Counts the note's changes seen by window 1. Three pages give three, and as each change
    // follows its report, the third one means all the reports have arrived too.
    int changed = 0;
    for (const auto& e : events_.All()) {
      changed += e.view == 1 && e.name == "note:changed" && e.args[0] == path;
    }
    return changed == 3;
  }));
  // Window 1's reports, each followed by the note's change.
  std::vector<Json> reports;
  // Keeps the two kinds of event in one sequence, since their alternation is checked as well as
  // the reports' contents.
  std::vector<std::string> names;
  for (const auto& e : events_.All()) {
    if (e.view != 1) continue;
    if (e.name == "document:progress") reports.push_back(e.args[0]);
    if (e.name == "document:progress" || (e.name == "note:changed" && e.args[0] == path)) {
      names.push_back(e.name);
    }
  }
  ASSERT_EQ(reports.size(), 3u);
  // Pages 1 and 2 are reported as done 1 and 2 of 3. The last report does not say 3 of 3 but
  // carries -1 for both numbers with finished set, so a reader has to test finished before using
  // the counts.
  EXPECT_EQ(reports[0], Json({{"path", path}, {"done", 1}, {"total", 3}, {"finished", false}}));
  EXPECT_EQ(reports[1], Json({{"path", path}, {"done", 2}, {"total", 3}, {"finished", false}}));
  EXPECT_EQ(reports[2], Json({{"path", path}, {"done", -1}, {"total", -1}, {"finished", true}}));
  EXPECT_EQ(names,
            (std::vector<std::string>{"document:progress", "note:changed", "document:progress",
                                      "note:changed", "document:progress", "note:changed"}));
  // The hit's page number counts from 1, like the text drawn on the page.
  auto hits = Ok("FindInDocument", {path, "page 2"});
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0]["page"], 2);
}

// The search box finds a document by the words on its pages, which its file never holds, and
// loses it once the note is gone.
TEST_F(DocumentImportTest, ItsPagesAreFoundBySearch) {
  OpenWith({{"Plan.md", "plan\n"}});
  const std::string pdf =
      Outside("Letter.pdf", SamplePdf({{612, 792, TextAt(72, 700, 12, "Invoice quokkaberry paid")},
                                       {612, 792, TextAt(72, 700, 12, "Signed by Wombleton")}}));
  const std::string path = Ok("ImportDocument", {"", pdf}).get<std::string>();
  // Gives the set of notes found, so several results in one note count once. Comparing it with
  // just_it also shows that Plan.md does not match.
  auto found = [&](const std::string& word) {
    const Json answer = Ok("Search", {word});
    std::set<std::string> paths;
    for (const Json& r : answer["results"]) paths.insert(r["relPath"].get<std::string>());
    return paths;
  };
  const std::set<std::string> just_it{path};
  // The pages are converted one after the other, each taken into the index as it lands.
  ASSERT_TRUE(appshell::testing::WaitFor([&] {
    return found("quokkaberry") == just_it && found("wombleton") == just_it;
  })) << ::testing::PrintToString(found("quokkaberry"));
  // A word on neither page must find nothing, which shows that the matches above depend on the
  // word.
  EXPECT_TRUE(found("kangaroo").empty());
  Ok("MoveToTrash", {path});
  // Polled because the index may drop the note's words some time after MoveToTrash has answered.
  ASSERT_TRUE(appshell::testing::WaitFor([&] { return found("quokkaberry").empty(); }));
}

// Each file here has been offered, so the refusals come from what the path leads to and not from a
// missing offer.
TEST_F(DocumentImportTest, WhatIsRefusedBeforeTheImport) {
  OpenWith({{"Plan.md", "plan\n"}});
  // The length is given because the bytes contain zeros; without it the string would end at the
  // first one.
  const std::string png(
      "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\1\0\0\0\1\x08\x06\0\0\0\x1f\x15\xc4\x89", 33);
  EXPECT_EQ(ErrorOf("ImportDocument", {"", Outside("pic.png", png)}),
            "[document.not-pdf] \"pic.png\" is not a PDF");
  EXPECT_EQ(ErrorOf("ImportDocument", {"", Outside("notes.txt", "just words")}),
            "notes.txt is not a file this app can read");
  const fs::path folder = fs::path(root_dir_).parent_path() / "Scans";
  fs::create_directories(folder);
  OfferFile(folder.string());
  EXPECT_EQ(ErrorOf("ImportDocument", {"", folder.string()}), "Scans is a folder");
  // The name ends in .pdf but the path is a pipe. Opening a pipe for reading normally waits for a
  // writer, and none ever comes here, so the import has to refuse it without such a wait.
  const fs::path fifo = fs::path(root_dir_).parent_path() / "pipe.pdf";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  OfferFile(fifo.string());
  EXPECT_EQ(ErrorOf("ImportDocument", {"", fifo.string()}),
            "pipe.pdf is not a file this app can read");
  // Sparse files: the size alone refuses them, whatever they would hold.
  const std::string big = Outside("big.pdf", "");
  // One byte over the bound, 134,217,729 bytes, set by truncate so that no data has to be written.
  ASSERT_EQ(truncate(big.c_str(), kMaxDocument + 1), 0);
  EXPECT_EQ(ErrorOf("ImportDocument", {"", big}),
            "[document.too-large] big.pdf is 128 MiB, over the 128 MiB a document may be");
  EXPECT_EQ(ErrorOf("ImportDroppedDocument", {"", "nope", "x.pdf"}),
            "\"nope\" is not something this vault's store holds");
}

// Tests both sides of the bound: 134,217,728 bytes are returned whole and one more fails. The
// files hold zeros and no PDF, so ReadAllBounded judges the amount and not the content.
TEST_F(DocumentImportTest, ReadingStopsPastTheBound) {
  OpenWith({});
  const std::string exact = Outside("exact.pdf", "");
  ASSERT_EQ(truncate(exact.c_str(), kMaxDocument), 0);
  int fd = open(exact.c_str(), O_RDONLY);
  auto read = ReadAllBounded(fd, "exact.pdf");
  close(fd);
  ASSERT_TRUE(read.ok()) << read.error().Text();
  EXPECT_EQ(static_cast<int64_t>(read->size()), kMaxDocument);
  ASSERT_EQ(truncate(exact.c_str(), kMaxDocument + 1), 0);
  // Opened again so that reading starts at offset 0; the first descriptor was read to its end and
  // closed.
  fd = open(exact.c_str(), O_RDONLY);
  auto over = ReadAllBounded(fd, "exact.pdf");
  close(fd);
  ASSERT_FALSE(over.ok());
  EXPECT_TRUE(failure::HasCode(over.error(), "document.too-large"));
  EXPECT_EQ(over.error().Text(),
            "[document.too-large] exact.pdf is over the 128 MiB a document may be");
}

// Calls the service functions directly, with the runtime of window 1, instead of going through the
// method table.
TEST_F(DocumentImportTest, StoredSharedAndCapturedDocuments) {
  OpenWith({{"Plan.md", "plan\n"}});
  RuntimePtr rt = Svc().Rt({1});
  auto shared = ImportPdfNote(Svc(), rt, "", "Shared.pdf", Pages(1));
  ASSERT_TRUE(shared.ok()) << shared.error().Text();
  auto web = StartWebsiteImport(Svc(), rt, "", "https://example.com/plan", "Plan", Pages(1));
  ASSERT_TRUE(web.ok()) << web.error().Text();
  EXPECT_NE(*web, *shared);
  // The name still ends in .pdf, so it is the bytes that get this refused.
  auto bad = ImportPdfNote(Svc(), rt, "", "Shared.pdf", "not a pdf");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().Text(), "[document.not-pdf] \"Shared.pdf\" is not a PDF");
}

TEST_F(DocumentImportTest, WithoutAHistoryLayerAndTheScanner) {
  OpenWithoutHistory({{"Plan.md", "plan\n"}});
  const std::string pdf = Outside("Report.pdf", Pages(1));
  const std::string no_store =
      "[document.no-store] importing a document needs this vault's history layer";
  // All three methods check for the history layer first: "nope" does not get the store's error
  // about an unknown reference, and StartScan does not get as far as the missing scanner that
  // NoScannerHere sees.
  EXPECT_EQ(ErrorOf("ImportDocument", {"", pdf}), no_store);
  EXPECT_EQ(ErrorOf("ImportDroppedDocument", {"", "nope", "x.pdf"}), no_store);
  EXPECT_EQ(ErrorOf("StartScan", {""}), no_store);
  // Searching a plain note in such a vault is no error; it finds nothing.
  EXPECT_EQ(Ok("FindInDocument", {"Plan.md", "x"}), Json::array());

  // A known scanner name is stored even though none is available here, an unknown one is refused,
  // and an empty one clears the setting.
  Ok("SetScanner", {"fairscan"});
  EXPECT_EQ(Ok("ScanSettings", Json::array()),
            Json({{"available", false}, {"chooses", false}, {"scanner", "fairscan"}}));
  EXPECT_EQ(ErrorOf("SetScanner", {"hp"}), "not a scanner: hp");
  Ok("SetScanner", {""});
  EXPECT_EQ(LoadAppConfig().scanner, "");
}

// This vault has its history layer, so StartScan passes that check and fails on the device
// instead.
TEST_F(DocumentImportTest, NoScannerHere) {
  OpenWith({});
  EXPECT_EQ(ErrorOf("StartScan", {""}), "there is no document scanner on this device");
}

}  // namespace
}  // namespace tavry
