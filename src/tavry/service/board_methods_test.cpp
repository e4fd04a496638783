// Whiteboards through the method table over real vault folders: two editors pushing from one
// base, the answers of a push with and without the current version, a vault without documents,
// and the pictures notes embed with their cache.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/crypto.h"
#include "base/fs.h"
#include "canvas/svg.h"
#include "pagerender/pagerender.h"
#include "pagerender/sample_pdf_test_util.h"
#include "reconcile/coordinator/asset_files.h"
#include "reconcile/coordinator/asset_use.h"
#include "reconcile/coordinator/assets/asset_store.h"
#include "reconcile/coordinator/display_asset.h"
#include "reconcile/vaultdir/state_seal.h"
#include "tavry/service/method_table_test_util.h"

namespace tavry {
namespace {

using appshell::Json;
using testing::MethodTableTest;
namespace fs = std::filesystem;

// An operation for PushCanvasOps that adds a 40 by 30 rectangle at the origin. The string `z`
// gives its place in the drawing order, so "a" comes before "b".
Json Rect(const std::string& id, const std::string& z) {
  return {{"op", "add"},
          {"id", id},
          {"kind", "rect"},
          {"z", z},
          {"props", {{"p", "0,0"}, {"s", "40,30"}}}};
}

// Keeps the order of the answer, so a comparison with the result checks the order of the elements
// as well as their presence.
std::vector<std::string> Ids(const Json& elements) {
  std::vector<std::string> ids;
  for (const Json& e : elements) ids.push_back(e["id"]);
  return ids;
}

using BoardMethodsTest = MethodTableTest;

std::string EmptyBoard() {
  canvas::Doc doc;
  doc.title = "Board";
  return canvas::Marshal({}, doc);
}

TEST_F(BoardMethodsTest, TwoEditorsPushFromOneBaseAndBothLand) {
  ASSERT_NO_FATAL_FAILURE(OpenWith({{"Board.svg", EmptyBoard()}}));
  // The last argument is the window that calls. Each window gets a handle from its own OpenCanvas.
  Json a = Ok("OpenCanvas", {"Board.svg"}, 1);
  Json b = Ok("OpenCanvas", {"Board.svg"}, 2);
  ASSERT_FALSE(a["handle"].get<std::string>().empty()) << a.dump();
  // Both editors start from one version, which makes the second push below one from an outdated
  // base.
  ASSERT_EQ(a["version"], b["version"]);

  // The base is still current, so the editor already knows the outcome: `changed` is false and no
  // elements are sent back.
  Json first = Ok("PushCanvasOps", {a["handle"], a["version"], {Rect("e1", "a")}}, 1);
  EXPECT_FALSE(first["changed"].get<bool>()) << first.dump();
  EXPECT_FALSE(first.contains("elements"));
  // This base is older than e1. The push is merged, not refused, and the answer carries the whole
  // board because the caller lacks e1.
  Json second = Ok("PushCanvasOps", {b["handle"], b["version"], {Rect("e2", "b")}}, 2);
  EXPECT_TRUE(second["changed"].get<bool>()) << second.dump();
  EXPECT_EQ(Ids(second["elements"]), (std::vector<std::string>{"e1", "e2"}));
  // The first editor's handle reads the same document, so e2 is there although the other window
  // pushed it.
  EXPECT_EQ(Ids(Ok("ReadCanvas", Json::array({a["handle"]}))["elements"]),
            (std::vector<std::string>{"e1", "e2"}));

  // An empty base always gets the whole board; the current one with nothing new only a version.
  Json whole = Ok("PushCanvasOps", {a["handle"], "", Json::array()});
  EXPECT_TRUE(whole["changed"].get<bool>());
  // The push before this one carried no operations, so the version from the second push is still
  // the current one.
  Json same = Ok("PushCanvasOps", {a["handle"], second["version"], Json::array()});
  // Compared as a whole: an `elements` key, even an empty one, would fail.
  EXPECT_EQ(same, (Json{{"version", second["version"]}, {"changed", false}}));

  // The ids have 31 and 33 digits, one short of 32 and one over. The vault has a coordinator, so
  // it is the unreadable id that leads to this error, which OpenSharedCanvas also gives for a
  // missing coordinator.
  for (const char* id : {"0123456789abcdef0123456789abcde", "0123456789abcdef0123456789abcdef0"}) {
    auto r = Call("OpenSharedCanvas", {id});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().Text(), "device sync is not available");
  }
  Ok("CloseDoc", Json::array({a["handle"]}));
  // An empty list of operations does not get round the handle: once the document is closed, even a
  // push that changes nothing is an error.
  auto lost = Call("PushCanvasOps", {a["handle"], "", Json::array()});
  ASSERT_FALSE(lost.ok());
  EXPECT_EQ(lost.error().Text(), "reconcile: unknown editor handle");
}

TEST_F(BoardMethodsTest, APushNamingItsBoardTellsTheVaultsWindows) {
  ASSERT_NO_FATAL_FAILURE(OpenWith({{"Board.svg", EmptyBoard()}}));
  Json a = Ok("OpenCanvas", {"Board.svg"}, 1);
  // Collects the board announcements with the window each went to, then empties the record, so
  // each check sees just what happened since the last one.
  auto told = [&] {
    std::vector<std::pair<appshell::ViewId, Json>> out;
    for (const auto& e : events_.All()) {
      if (e.name == "canvas:changed") out.emplace_back(e.view, e.args);
    }
    events_.Clear();
    return out;
  };
  // Drops whatever opening the vault and the board has announced.
  told();
  // The fourth argument names the board. The announcement goes to both windows of the vault, the
  // pushing one included, whether or not they opened the board.
  Ok("PushCanvasOps", {a["handle"], a["version"], {Rect("e1", "a")}, "Board.svg"}, 1);
  const Json board = Json::array({"Board.svg"});
  EXPECT_EQ(told(), (std::vector<std::pair<appshell::ViewId, Json>>{{1, board}, {2, board}}));
  // Nothing pushed, no path, or a path that leaves the vault: nobody is told.
  Ok("PushCanvasOps", {a["handle"], "", Json::array(), "Board.svg"}, 1);
  // With three arguments there is no board to name, so the push lands without a word to the
  // windows.
  Ok("PushCanvasOps", {a["handle"], "", {Rect("e2", "b")}}, 1);
  // The push itself succeeds, since it works by handle. The path is looked at afterwards and just
  // for the announcement, where its error is dropped.
  Ok("PushCanvasOps", {a["handle"], "", {Rect("e3", "c")}, "../Board.svg"}, 1);
  EXPECT_TRUE(told().empty());
}

TEST_F(BoardMethodsTest, WithoutDocumentsTheFileIsTheBoard) {
  ASSERT_NO_FATAL_FAILURE(OpenWithoutHistory({{"Board.svg", EmptyBoard()}}));
  // A whole element, without an `op` key: SaveCanvas takes the full list of elements, not changes
  // to it.
  Json e = {{"id", "e1"}, {"kind", "rect"}, {"z", "a"}, {"props", {{"p", "5,5"}, {"s", "9,9"}}}};
  Ok("SaveCanvas", {"Board.svg", {e}, "Sketch"});
  Json doc = Ok("OpenCanvas", {"Board.svg"});
  // An empty handle and version tell the page that there is no live document to push to and that
  // it has to save the board whole.
  EXPECT_EQ(doc["handle"], "");
  EXPECT_EQ(doc["version"], "");
  EXPECT_EQ(doc["title"], "Sketch");
  EXPECT_EQ(Ids(doc["elements"]), std::vector<std::string>{"e1"});
  // The empty list still has to be there: the arguments are read before the coordinator is looked
  // for, so a missing list would give an argument error instead.
  auto push = Call("PushCanvasOps", {"h", "", Json::array()});
  ASSERT_FALSE(push.ok());
  EXPECT_EQ(push.error().Text(), "device sync is not available");
}

// Drawn by another program: no writer's mark, a comment, definitions and a shape without an id.
constexpr std::string_view kForeignBoard = R"svg(<?xml version="1.0" encoding="UTF-8"?>
<!-- drawn elsewhere -->
<svg xmlns="http://www.w3.org/2000/svg" width="400" height="300" viewBox="0 0 400 300">
  <defs><linearGradient id="g1"><stop offset="0" stop-color="#f00"/></linearGradient></defs>
  <rect id="box1" x="10" y="10" width="80" height="40" fill="url(#g1)" />
  <circle cx="200" cy="150" r="30" fill="#3366cc"/>
</svg>
)svg";

