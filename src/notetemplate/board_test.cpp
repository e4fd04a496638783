/*
 * Tests the copying of elements, the rewriting of picture paths and the making of a whole board.
 * New ids are random, so the tests compare ids with one another or with the old ones, and read
 * finished boards back through canvas::Parse instead of comparing their text.
 */
#include "notetemplate/board.h"

#include <gtest/gtest.h>

#include <set>

#include "canvas/svg.h"

namespace tavry::notetemplate {
namespace {

using canvas::Element;

// The default `del` of 0 makes a live element; a nonzero value marks it deleted, so CopyElements
// leaves it out.
Element Make(std::string id, canvas::Props props, int64_t del = 0) {
  Element e;
  e.id = std::move(id);
  e.kind.assign("rect", 4);  // not `= "rect"`: g++ 12 warns falsely there (-Wrestrict)
  e.z = "i";
  e.del = del;
  e.props = std::move(props);
  return e;
}

TEST(CopyElements, FreshIdsAndRemappedReferences) {
  // "gone" is deleted and stands before "c", so the copy of "c" is copies[2], and the reference to
  // "gone" has nothing to follow. ":a" tests a colon in first place, "a::x" one colon too many.
  const std::vector<Element> board = {
      Make("a", {{"tx", "on {{title}}"}}),
      Make("b", {{"from", "a:top"}, {"to", "gone"}, {"anc", ":a"}, {"src", "img/a.png"}}),
      Make("gone", {}, 1700000000000),
      Make("c", {{"anc", "b"}, {"to", "a::x"}}),
  };
  const std::vector<Element> copies =
      CopyElements(board, nullptr, "Templates/t.svg", "Projects/new.svg");
  // Stops the test here on a wrong count, since the lines below index three copies.
  ASSERT_EQ(copies.size(), 3u);
  const std::set<std::string> ids = {copies[0].id, copies[1].id, copies[2].id};
  EXPECT_EQ(ids.size(), 3u);
  for (const char* id : {"a", "b", "c"}) EXPECT_EQ(ids.count(id), 0u) << id;
  // With nullptr as the expander the token stays unfilled, as a board saved as a template needs.
  EXPECT_EQ(copies[0].Get("tx"), "on {{title}}");
  EXPECT_EQ(copies[1].Get("from"), copies[0].id + ":top");
  EXPECT_EQ(copies[1].Get("to"), "gone");
  EXPECT_EQ(copies[1].Get("anc"), ":a");
  EXPECT_EQ(copies[1].Get("src"), "../Templates/img/a.png");
  EXPECT_EQ(copies[2].Get("anc"), copies[1].id);
  EXPECT_EQ(copies[2].Get("to"), "a::x");    // the base "a:" names no element
  EXPECT_EQ(board[1].Get("from"), "a:top");  // the template is left alone
}

TEST(Respell, StaysInsideTheVault) {
  // Two cases resolve to outside the vault and stay as written: "../../a.png" in "Templates" gives
  // "../a.png", and ".." at the top gives "..", which has no slash after it. The last two cover an
  // empty path on either side.
  const struct {
    std::string_view src, from, to, want;
  } cases[] = {
      {"img/a.png", "Templates/t.svg", "Projects/b.svg", "../Templates/img/a.png"},
      {"img/a.png", "Templates/t.svg", "b.svg", "Templates/img/a.png"},
      {"img/a.png", "Templates/t.svg", "Templates/Sub/b.svg", "../img/a.png"},
      {"../x/a.png", "A/B/t.svg", "A/c.svg", "x/a.png"},
      {"./a.png", "t.svg", "A/B/c.svg", "../../a.png"},
      {"/etc/passwd", "Templates/t.svg", "b.svg", "/etc/passwd"},
      {"https://x.org/a.png", "Templates/t.svg", "b.svg", "https://x.org/a.png"},
      {"tavry-asset:00", "Templates/t.svg", "b.svg", "tavry-asset:00"},
      {"../../a.png", "Templates/t.svg", "b.svg", "../../a.png"},
      {"..", "t.svg", "A/b.svg", ".."},
      {"img/a.png", "", "b.svg", "img/a.png"},
      {"img/a.png", "t.svg", "", "img/a.png"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Respell(c.src, c.from, c.to), c.want) << c.src << " " << c.from << " " << c.to;
  }
}

TEST(RelPath, CountsOnlyFoldersInCommon) {
  // For "a/b" and "a/c/d.png" one folder is shared, "b" costs one "..", and "c/d.png" follows. The
  // pair "a" and "a" shows that a file with the folder's name is not taken for that folder.
  const struct {
    std::string_view folder, file, want;
  } cases[] = {
      {".", "a/b.png", "a/b.png"},        {"", "b.png", "b.png"}, {"a", "a/b.png", "b.png"},
      {"a/b", "a/c/d.png", "../c/d.png"}, {"a", "a", "../a"},     {"x/y", "z.png", "../../z.png"},
  };
  for (const auto& c : cases) EXPECT_EQ(RelPath(c.folder, c.file), c.want) << c.folder;
}

TEST(Board, NewBoardFromTemplate) {
  canvas::Doc doc;
  // The token here must not survive: the header title is replaced outright, not expanded, so
  // "Retro" is expected below without " template".
  doc.title = "{{title}} template";
  doc.extra = {{"data-theme", "dark"}};
  const std::string tmpl = canvas::Marshal(
      {Make("a", {{"p", "0,0"}, {"s", "10,10"}, {"tx", "{{title}}: {{me}}"}})}, doc);
  // The context's title is left unset, so the "Retro" in the element's text can only come from
  // Board's own title argument.
  Context ctx;
  ctx.now = 0;
  ctx.me = "Ann";
  const base::Result<std::string> made = Board(tmpl, "Retro", "T/t.svg", "b.svg", ctx);
  ASSERT_TRUE(made.ok()) << made.error().Text();
  const base::Result<canvas::Board> read = canvas::Parse(*made);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->doc.title, "Retro");
  EXPECT_EQ(read->doc.extra, doc.extra);
  ASSERT_EQ(read->elements.size(), 1u);
  EXPECT_NE(read->elements[0].id, "a");
  EXPECT_EQ(read->elements[0].Get("tx"), "Retro: Ann");
}

TEST(Board, Refusals) {
  canvas::Doc doc;
  // The kind alone causes the refusal; the board is otherwise readable, so the error cannot come
  // from the parser.
  doc.kind = "document";
  const base::Result<std::string> document =
      Board(canvas::Marshal({}, doc), "x", "a.svg", "b.svg", Context{});
  ASSERT_FALSE(document.ok());
  EXPECT_TRUE(base::Is(document.error(), ErrDocumentTemplate));
  EXPECT_EQ(document.error().Text(), "an imported document is not a template");

  const base::Result<std::string> broken =
      Board("<svg><g></svg>", "x", "a.svg", "b.svg", Context{});
  ASSERT_FALSE(broken.ok());
  // Compared with the parser's own message, so the test shows that Board passes the error on
  // without fixing its wording here.
  EXPECT_EQ(broken.error().Text(), canvas::Parse("<svg><g></svg>").error().Text());
}

}  // namespace
}  // namespace tavry::notetemplate
