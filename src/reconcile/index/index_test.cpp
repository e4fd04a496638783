#include "reconcile/index/index.h"

#include <gtest/gtest.h>

namespace tavry::reconcile {
namespace {

NoteID Id(uint8_t n) { return NoteID{n}; }

wikilink::Link LinkOf(std::string_view text) {
  if (text == "#2024") {  // the parser keeps it as text: a tag needs a letter
    wikilink::Link link;
    link.segments = {"", "#2024"};
    return link;
  }
  auto links = wikilink::Parse(text);
  EXPECT_EQ(links.size(), 1u) << text;
  return links.empty() ? wikilink::Link{} : links[0];
}

class IndexTest : public ::testing::Test {
 protected:
  // Enters the paths in order, the note ids counting from 1.
  void Place(std::initializer_list<const char*> paths) {
    uint8_t n = 0;
    for (const char* path : paths) index.Set(Id(++n), path);
  }
  std::string Resolve(std::string_view from, std::string_view link) {
    auto target = index.ResolveLinkFragment(from, LinkOf(link));
    if (!target) return "-";
    std::string out = *index.PathForID(target->id);
    if (!target->fragment.empty()) out += " #" + target->fragment;
    return out;
  }
  Index index;
};

TEST_F(IndexTest, SettingAHeldPathDisplacesTheOtherNoteAndReportsIt) {
  int moves = 0;
  index.SetOnMove([&] { ++moves; });
  EXPECT_EQ(index.Set(Id(1), "a.md"), std::nullopt);
  EXPECT_EQ(moves, 1);
  EXPECT_EQ(index.Set(Id(1), "a.md"), std::nullopt);  // same path: no hook
  EXPECT_EQ(moves, 1);
  EXPECT_EQ(index.Set(Id(2), "a.md"), std::optional(Id(1)));
  EXPECT_EQ(moves, 2);
  EXPECT_EQ(index.IDForPath("a.md"), std::optional(Id(2)));
  EXPECT_EQ(index.PathForID(Id(1)), std::nullopt);
  EXPECT_EQ(index.Len(), 1u);

  index.Remove(Id(9));  // not indexed
  EXPECT_EQ(moves, 2);
  index.Set(Id(2), "b/A.md");
  EXPECT_EQ(moves, 3);
  EXPECT_EQ(index.IDForPath("a.md"), std::nullopt);
  EXPECT_EQ(Resolve("x.md", "[[a]]"), "b/A.md");
  index.Remove(Id(2));
  EXPECT_EQ(moves, 4);
  EXPECT_EQ(Resolve("x.md", "[[a]]"), "-");  // no name entry is left behind
  EXPECT_EQ(index.Len(), 0u);
}

TEST_F(IndexTest, KeepOnlyDropsNotesNoListNamesWithoutTheHook) {
  Place({"a.md", "b.md", "c.md"});
  int moves = 0;
  index.SetOnMove([&] { ++moves; });
  index.KeepOnly({{"whatever.md", {Id(1)}}, {"b.md", {Id(3)}}});
  EXPECT_EQ(moves, 0);
  EXPECT_EQ(index.Len(), 2u);
  EXPECT_EQ(index.IDForPath("b.md"), std::nullopt);
  EXPECT_EQ(Resolve("x.md", "[[b]]"), "-");
  EXPECT_EQ(index.IDForPath("c.md"), std::optional(Id(3)));
}

TEST_F(IndexTest, LinkResolutionTieBreaks) {
  struct Case {
    std::initializer_list<const char*> notes;
    const char* from;
    const char* link;
    const char* want;  // path, " #fragment" when one; "-" for nothing
  };
  const Case cases[] = {
      {{"b/Plan.md", "a/c/Plan.md"}, "x/n.md", "[[Plan]]", "b/Plan.md"},  // fewer slashes
      {{"b/Plan.md", "a/Plan.md"}, "x/n.md", "[[Plan]]", "a/Plan.md"},    // then byte order
      {{"b/Plan.md", "x/Plan.md"}, "x/n.md", "[[Plan]]", "x/Plan.md"},    // beside the linker
      {{"Plan.md"}, "n.md", "[[plan]]", "Plan.md"},                       // names lower-cased
      {{"Plan.md"}, "x/n.md", "[[Plan.md]]", "-"},            // a typed extension is no name
      {{"x/Plan.md"}, "x/n.md", "[[Plan.md]]", "x/Plan.md"},  // but finds the file beside
      {{"Plan.svg"}, "n.md", "[[Plan]]", "Plan.svg"},         // .md, then .svg
      {{"Plan.svg", "Plan.md"}, "n.md", "[[Plan]]", "Plan.md"},
      {{"z/b.md", "b.md"}, "n.md", "[[a/b]]", "b.md"},  // no a/b: first note named b
      {{"a/b.md", "b.md"}, "n.md", "[[a/b]]", "a/b.md"},
      {{"x/a/b.md", "a/b.md"}, "x/n.md", "[[a/b]]", "a/b.md"},  // from the root first
      {{"x/a/b.md"}, "x/n.md", "[[a/b]]", "x/a/b.md"},          // then beside the linker
      {{"p/b.md", "b.md"}, "p/q/n.md", "[[../b]]", "p/b.md"},
      {{"b.md"}, "n.md", "[[../../b]]", "b.md"},  // climbing above the root: the name decides
      {{"Project Alpha.md"}, "n.md", "#Project_Alpha", "Project Alpha.md"},  // tag keys
      {{"2024.md"}, "n.md", "#2024", "-"},  // no tag name, so no tag link
      {{"2024.md", "Other.md"}, "n.md", "[[Other]]", "Other.md"},
      {{"Folder/Note.md"}, "Folder/Note.md", "[[#Intro]]", "Folder/Note.md #Intro"},
      {{"Folder/Other.md"}, "Folder/Note.md", "[[#Intro]]", "-"},  // the linker is not indexed
      {{"Folder/Other.md", "Other.md"},
       "Folder/Note.md",
       "[[Other#Intro]]",
       "Folder/Other.md #Intro"},
      {{"C# notes#Intro.md", "C# notes.md"}, "n.md", "[[C# notes#Intro]]", "C# notes#Intro.md"},
      {{"C# notes.md", "C.md"}, "n.md", "[[C# notes#Intro]]", "C# notes.md #Intro"},
      {{"C.md"}, "n.md", "[[C# notes#Intro]]", "C.md #notes#Intro"},
      {{"Plan.md"}, "n.md", "[[Missing]]", "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.link) + " from " + c.from);
    Index fresh;
    uint8_t n = 0;
    for (const char* path : c.notes) fresh.Set(Id(++n), path);
    auto target = fresh.ResolveLinkFragment(c.from, LinkOf(c.link));
    std::string got = "-";
    if (target) {
      got = *fresh.PathForID(target->id);
      if (!target->fragment.empty()) got += " #" + target->fragment;
    }
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(fresh.ResolveLink(c.from, LinkOf(c.link)).has_value(), target.has_value());
  }
}

TEST_F(IndexTest, ANoteNamedWithAHashIsReachedWholeWhileItIsIndexed) {
  Place({"C.md", "C#Intro.md"});
  EXPECT_EQ(Resolve("n.md", "[[C#Intro]]"), "C#Intro.md");
  index.Set(Id(2), "Other.md");
  EXPECT_EQ(Resolve("n.md", "[[C#Intro]]"), "C.md #Intro");
  index.Set(Id(3), "C#Intro.md");
  index.Set(Id(4), "C#Intro.md");  // takes the path from note 3
  EXPECT_EQ(Resolve("n.md", "[[C#Intro]]"), "C#Intro.md");
  index.Remove(Id(4));
  EXPECT_EQ(Resolve("n.md", "[[C#Intro]]"), "C.md #Intro");
  index.Set(Id(5), "C#Intro.md");
  index.KeepOnly({{"C.md", {Id(1)}}});
  EXPECT_EQ(Resolve("n.md", "[[C#Intro]]"), "C.md #Intro");
  // A folder's "#" is no file name's: the link's last element still decides.
  index.Set(Id(6), "x#y/C#Intro.md");
  EXPECT_EQ(Resolve("x#y/n.md", "[[C#Intro]]"), "x#y/C#Intro.md");
  EXPECT_EQ(Resolve("n.md", "[[x#y/C#Intro]]"), "x#y/C#Intro.md");
}

TEST_F(IndexTest, TagsOfTheSameKeyTakeTheShallowestNote) {
  Place({"deep/er/Project-Alpha.md", "top/project alpha.md"});
  EXPECT_EQ(Resolve("n.md", "#project-alpha"), "top/project alpha.md");
}

}  // namespace
}  // namespace tavry::reconcile