TEST_F(BoardMethodsTest, WithoutDocumentsASaveKeepsWhatTheEditLeftOfTheFile) {
  // Kind and source are not among the arguments of SaveCanvas, so they survive a save just by
  // being read back from the file.
  canvas::Doc imported;
  imported.title = "Scan";
  imported.kind = "document";
  imported.source = "scan.pdf";
  ASSERT_NO_FATAL_FAILURE(OpenWithoutHistory(
      {{"Drawn.svg", std::string(kForeignBoard)}, {"Scan.svg", canvas::Marshal({}, imported)}}));

  Json drawn = Ok("OpenCanvas", {"Drawn.svg"});
  Json elements = drawn["elements"];
  // The circle has no id in the file, yet it is read as an element like the rectangle.
  ASSERT_EQ(elements.size(), 2u);
  // The circle is read as an ellipse and is therefore written back as one, which is why the saved
  // text is searched for a different tag than the old one.
  ASSERT_EQ(elements[1]["kind"], "ellipse");
  elements[1]["props"]["p"] = "210,150";
  Ok("SaveCanvas", {"Drawn.svg", elements, drawn["title"]});
  // Only the moved circle is written anew, in its place.
  const std::string before(kForeignBoard), after = FileText("Drawn.svg");
  const size_t was = before.find("<circle"), is = after.find("<ellipse");
  // Has to stop the test: with no match, the search for the closing mark would find nothing either
  // and `substr` would throw.
  ASSERT_NE(is, std::string::npos) << after;
  // Everything ahead of the circle is compared byte for byte: the comment, the definitions, and
  // the rectangle with its spacing and attributes.
  EXPECT_EQ(after.substr(0, is), before.substr(0, was));
  // From the closing mark of the moved shape to the end of the file nothing may differ either.
  EXPECT_EQ(after.substr(after.find("/>", is)), before.substr(before.find("/>", was)));
  EXPECT_EQ(Ok("OpenCanvas", {"Drawn.svg"})["elements"][1]["props"]["p"], "210,150");

  // An imported document stays one through a save that names only its title.
  Ok("SaveCanvas", {"Scan.svg", Json::array(), "Scan again"});
  // The file is parsed directly because OpenCanvas answers elements, title and source for such a
  // vault, but not the kind.
  auto scan = canvas::Parse(FileText("Scan.svg"));
  ASSERT_TRUE(scan.ok()) << scan.error().Text();
  EXPECT_EQ(scan->doc.title, "Scan again");
  EXPECT_EQ(scan->doc.kind, "document");
  EXPECT_EQ(scan->doc.source, "scan.pdf");
}

