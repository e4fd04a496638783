// Titles of scanned documents over a real vault: boards saved as files, page text stored as
// text index attachments.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "base/utf8.h"
#include "canvas/svg.h"
#include "pagerender/index.h"
#include "reconcile/coordinator/asset_files.h"
#include "reconcile/coordinator/assets/asset_store.h"
#include "reconcile/coordinator/assets/imported_docs.h"
#include "reconcile/coordinator/notes/live_docs.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/vault_test_util.h"

namespace tavry::reconcile {
namespace {

// The third argument is the element's `z`. In the boards below it runs in the same order as the
// `pg` property, so page 1 comes first by either.
canvas::Element Page(std::string id, std::string z, canvas::Props props) {
  return canvas::Element{std::move(id), "page", std::move(z), 0, std::move(props)};
}

class ScanTitles : public ::testing::Test {
 protected:
  // The plain files setting and Text.md are in place before the vault opens, so the note is
  // already known when a test starts.
  void SetUp() override {
    PlainFilesOn(dir_);
    Save(dir_, "Text.md", "just text\n");
    c_ = OpenSettled(dir_);
  }
  // The bytes are stored without being checked as an index, which lets a test attach junk. A
  // failed import gives an empty reference.
  std::string Stored(const std::string& bytes) {
    std::istringstream in(bytes);
    auto ref = c_->assets().ImportAsset(in, "application/vnd.tavry.pagetext");
    return ref.ok() ? FormAssetRef(*ref, "") : "";
  }
  // A text index of a small heading over two lines of body text.
  std::string HeadingIndex() {
    pagerender::Index ix{.box = {612, 792}, .text = {}, .boxes = {}};
    // The lines go down the page from 700 in steps of 20. The middle one is 20 high and the others
    // 10, so the expected title is the tallest line, not the first.
    double y = 700;
    for (auto [text, height] :
         {std::pair{"Report number 7", 10.0}, {"Annual Summary", 20.0}, {"body text here", 10.0}}) {
      // One box for each character, and one of no width for the newline added below, so text and
      // boxes stay in step: "Report number 7" has 15 characters and gets 16 boxes with its
      // newline.
      for (size_t i = 0, n = base::RuneCount(text); i < n; ++i)
        ix.boxes.push_back({0, y, 5, y + height});
      ix.text += std::string(text) + "\n";
      ix.boxes.push_back({0, y, 0, y});
      y -= 20;
    }
    return Stored(ix.MarshalBinary().value());
  }
  // Saves the board as a file, reports the change and polls until its title shows, for 6000 rounds
  // of 5 ms, or about 30 seconds. The projections are flushed before returning because ScanTitle
  // reads the projection. The title is the sign of arrival, so it must differ from the one the
  // path had before.
  void Board(const std::string& rel, const std::string& kind, const std::string& title,
             const std::vector<canvas::Element>& elements) {
    canvas::Doc head;
    head.kind = kind;
    head.title = title;
    Save(dir_, rel, canvas::Marshal(elements, head));
    c_->OnFileChanged(rel);
    for (int i = 0; i < 6000; ++i) {
      auto board = c_->notes().NoteBoard(rel);
      if (board.ok() && board->header.title == title) {
        c_->live().FlushProjections();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    FAIL() << rel << " was not taken in";
  }
  // An error comes back in angle brackets, so a failed comparison prints the reason.
  std::string TitleNow(const std::string& rel) {
    auto board = c_->notes().NoteBoard(rel);
    return board.ok() ? board->header.title : "<" + board.error().Text() + ">";
  }
  TestDir dir_;
  std::unique_ptr<Coordinator> c_;
};

TEST_F(ScanTitles, ProposedOnlyFromARecognisedFirstPage) {
  const std::string good = HeadingIndex();
  const std::string junk = Stored("not an index at all");
  // A well-formed reference to an attachment that was never imported.
  const std::string absent = "tavry-asset:" + std::string(64, 'b');
  // Page 2 is listed first and carries the junk index, so a title can only come out if the pages
  // are sorted before the first is taken.
  Board("Scans/Good.svg", "document", "scan-001",
        {Page("p2", "b", {{"pg", "2"}, {"ocr", "reader"}, {"ix", junk}}),
         Page("p1", "a", {{"pg", "1"}, {"ocr", "reader"}, {"ix", good}})});
  // The second page has all that is needed, but the first lacks `ocr`, so nothing may be proposed.
  Board("Scans/Unread.svg", "document", "scan-002",
        {Page("p1", "a", {{"pg", "1"}, {"ix", good}}),
         Page("p2", "b", {{"pg", "2"}, {"ocr", "reader"}, {"ix", good}})});
  Board("Scans/Junk.svg", "document", "scan-003",
        {Page("p1", "a", {{"pg", "1"}, {"ocr", "reader"}, {"ix", junk}})});
  Board("Scans/Absent.svg", "document", "scan-004",
        {Page("p1", "a", {{"pg", "1"}, {"ocr", "reader"}, {"ix", absent}})});
  Board("Scans/Empty.svg", "document", "scan-005", {});
  // Its page would give a title, so the empty kind is the only thing that stops the proposal.
  Board("Boards/Plain.svg", "", "A board",
        {Page("p1", "a", {{"pg", "1"}, {"ocr", "reader"}, {"ix", good}})});
  // The present title is expected wherever the board can be read, even without a proposal. It is
  // empty only for the text note and the unknown path.
  const struct {
    const char* rel;
    const char* proposed;
    const char* present;
  } cases[] = {
      {"Scans/Good.svg", "Annual Summary", "scan-001"},
      {"Scans/Unread.svg", "", "scan-002"},
      {"Scans/Junk.svg", "", "scan-003"},
      {"Scans/Absent.svg", "", "scan-004"},
      {"Scans/Empty.svg", "", "scan-005"},
      {"Boards/Plain.svg", "", "A board"},
      {"Text.md", "", ""},
      {"Nope.svg", "", ""},
  };
  for (const auto& want : cases) {
    ScannedTitle got = c_->documents().ScanTitle(want.rel);
    EXPECT_EQ(got.proposed, want.proposed) << want.rel;
    EXPECT_EQ(got.present, want.present) << want.rel;
  }
}

TEST_F(ScanTitles, RetitledOnlyWhileTheTitleIsTheExpectedOne) {
  Board("Scans/Doc.svg", "document", "scan-001", {Page("p1", "a", {{"pg", "1"}})});
  const struct {
    const char* rel;
    const char* expected;
    const char* title;
  } refused[] = {
      {"Scans/Doc.svg", "scan-001", " \t\n"},        // blank
      {"Scans/Doc.svg", "scan-001", "  scan-001 "},  // the same once trimmed
      {"Scans/Doc.svg", "Renamed by hand", "Annual Summary"},
      {"Nope.svg", "scan-001", "Annual Summary"},
  };
  // These refusals are not errors: the result says not retitled and its error stays ok.
  for (const auto& r : refused) {
    Retitled got = c_->documents().RetitleDocument(r.rel, r.expected, r.title);
    EXPECT_FALSE(got.retitled) << r.title;
    EXPECT_TRUE(got.error.ok()) << r.title;
  }
  EXPECT_EQ(TitleNow("Scans/Doc.svg"), "scan-001");

  // The new title is given with spaces around it and must be stored without them.
  Retitled done = c_->documents().RetitleDocument("Scans/Doc.svg", "scan-001", "  Annual Summary ");
  EXPECT_TRUE(done.retitled);
  EXPECT_TRUE(done.error.ok()) << done.error.error().Text();
  EXPECT_EQ(TitleNow("Scans/Doc.svg"), "Annual Summary");
  // ScanTitle reads the projection, so the new title has to be written out there first.
  c_->live().FlushProjections();
  EXPECT_EQ(c_->documents().ScanTitle("Scans/Doc.svg").present, "Annual Summary");
  // The old expectation no longer holds.
  EXPECT_FALSE(c_->documents().RetitleDocument("Scans/Doc.svg", "scan-001", "Other").retitled);

  // An empty expected title and a real new one pass the early checks, so the refusal comes from
  // the retitling itself and, unlike those above, carries an error.
  Retitled text = c_->documents().RetitleDocument("Text.md", "", "A title");
  EXPECT_FALSE(text.retitled);
  EXPECT_TRUE(base::Is(text.error.error(), notedoc::ErrNotWhiteboard)) << text.error.error().Text();

  ASSERT_TRUE(c_->Close().ok());
  // The expected title is the current one, so this request would have succeeded before Close. Only
  // the closed vault turns it down.
  EXPECT_FALSE(
      c_->documents().RetitleDocument("Scans/Doc.svg", "Annual Summary", "Later").retitled);
}

}  // namespace
}  // namespace tavry::reconcile
