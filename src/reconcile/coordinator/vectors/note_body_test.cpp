// The text the indexer embeds for whiteboards whose only words come from elsewhere: an imported
// document's pages, or a picture whose text was recognised.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <sstream>
#include <stop_token>

#include "base/crypto.h"
#include "base/utf8.h"
#include "canvas/pages.h"
#include "canvas/svg.h"
#include "ocr/scripted_model_test_util.h"
#include "pagerender/index.h"
#include "reconcile/coordinator/asset_files.h"
#include "reconcile/coordinator/assets/picture_test_util.h"
#include "reconcile/coordinator/assets/picture_work.h"
#include "reconcile/coordinator/notes/live_docs.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "reconcile/coordinator/vectors/semantic_index.h"

namespace tavry::reconcile {
namespace {

class BoardBodies : public PictureNoteTest {
 protected:
  // Saves an untitled board and waits until its projection is stored.
  void Board(const std::string& rel, const std::string& kind,
             const std::vector<canvas::Element>& elements) {
    canvas::Doc head;
    head.kind = kind;
    Put(dir_ / rel, canvas::Marshal(elements, head));
    c_->OnFileChanged(rel);
    ASSERT_TRUE(Eventually([&] {
      auto board = c_->notes().NoteBoard(rel);
      return board.ok() && board->elements.size() == elements.size();
    })) << rel;
    c_->live().FlushProjections();
  }
  std::string Stored(std::string_view bytes, const std::string& media) {
    std::istringstream in{std::string(bytes)};
    return FormAssetRef(c_->assets().ImportAsset(in, media).value(), "");
  }
  // A page text index of `text`, one box a rune.
  std::string TextIndex(const std::string& text) {
    pagerender::Index ix{.box = {612, 792}, .text = text, .boxes = {}};
    ix.boxes.assign(base::RuneCount(text), {0, 0, 5, 10});
    return Stored(ix.MarshalBinary().value(), std::string(kPageTextMediaType));
  }
  std::optional<std::string> Body(const std::string& rel) {
    return SemanticIndex::Of(*c_)->EmbedSource()->Body(base::Hex(*c_->notes().NoteIDForPath(rel)));
  }
};

TEST_F(BoardBodies, PageTextAloneAndPictureTextAlone) {
  OpenWith("no pictures\n");

  // Pages listed out of order, one of them with no text: the others in page order.
  Board("Scan.svg", "document",
        {canvas::NewPage("p2", 2, "", TextIndex("second page"), 0, 0, 800, 612, 792),
         canvas::NewPage("p3", 3, "", TextIndex("  "), 0, 0, 1600, 612, 792),
         canvas::NewPage("p1", 1, "", TextIndex("first page"), 0, 0, 0, 612, 792)});
  EXPECT_EQ(Body("Scan.svg"), "first page\n\nsecond page");

  // The same pages on a board that is no imported document give nothing.
  Board("Plain.svg", "", {canvas::NewPage("p1", 1, "", TextIndex("unseen"), 0, 0, 0, 612, 792)});
  EXPECT_EQ(Body("Plain.svg"), "");

  const std::string picture = Stored(LineJpeg(40, 30'720), "image/jpeg");
  canvas::Element image{"i1", "image", "a0", 0, {}};
  image.Set("src", picture);
  image.Set("p", "0,0");
  image.Set("s", "40,40");
  Board("Pic.svg", "", {image});
  ocr::testing::ScriptedModel model({"on board"});
  std::stop_source stop;
  docimport::PassOutcome pass =
      c_->pictures().RecognizeImages(stop.get_token(), 0, nullptr, {"scripted-reader", &model, {}});
  ASSERT_TRUE(pass.err.ok()) << pass.err.error().Text();
  ASSERT_EQ(pass.progress.done, 1);
  EXPECT_EQ(Body("Pic.svg"), "on board");
}

// A note whose picture text changed is handed out by one Stale call, and not by the next.
TEST_F(BoardBodies, StaleHandsOutEachMarkedNoteOnce) {
  Put(dir_ / "assets/a.jpg", LineJpeg(40, 30'720));
  OpenOptions options;
  options.derived_scan_period_for_testing = std::chrono::milliseconds(0);
  OpenWith("![a](assets/a.jpg)\n", options);
  std::unique_ptr<NoteSource> source = SemanticIndex::Of(*c_)->EmbedSource();
  ocr::testing::ScriptedModel model({"seen"});
  std::stop_source stop;
  docimport::PassOutcome pass =
      c_->pictures().RecognizeImages(stop.get_token(), 0, nullptr, {"scripted-reader", &model, {}});
  ASSERT_TRUE(pass.err.ok()) << pass.err.error().Text();
  ASSERT_EQ(pass.progress.done, 1);
  std::set<std::string> handed;
  ASSERT_TRUE(Eventually([&] {
    for (std::string& id : source->Stale()) handed.insert(std::move(id));
    return handed.contains(base::Hex(note_));
  }));
  EXPECT_EQ(handed.size(), 1u);
  EXPECT_TRUE(source->Stale().empty());
}

}  // namespace
}  // namespace tavry::reconcile
