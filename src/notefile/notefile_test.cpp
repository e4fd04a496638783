#include "notefile/notefile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/quote.h"

namespace tavry::notefile {
namespace {

using base::Quote;

TEST(Kind, NotesAndWhiteboardsByExtension) {
  struct Case {
    std::string_view path;
    bool note, board;
  };
  const Case cases[] = {
      {"a/b.md", true, false},         {"a/b.MD", true, false},
      {"a/b.Svg", true, true},         {"board.SVG", true, true},
      {"x/.md", true, false},          {"/abs/notes/x.md", true, false},
      {"a/b.markdown", false, false},  {"a/b.txt", false, false},
      {"a.md/b", false, false},        {"noext", false, false},
      {"board.svg.bak", false, false}, {"a/b.md ", false, false},
      {"b.\xC5\xBFvg", false, true},  // long s folds to "s" but does not lower-case to it
      {"b.m\xFF", false, false},       {"", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsNote(c.path), c.note) << Quote(c.path);
    EXPECT_EQ(IsWhiteboard(c.path), c.board) << Quote(c.path);
  }
}

TEST(Kind, ExtensionIsTakenFromTheLastElement) {
  EXPECT_EQ(Ext("a.b/c"), "");
  EXPECT_EQ(Ext("notes/Plan.MD"), ".MD");
  EXPECT_EQ(Ext("x/.md"), ".md");
  EXPECT_EQ(Ext("a.tar.gz"), ".gz");
}

TEST(BaseName, DropsDirectoryAndExtension) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Projects/Q3 plan.md", "Q3 plan"},
      {"archive.tar.gz", "archive.tar"},
      {"a/b.c.md", "b.c"},
      {"notes/", "notes"},
      {"", ""},
      {"/", "/"},
      {"a/.md", ""},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80.svg", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(BaseName(in), want) << Quote(in);
}

TEST(NameForTitle, RemovesForbiddenCharactersAndTrims) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"  a/b: c?  ", "ab c"},
      {"...hidden.", "hidden"},
      {"???", "Untitled"},
      {" . ", "Untitled"},
      {"", "Untitled"},
      {"2024-05-01", "2024-05-01"},
      {"a\\b*c\"d<e>f|g", "abcdefg"},
      {"#tag [x] \xD0\x9F\xD1\x80\xD0\xB8", "#tag [x] \xD0\x9F\xD1\x80\xD0\xB8"},
      {"\xE3\x80\x80Title\xC2\xA0", "Title"},
      {"a.b.c", "a.b.c"},
      // Trimmed until neither end has a space or a dot.
      {". a .", "a"},
      {"a .", "a"},
      {" .\xC2\xA0. a b . .", "a b"},
      {"a. .b", "a. .b"},
      // Control characters never reach a file name: a NUL would cut the path short.
      {std::string_view("a\0b", 3), "ab"},
      {"line\none\ttab\x7F\xC2\x85", "lineonetab"},
      {"bad \xFF byte", "bad \xFF byte"},
      // Removing "*" would join two invalid bytes into the control character U+0085: invalid
      // bytes are then written as U+FFFD.
      {"\xC2*\x85", "\uFFFD\uFFFD"},
      {"a\xC2/\x8D \xFF", "a\uFFFD\uFFFD \uFFFD"},
      {"Untitled whiteboard", "Untitled whiteboard"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(NameForTitle(in), want) << Quote(in);
}

TEST(NameForTitle, LongTitlesFitAFileNameWithExtension) {
  const size_t max_stem = kMaxNameBytes - kMaxNoteExtBytes;
  EXPECT_EQ(NameForTitle(std::string(300, 'a')), std::string(max_stem, 'a'));
  EXPECT_EQ(NameForTitle(std::string(max_stem, 'b')), std::string(max_stem, 'b'));

  // A cut never splits a code point: 125 two-byte letters plus one more that would straddle.
  std::string cyrillic;
  for (int i = 0; i < 200; i++) cyrillic += "\xD0\x96";
  std::string got = NameForTitle(cyrillic);
  EXPECT_EQ(got.size(), max_stem - 1);
  EXPECT_EQ(got, cyrillic.substr(0, max_stem - 1));

  // The new end is trimmed like the old one.
  std::string spaced = std::string(max_stem - 2, 'c') + " .. more words";
  EXPECT_EQ(NameForTitle(spaced), std::string(max_stem - 2, 'c'));
}

TEST(LinkSegments, FoldersThenNameWithoutExtension) {
  const std::pair<std::string_view, std::vector<std::string>> cases[] = {
      {"Projects/2024/Review.md", {"Projects", "2024", "Review"}},
      {"/a//b.md/", {"a", "b"}},
      {"", {}},
      {"///", {}},
      {"note.md", {"note"}},
      {"dir.old/note", {"dir.old", "note"}},
      {"a/b.c.md", {"a", "b.c"}},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(LinkSegments(in), want) << Quote(in);
}

}  // namespace
}  // namespace tavry::notefile
