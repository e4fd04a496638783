// Whiteboards looked up by path and the reference texts of notes, over a real vault folder.
#include <gtest/gtest.h>

#include "base/os_error.h"
#include "canvas/svg.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/ref_text.h"
#include "reconcile/coordinator/vault_test_util.h"

namespace tavry::reconcile {
namespace {

// Checks the reference text of boards and notes, first on a board built in memory and then through
// a vault opened over real files. Titled and El build the canvas parts for both. The fixture saves
// one whiteboard and one text note before it opens the vault, so the lookups by path work on what
// the vault took in from disk.
canvas::Doc Titled(std::string title) {
  canvas::Doc doc;
  doc.title = std::move(title);
  return doc;
}

canvas::Element El(std::string id, std::string kind, canvas::Props props) {
  return canvas::Element{std::move(id), std::move(kind), "i", 0, std::move(props)};
}

TEST(RefText, NamesEverySourceOfABoard) {
  // Without a board the body comes back unchanged, with no source line added.
  EXPECT_EQ(RefText("![x](tavry-asset:ab)\n", nullptr), "![x](tavry-asset:ab)\n");
  notedoc::Board board;
  EXPECT_EQ(RefText("", &board), "\n") << "the source line comes even when it is empty";
  board.header.source = "tavry-asset:src";
  // The tiles value has three words but names two assets: "@50" has no name before its size and
  // gives no href. The image with an empty src must give none either.
  board.elements = {
      El("p", "page", {{"tiles", "tavry-asset:t1@100 @50 tavry-asset:t2@80"}}),
      El("i", "image", {{"src", "tavry-asset:img"}}),
      El("e", "image", {{"src", ""}}),
      El("r", "rect", {{"label", "see tavry-asset:lbl"}}),
  };
  const std::string text = RefText("", &board);
  // The order is fixed for the start only: the source line, then the tiles in the order they are
  // listed.
  EXPECT_TRUE(
      text.starts_with("tavry-asset:src\nhref=\"tavry-asset:t1\"\nhref=\"tavry-asset:t2\"\n"))
      << text;
  // These may stand anywhere in the text. The newline before the last one tells the bare src value
  // from its href form, where a quote comes first.
  for (std::string_view line :
       {"href=\"tavry-asset:img\"\n", "tavry-asset:t1@100 @50 tavry-asset:t2@80\n",
        "see tavry-asset:lbl\n", "\ntavry-asset:img\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(text.find("href=\"\""), std::string::npos);
}

class NoteBoards : public ::testing::Test {
 protected:
  void SetUp() override {
    PlainFilesOn(dir_);
    Save(dir_, "Boards/B.svg",
         canvas::Marshal({El("i", "image", {{"src", "tavry-asset:" + std::string(64, 'a')}})},
                         Titled("B")));
    Save(dir_, "Text.md", "just text\n");
    c_ = OpenSettled(dir_);
  }
  // Declared before the vault, so it is destroyed after it and the folder outlasts the coordinator
  // using it.
  TestDir dir_;
  std::unique_ptr<Coordinator> c_;
};

TEST_F(NoteBoards, ABoardByPathAndTheErrorsOfOthers) {
  auto board = c_->notes().NoteBoard("Boards/B.svg");
  ASSERT_TRUE(board.ok()) << board.error().Text();
  ASSERT_EQ(board->elements.size(), 1u);
  EXPECT_EQ(board->header.title, "B");

  auto text = c_->notes().NoteBoard("Text.md");
  ASSERT_FALSE(text.ok());
  // Both the text and the kind are checked: the path is put in front for the reader, and the
  // wrapped cause must still be found by base::Is.
  EXPECT_EQ(text.error().Text(), "Text.md: notedoc: not a whiteboard");
  EXPECT_TRUE(base::Is(text.error(), notedoc::ErrNotWhiteboard));
  auto missing = c_->notes().NoteBoard("Nope.svg");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().Text(), "Nope.svg: file does not exist");
  EXPECT_TRUE(base::Is(missing.error(), base::ErrNotExist));

  // The reference texts, from the notes' projections.
  EXPECT_EQ(c_->notes().NoteRefText("Text.md"), "just text\n");
  auto ref_text = c_->notes().NoteRefText("Boards/B.svg");
  ASSERT_TRUE(ref_text);
  EXPECT_NE(ref_text->find("href=\"tavry-asset:" + std::string(64, 'a') + "\""), std::string::npos);
  EXPECT_FALSE(c_->notes().NoteRefText("Nope.md"));
}

}  // namespace
}  // namespace tavry::reconcile
