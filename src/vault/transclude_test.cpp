/*
 * Checks which part of a note an embed shows and that nested embeds come to an end. The first test
 * runs a table of targets against files on disk, then installs a body provider that reports one
 * note as sealed. The second follows embeds through Render, which passes the growing chain of
 * shown notes to Transclusion as a real caller must, and counts the calls made.
 */
#include <gmock/gmock.h>

#include "vault/vault_test_util.h"

namespace tavry::vault {
namespace {

class TranscludeTest : public VaultTest {};

// Bodies from disk, with some notes sealed here.
class SealedBodies : public NoteBodies, public NoteSealing {
 public:
  std::optional<std::string> NoteBody(const std::string&) override { return std::nullopt; }
  // SealedHere finds this method by casting the body provider to NoteSealing, hence the two bases.
  bool NoteSealedHere(const std::string& rel) override { return sealed.contains(rel); }
  std::set<std::string> sealed;
};

TEST_F(TranscludeTest, ShowsTheNamedPart) {
  Put("Whole.md", "# Title\n\nA paragraph.\n\n\n");
  Put("OnlyTitle.md", "# Title\n");
  Put("Second.md", "## Sub\ntext\n");
  Put("Sections.md", "é intro\n## Goals\nwin\n\n## Later\nmore\n");
  Put("Blocks.md", "first line ^b1\nsecond\n");
  Put("Board.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>");
  Put("data.csv", "a,b\n");
  struct Case {
    std::string target;
    std::string kind, markdown;
    int64_t start;
    bool dangling = false;
  } cases[] = {
      {"Whole", "note", "A paragraph.\n", 8},
      {"OnlyTitle", "note", "", 8},
      {"Second", "note", "## Sub\ntext\n", 0},
      {"Sections#Goals", "heading", "## Goals\nwin\n", 8},
      {"Blocks#^b1", "block", "first line\n", 0},
      {"Blocks#^nope", "block", "", 0, true},
      {"Board", "board", "", 0},
  };
  // Starts are code points: Goals begins at 8 although é takes two bytes. For Whole, 8 is the end
  // of the title line, before the skipped blank line. The ^b1 marker is not part of the block's
  // markdown.
  for (const auto& c : cases) {
    auto got = v_->embeds().Transclusion("x.md", c.target);
    ASSERT_TRUE(got.ok()) << c.target;
    EXPECT_TRUE(got->found) << c.target;
    EXPECT_EQ(got->kind, c.kind) << c.target;
    EXPECT_EQ(got->markdown, c.markdown) << c.target;
    EXPECT_EQ(got->start, c.start) << c.target;
    EXPECT_EQ(got->dangling, c.dangling) << c.target;
  }
  EXPECT_FALSE(v_->embeds().Transclusion("x.md", "Missing").value().found);

  auto sealing = std::make_shared<SealedBodies>();
  // This note has nothing after its title, and a readable note is checked for sealing only when
  // its markdown comes out empty.
  sealing->sealed = {"OnlyTitle.md"};
  v_->providers().SetNoteBodies(sealing);
  auto sealed = v_->embeds().Transclusion("x.md", "OnlyTitle").value();
  EXPECT_TRUE(sealed.no_access);
  base::JsonWriter w;
  WriteJson(w, sealed);
  EXPECT_EQ(
      w.Finish().value(),
      R"({"found":true,"relPath":"OnlyTitle.md","kind":"note","picture":"","partial":false,"trimmed":false,)"
      R"("markdown":"","fragment":"","dangling":false,"start":0,"noAccess":true})");
}

// Shows a note's embeds as a renderer does, embed by embed, passing the chain of notes shown.
std::string Render(const Vault& v, const std::string& rel, std::vector<std::string> chain,
                   int* calls) {
  std::string out;
  std::string text = v.notes().NoteContent(rel).value();
  // The chain is passed by value, so embeds standing side by side do not see each other's notes,
  // only those above them.
  chain.push_back(rel);
  for (size_t at = text.find("![["); at != std::string::npos; at = text.find("![[", at + 3)) {
    size_t end = text.find("]]", at);
    auto t = v.embeds().Transclusion(rel, text.substr(at + 3, end - at - 3), chain).value();
    ++*calls;
    // A marker ends the recursion; for any other answer the target note itself is rendered, not
    // t.markdown.
    out += t.markdown == kEmbedCycleMarker || t.markdown == kEmbedDepthMarker
               ? std::string(t.markdown)
               : Render(v, t.rel_path, chain, calls);
  }
  // A note with embeds is replaced by what they show; only a leaf gives its own text.
  return out.empty() ? text : out;
}

TEST_F(TranscludeTest, ACycleOfEmbedsEnds) {
  Put("A.md", "![[B]]\n");
  Put("B.md", "![[C]] ![[A]]\n");
  Put("C.md", "leaf\n");
  Put("Self.md", "![[Self]]\n");
  int calls = 0;
  // A asks for B, then B asks for C, a leaf, and for A, which is already in the chain: three calls
  // and one marker.
  EXPECT_EQ(Render(*v_, "A.md", {}, &calls), "leaf\n" + std::string(kEmbedCycleMarker));
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(v_->embeds().Transclusion("Self.md", "Self").value().markdown, kEmbedCycleMarker);

  // A chain of distinct notes ends at the cap.
  for (int i = 0; i < 20; i++)
    Put("n" + std::to_string(i) + ".md", "![[n" + std::to_string(i + 1) + "]]\n");
  // The links were already resolved above, before these notes were written.
  v_->links().InvalidateLinks();
  calls = 0;
  EXPECT_EQ(Render(*v_, "n0.md", {}, &calls), kEmbedDepthMarker);
  // Call k passes a chain of k notes, so the eighth passes n0 to n7, reaches the limit and gets
  // the marker in place of n8.
  EXPECT_EQ(calls, static_cast<int>(kMaxEmbedDepth));
}

}  // namespace
}  // namespace tavry::vault
