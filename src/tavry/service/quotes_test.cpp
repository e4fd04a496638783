// Quotations: the block a quote becomes, and a marked passage of an imported page quoted into
// the capture note through the method table.
#include "tavry/service/quotes.h"

#include <gtest/gtest.h>

#include <sstream>

#include "canvas/svg.h"
#include "ocr/scripted_model_test_util.h"
#include "pagerender/index.h"
#include "reconcile/coordinator/asset_files.h"
#include "reconcile/coordinator/assets/asset_store.h"
#include "reconcile/coordinator/assets/picture_test_util.h"
#include "reconcile/coordinator/assets/picture_work.h"
#include "reconcile/coordinator/eventually_test_util.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "tavry/config/app_config.h"
#include "tavry/service/method_table_test_util.h"

namespace tavry {
namespace {

using appshell::Json;
using testing::MethodTableTest;

// In the third case the trailing white space goes but the empty line between the two paragraphs
// stays as "> ", so the quotation remains one block. Pages 0 and -2 both fall below 1 and leave
// out the name and page.
TEST(QuoteBlock, LinesPageAndLink) {
  struct Case {
    const char* text;
    const char* target;
    int64_t page;
    const char* want;
  };
  const Case cases[] = {
      {"one\ntwo", "Docs/Paper", 3, "> one\n> two\n>\n> \u2014 [[Docs/Paper#m1|Paper, p. 3]]"},
      {"just this", "Paper", 0, "> just this\n>\n> \u2014 [[Paper#m1]]"},
      {"first\n\nlast\n\n \t\r\n", "Paper", -2, "> first\n> \n> last\n>\n> \u2014 [[Paper#m1]]"},
  };
  for (const Case& c : cases) EXPECT_EQ(QuoteBlock(c.text, c.target, c.page, "m1"), c.want);
  EXPECT_EQ(LinkTargetFor("Docs/Sub/Paper.svg"), "Docs/Sub/Paper");
  // Leading and doubled slashes yield no empty segments, so the target has one "/" between names.
  EXPECT_EQ(LinkTargetFor("/Docs//Paper.md"), "Docs/Paper");
}

using QuoteMethodsTest = MethodTableTest;

// Follows a quote from a page's text index through the highlight mark to the note file, then
// checks the marks that must be refused.
TEST_F(QuoteMethodsTest, AMarkedPassageLandsInTheCaptureNote) {
  canvas::Doc head;
  head.title = "Paper";
  head.kind = "document";
  ASSERT_NO_FATAL_FAILURE(OpenWith(
      {{"Docs/Paper.svg", canvas::Marshal({}, head)}, {"Inbox.md", "# Inbox\n\nearlier\n"}}));
  RuntimePtr rt = Svc().Rt({1});
  pagerender::Index index;
  index.box = {100, 100};
  index.text = "Alpha beta gamma";
  // One box for each of the 16 characters of the text.
  index.boxes.resize(16, pagerender::Rect{0, 0, 1, 1});
  std::istringstream bytes(index.MarshalBinary().value());
  auto ref = rt->Coordinator()->assets().ImportAsset(bytes, "application/octet-stream");
  ASSERT_TRUE(ref.ok()) << ref.error().Text();

  Json board = Ok("OpenCanvas", {"Docs/Paper.svg"});
  // The link's "p. 3" comes from "pg", and "ix" ties the page to the index imported above, where
  // the quoted words are looked up.
  Json page = {
      {"op", "add"},
      {"id", "p3"},
      {"kind", "page"},
      {"z", "a"},
      {"props",
       {{"p", "0,0"}, {"s", "100,100"}, {"pg", "3"}, {"ix", reconcile::FormAssetRef(*ref, "")}}}};
  // The span counts characters of the page's text with the end left out: "6,10" covers 6 to 9,
  // "beta". "40,50" lies wholly past the 16 characters, so m2 covers nothing.
  auto mark = [](const char* id, const char* span) {
    return Json{{"op", "add"},
                {"id", id},
                {"kind", "highlight"},
                {"z", "b"},
                {"props", {{"anc", "p3"}, {"span", span}, {"q", "0,0,10,2"}}}};
  };
  Ok("PushCanvasOps",
     {board["handle"], board["version"], {page, mark("m1", "6,10"), mark("m2", "40,50")}});

  // The capture vault is the one already open, so its runtime is found by root. A target other
  // than "daily" makes QuoteMark write to capture_note.
  UpdateAppConfig([&](AppConfig& c) {
    c.capture_vault = rt->root;
    c.capture_target = "note";
    c.capture_note = "Inbox.md";
    return true;
  });
  Json quoted = Ok("QuoteMark", {"Docs/Paper.svg", "m1"});
  EXPECT_EQ(quoted, (Json{{"vault", rt->root}, {"rel", "Inbox.md"}, {"text", "beta"}}));
  // The note already ends in a line feed, so AppendBlock adds just one more, giving the empty line
  // before the quotation, and then one after the link.
  EXPECT_EQ(Ok("ReadNote", {"Inbox.md"}),
            "# Inbox\n\nearlier\n\n> beta\n>\n> \u2014 [[Docs/Paper#m1|Paper, p. 3]]\n");

  // A mark past the text, an item that is a page and not a highlight, and an unknown id all give
  // the same error.
  for (const char* nothing : {"m2", "p3", "missing"}) {
    auto r = Call("QuoteMark", {"Docs/Paper.svg", nothing});
    ASSERT_FALSE(r.ok()) << nothing;
    EXPECT_EQ(r.error().Text(), "reconcile: that mark has no text to quote");
  }
}

// The picture goes through import, recognition and search in turn; each stage needs the one before
// it.
TEST_F(QuoteMethodsTest, APicturesRecognisedTextIsAnsweredAndFound) {
  ASSERT_NO_FATAL_FAILURE(OpenWith({{"Trip/Pics.md", "# Trip\n\n![a](../assets/a.jpg)\n"},
                                    {"assets/a.jpg", reconcile::LineJpeg(40, 30'720)}}));
  RuntimePtr rt = Svc().Rt({1});
  auto c = rt->Coordinator();
  auto imported = c->assets().ImportNoteAssets("Trip/Pics.md");
  ASSERT_TRUE(imported.error.ok()) << imported.error.error().Text();
  EXPECT_EQ(imported.count, 1);
  // The note's reference to the picture turns up some time after the import, so the engine is
  // drained on each try until the "tavry-asset:" form is seen.
  ASSERT_TRUE(reconcile::Eventually([&] {
    Inside(*c).engine().Drain();
    auto refs = c->notes().NoteRefText("Trip/Pics.md");
    return refs && refs->find("tavry-asset:") != std::string::npos;
  }));
  // Before recognition the answer is an empty string and not an error.
  EXPECT_EQ(Ok("PictureText", {"Trip/Pics.md", "../assets/a.jpg"}), "");
  Ok("PrewarmSearch", Json::array());

  // The word "invoice" stands nowhere in the note, so a search can find it only through the
  // recognised text.
  ocr::testing::ScriptedModel model({"invoice"});
  std::stop_source stop;
  auto pass =
      c->pictures().RecognizeImages(stop.get_token(), 4, nullptr, {"scripted-reader", &model, {}});
  ASSERT_TRUE(pass.err.ok()) << pass.err.error().Text();
  ASSERT_EQ(pass.progress.done, 1);
  const std::string text = Ok("PictureText", {"Trip/Pics.md", "../assets/a.jpg"});
  // value() throws when nothing is recorded, so two missing results cannot pass as equal.
  EXPECT_EQ(text, c->pictures().PictureText("Trip/Pics.md", "../assets/a.jpg").value());
  EXPECT_EQ(Ok("PictureText", {"Trip/Pics.md", "../assets/none.jpg"}), "");
  // The note is read into the index again once its picture has text.
  EXPECT_TRUE(reconcile::Eventually([&] {
    Json found = Ok("Search", {"invoice"});
    // The size is tested first, so the element is read only when there is one.
    return found["results"].size() == 1 && found["results"][0]["relPath"] == "Trip/Pics.md";
  }));
}

}  // namespace
}  // namespace tavry