TEST_F(BoardMethodsTest, APictureWithAMissingAttachmentIsPartialUntilItIsImported) {
  ASSERT_NO_FATAL_FAILURE(
      OpenWith({{"Plan.md", "# Plan\n\n![[Board]]\n"}, {"Board.svg", EmptyBoard()}}));
  const fs::path png = root_ / "pixel.png";
  {
    // The inner block closes the stream, so all the bytes are in the file before its reference is
    // taken from it.
    std::ofstream out(png, std::ios::binary);
    // Eight bytes of PNG signature and 64 of filler, 72 in all. It is not a drawable picture, but
    // the test looks just for its bytes inside the SVG.
    out << std::string("\x89PNG\r\n\x1a\n", 8) << std::string(64, '\x01');
  }
  // The reference is worked out from the file without importing it, so the board can name an
  // attachment that the vault does not hold yet.
  std::optional<vsync::AssetRef> ref = reconcile::AssetRefOfFile(png.string());
  ASSERT_TRUE(ref.has_value());
  const std::string src = reconcile::FormAssetRef(*ref, "pixel.png");

  Json board = Ok("OpenCanvas", {"Board.svg"});
  Json image = {{"op", "add"},
                {"id", "img"},
                {"kind", "image"},
                {"z", "a"},
                {"props", {{"p", "0,0"}, {"s", "64,64"}, {"src", src}}}};
  Ok("PushCanvasOps", {board["handle"], board["version"], {Rect("r", "b"), image}});

  RuntimePtr rt = Svc().Rt({1});
  Json partial = Ok("Transclusion", {"Plan.md", "Board"});
  EXPECT_EQ(partial["kind"], "board") << partial.dump();
  EXPECT_TRUE(partial["partial"].get<bool>()) << partial.dump();
  EXPECT_NE(partial["picture"].get<std::string>().find("<svg"), std::string::npos);
  // A partial picture is not kept in the cache; otherwise the import below would go unseen and the
  // gap would stay.
  EXPECT_EQ(rt->Pictures().Bytes(), 0u);

  std::ifstream in(png, std::ios::binary);
  auto imported = rt->Coordinator()->assets().ImportAsset(in, "image/png");
  ASSERT_TRUE(imported.ok()) << imported.error().Text();
  // Importing gives the very reference the board already holds, so the board needs no edit to find
  // its attachment.
  ASSERT_EQ(*imported, *ref);
  Json whole = Ok("Transclusion", {"Plan.md", "Board"});
  // The key may be absent from a whole picture, hence the default.
  EXPECT_FALSE(whole.value("partial", false)) << whole.dump();
  const std::string svg = whole["picture"];
  // The signature's 64 bits and the first two bits of the filler, both zero, make up these 11
  // characters of 6 bits each.
  EXPECT_NE(svg.find("data:image/png;base64,iVBORw0KGgo"), std::string::npos) << svg;
  // The cache now holds this one picture and nothing else: its size is exactly that of the SVG.
  EXPECT_EQ(rt->Pictures().Bytes(), svg.size());
  EXPECT_EQ(Ok("Transclusion", {"Plan.md", "Board"})["picture"], svg);

  // One element of the board, and an element it does not have.
  Json one = Ok("Transclusion", {"Plan.md", "Board#r"});
  EXPECT_NE(one["picture"].get<std::string>().find("<svg"), std::string::npos) << one.dump();
  // The board exists but the element does not, and that is answered as a dangling embed, not as a
  // failed call.
  EXPECT_TRUE(Ok("Transclusion", {"Plan.md", "Board#nothing"})["dangling"].get<bool>());

  // A changed board is drawn again, never served from its old picture; so is one put back.
  Json now = Ok("OpenCanvas", {"Board.svg"});
  Ok("PushCanvasOps", {now["handle"], now["version"], {Rect("r2", "c")}});
  const std::string grown = Ok("Transclusion", {"Plan.md", "Board"})["picture"];
  EXPECT_NE(grown, svg);
  Json later = Ok("OpenCanvas", {"Board.svg"});
  // A deletion needs just the id. The board's content is then what it was before r2, though its
  // version has moved on, and the picture has to come out identical.
  Ok("PushCanvasOps", {later["handle"], later["version"], {{{"op", "del"}, {"id", "r2"}}}});
  EXPECT_EQ(Ok("Transclusion", {"Plan.md", "Board"})["picture"], svg);
}

