// Quoting marks of document whiteboards over a real vault: the page text is a stored text index.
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
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/vault_test_util.h"

namespace tavry::reconcile {
namespace {

// A `del` other than 0 makes a deleted element, which the lookups must pass over.
canvas::Element El(std::string id, std::string kind, canvas::Props props, int64_t del = 0) {
  return canvas::Element{std::move(id), std::move(kind), "i", del, std::move(props)};
}

class DocQuotes : public ::testing::Test {
 protected:
  void SetUp() override {
    PlainFilesOn(dir_);
    Save(dir_, "Text.md", "just text\n");
    // The recognised text of pictures as a test gives it; the vault's own until it does.
    c_ = OpenSettled(dir_, WithSeams(Fast(), [this](VaultSeams& s) {
                       // The source is wrapped once, before the vault opens, but picture_text_ is
                       // looked at on each call, so a test can set it later. `own` takes the
                       // vault's source before the assignment replaces it.
                       s.picture_text = [this, own = s.picture_text](const vsync::NoteID& note,
                                                                     const std::string& src) {
                         return picture_text_ ? picture_text_(note, src) : own(note, src);
                       };
                     }));
  }
  std::string IndexRef(const std::string& text) {
    pagerender::Index index;
    index.box = {100, 100};
    index.text = text;
    // One box for each code point, not for each byte: a text of 18 characters in 28 bytes gets 18
    // boxes.
    index.boxes.resize(base::RuneCount(text), pagerender::Rect{0, 0, 1, 1});
    std::istringstream bytes(index.MarshalBinary().value());
    auto ref = c_->assets().ImportAsset(bytes, "application/vnd.tavry.pagetext");
    return ref.ok() ? FormAssetRef(*ref, "") : "";
  }
  // Saves the board and waits until the vault reads it back with elements, as a change may be
  // taken in later than OnFileChanged returns. The 6000 rounds of 5 ms give it at least 30
  // seconds.
  void Board(const std::vector<canvas::Element>& elements) {
    canvas::Doc head;
    head.kind = "document";
    Save(dir_, "Docs/Paper.svg", canvas::Marshal(elements, head));
    c_->OnFileChanged("Docs/Paper.svg");
    for (int i = 0; i < 6000; ++i) {
      auto board = c_->notes().NoteBoard("Docs/Paper.svg");
      if (board.ok() && !board->elements.empty()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // FAIL leaves only this helper; the calling test goes on, and its own checks then fail too.
    FAIL() << "the board was not taken in";
  }
  static canvas::Element Mark(std::string id, std::string anchor, std::string span,
                              int64_t del = 0) {
    return El(std::move(id), "highlight", {{"anc", std::move(anchor)}, {"span", std::move(span)}},
              del);
  }
  TestDir dir_;
  PictureTextSource picture_text_;  // set before the vault is asked
  // Last, so that it is destroyed first: the wrapped source reaches picture_text_ through the
  // fixture.
  std::unique_ptr<Coordinator> c_;
};

TEST_F(DocQuotes, SpansCountCharactersOfThePageText) {
  // 18 characters: accents of two bytes and CJK of three.
  const std::string ix = IndexRef("Café crème 東京の夜 ok");
  const std::string picture_ix = IndexRef("picture words");
  // By code points the text is "Café crème" at 0 to 10, the CJK word at 11 to 15 and "ok" at 16 to
  // 18. The span 16,19 therefore ends one past the text, and 5,5 is empty.
  Board({El("p1", "page", {{"pg", "7"}, {"ix", ix}}),
         El("gone", "page", {{"pg", "8"}, {"ix", ix}}, 1),
         El("img", "image", {{"src", "scan.png"}}), El("img2", "image", {{"src", "other.png"}}),
         Mark("accents", "p1", "0,10"), Mark("cjk", "p1", "11,15"), Mark("to-end", "p1", "16,18"),
         Mark("past-end", "p1", "16,19"), Mark("backwards", "p1", "5,5"),
         Mark("deleted", "p1", "0,4", 1), Mark("on-gone", "gone", "0,4"), Mark("pic", "img", "0,7"),
         Mark("pic-unknown", "img2", "0,7")});
  // Answers for this one note and scan.png only, which leaves the mark on img2 without an index.
  picture_text_ = [&](const vsync::NoteID& note, const std::string& src) {
    return note == *Inside(*c_).index().IDForPath("Docs/Paper.svg") && src == "scan.png"
               ? picture_ix
               : "";
  };
  const struct {
    const char* mark;
    const char* text;
    int64_t page;
  } found[] = {
      {"accents", "Café crème", 7},
      {"cjk", "東京の夜", 7},
      {"to-end", "ok", 7},
      {"pic", "picture", 0},
  };
  for (const auto& f : found) {
    auto q = c_->documents().QuoteMark("Docs/Paper.svg", f.mark);
    ASSERT_TRUE(q.ok()) << f.mark << ": " << q.error().Text();
    EXPECT_EQ(q->text, f.text);
    EXPECT_EQ(q->page, f.page);
    EXPECT_EQ(q->mark, f.mark);
  }
  // Each mark fails at a different place: "on-gone" is live but its page is deleted, "p1" exists
  // but is a page and not a highlight, and "missing" is no element at all.
  for (const char* mark :
       {"past-end", "backwards", "deleted", "on-gone", "pic-unknown", "p1", "missing", ""}) {
    auto q = c_->documents().QuoteMark("Docs/Paper.svg", mark);
    EXPECT_TRUE(!q.ok() && base::Is(q.error(), ErrNoTextToQuote)) << mark;
  }
  // One path is a note that is no whiteboard and the other names no note; both give the same error
  // as a missing mark.
  for (const char* path : {"Text.md", "Nope.svg"}) {
    EXPECT_TRUE(base::Is(c_->documents().QuoteMark(path, "accents").error(), ErrNoTextToQuote))
        << path;
  }

  EXPECT_EQ(c_->documents().PageOrdinal("Docs/Paper.svg", "p1").value(), 7);
  // A deleted page, two live elements of other kinds and an empty id are all refused.
  for (const char* page : {"gone", "img", "accents", ""}) {
    EXPECT_TRUE(
        base::Is(c_->documents().PageOrdinal("Docs/Paper.svg", page).error(), ErrNoTextToQuote))
        << page;
  }
}

// The two pages fail differently: p1 names a stored attachment whose bytes do not parse as an
// index, p2 a digest that was not imported here. The caller sees the same error for both.
TEST_F(DocQuotes, AnIndexThatIsNoIndexQuotesNothing) {
  std::istringstream junk("not an index at all");
  auto ref = c_->assets().ImportAsset(junk, "application/vnd.tavry.pagetext");
  ASSERT_TRUE(ref.ok());
  Board({El("p1", "page", {{"pg", "1"}, {"ix", FormAssetRef(*ref, "")}}),
         El("p2", "page", {{"pg", "2"}, {"ix", "tavry-asset:" + std::string(64, 'b')}}),
         Mark("m1", "p1", "0,3"), Mark("m2", "p2", "0,3")});
  for (const char* mark : {"m1", "m2"}) {
    EXPECT_TRUE(
        base::Is(c_->documents().QuoteMark("Docs/Paper.svg", mark).error(), ErrNoTextToQuote));
  }
}

}  // namespace
}  // namespace tavry::reconcile