// The compact page picture of a one-page PDF.
std::string PagePicture(const pagerender::testing::SamplePage& page) {
  // A failure to open the PDF or to draw its page both yield an empty string.
  auto doc = pagerender::OpenVector(pagerender::testing::SamplePdf({page}));
  if (!doc.ok()) return "";
  auto shown = (*doc)->Page(base::Context{}, 0);
  return shown.ok() ? shown->picture.bytes : "";
}

// The id doubles as the drawing order, so "a" lies below "b". The size is given as text, width
// before height.
Json Placed(const std::string& id, const std::string& src, const std::string& size) {
  return {{"op", "add"},
          {"id", id},
          {"kind", "image"},
          {"z", id},
          {"props", {{"p", "0,0"}, {"s", size}, {"src", src}}}};
}

// A board 5000 units wide draws its document pages at reduce level 2, one element of it at full
// size; a page that does not shrink is drawn as it is, and the picture is whole either way.
TEST_F(BoardMethodsTest, AWideBoardDrawsItsPagePicturesReduced) {
  const char* shared = std::getenv("TAVRY_SHARED");
  if (shared == nullptr) GTEST_SKIP() << "no shared fixtures folder";
  auto jp2 = base::ReadFile(std::string(shared) +
                            "/fixtures/jpeg2000/serenity-test-inputs/"
                            "kakadu-lossless-rgb-u8-prog1-layers1-res6-mct.jp2");
  // The fixture is not part of every checkout, so its absence skips the test instead of failing
  // it.
  if (!jp2.ok()) GTEST_SKIP() << "the JPEG 2000 fixtures are not here";
  ASSERT_NO_FATAL_FAILURE(
      OpenWith({{"Plan.md", "# Plan\n\n![[Board]]\n"}, {"Board.svg", EmptyBoard()}}));
  auto c = Svc().Rt({1})->Coordinator();
  // Stores bytes under the media type of page pictures, not that of ordinary images, so that they
  // can be asked for at a reduce level.
  auto store = [&](const std::string& bytes) {
    std::istringstream in(bytes);
    return c->assets().ImportAsset(in, std::string(reconcile::kPageMediaType)).value();
  };
  pagerender::testing::SamplePage photo;
  photo.image = *jp2;
  photo.image_keys = "/Width 119 /Height 101 /Filter /JPXDecode";
  // The page content is made from the page itself, so the image and its keys are filled in first.
  photo.content = pagerender::testing::FullPageImage(photo);
  pagerender::testing::SamplePage text;
  text.content = pagerender::testing::TextAt(72, 700, 12, "Total");
  const vsync::AssetRef reducible = store(PagePicture(photo));
  const vsync::AssetRef flat = store(PagePicture(text));
  // The data URL the picture holds for the page drawn at `level`.
  auto url = [&](const vsync::AssetRef& ref, int64_t level) {
    // Builds the URL from the bytes the store gives out for a level, so the test can tell which
    // level went into the board's picture. The "?" for a failed read matches no data URL.
    auto shown = c->assets().OpenAssetForDisplay(level, ref);
    EXPECT_TRUE(shown.ok()) << shown.error().Text();
    if (!shown.ok()) return std::string("?");
    const std::string bytes = reconcile::ReadWholeAsset(*shown).value();
    return "data:image/svg+xml;base64," +
           base::Base64Encode({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  };
  // Were the two levels alike, the searches below could not tell a reduced page from a full one.
  ASSERT_NE(url(reducible, 0), url(reducible, 2));
  // A page of text has nothing to reduce, and the store says so with an error of its own. The
  // board has to take that as a reason to use level 0, not as a missing attachment.
  ASSERT_TRUE(
      base::Is(c->assets().OpenAssetForDisplay(2, flat).error(), reconcile::ErrSameAtEveryLevel));

  Json board = Ok("OpenCanvas", {"Board.svg"});
  // Element a is the one that makes the board 5000 units wide; b lies within it at the page's own
  // 612 by 792.
  Ok("PushCanvasOps", {board["handle"],
                       board["version"],
                       {Placed("a", "tavry-asset:" + base::Hex(reducible), "5000,4000"),
                        Placed("b", "tavry-asset:" + base::Hex(flat), "612,792")}});
  Json whole = Ok("Transclusion", {"Plan.md", "Board"});
  // Just the start of the answer is printed on failure, since the embedded pictures make it long.
  EXPECT_FALSE(whole.value("partial", false)) << whole.dump().substr(0, 400);
  const std::string svg = whole["picture"];
  EXPECT_NE(svg.find(url(reducible, 2)), std::string::npos);
  // The full page must be absent too, or the board would carry both levels.
  EXPECT_EQ(svg.find(url(reducible, 0)), std::string::npos);
  EXPECT_NE(svg.find(url(flat, 0)), std::string::npos);
  const std::string one = Ok("Transclusion", {"Plan.md", "Board#a"})["picture"];
  // Drawn by itself, the same element gets the full page, although it is just as wide as the
  // board.
  EXPECT_NE(one.find(url(reducible, 0)), std::string::npos);
}

// A picture that misses an attachment asks for the board's missing attachments as opening the
// board would: the board and what it shows count as used, so prefetch and eviction see them.
TEST_F(BoardMethodsTest, APartialPictureAsksForTheBoardsAttachments) {
  ASSERT_NO_FATAL_FAILURE(
      OpenWith({{"Plan.md", "# Plan\n\n![[Board]]\n"}, {"Board.svg", EmptyBoard()}}));
  // The length 3 leaves out the literal's closing zero byte.
  const std::string here = Ok("SaveAsset", {"cat.png", base::Base64Encode({
                                                           reinterpret_cast<const uint8_t*>("cat"),
                                                           3,
                                                       })})
                               .get<std::string>();
  // A well-formed reference to bytes that were not imported, which is what makes the picture
  // partial.
  const std::string missing = "tavry-asset:" + std::string(64, 'a') + ".png";
  Json board = Ok("OpenCanvas", {"Board.svg"});
  Ok("PushCanvasOps",
     {board["handle"], board["version"], {Placed("a", here, "9,9"), Placed("b", missing, "9,9")}});
  Ok("CloseDoc", Json::array({board["handle"]}));
  ASSERT_TRUE(Ok("Transclusion", {"Plan.md", "Board"})["partial"].get<bool>());
  // The record is then loaded from the vault's folder, so what is checked is what reached the disk
  // and not what was held in memory.
  Restart();

  const std::string cfg = root_dir_ + "/.tavry";
  reconcile::StateSeal seal(cfg);
  auto use = reconcile::AssetUse::Load(cfg, &seal);
  ASSERT_NE(use, nullptr);
  // Counted from time 0, the record holds one entry: the board. Plan.md, which embeds it, is not
  // counted as opened.
  EXPECT_EQ(use->NotesOpenedSince(0).size(), 1u);
  // The attachment that is present is marked as used as well, not just the missing one that caused
  // the request.
  EXPECT_GT(use->AssetUsedAt(*reconcile::AssetRefOf(here)), 0);
}

}  // namespace
}  // namespace tavry
