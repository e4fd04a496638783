/*
 * Checks Split by its whole result: the chunk texts in order, the spans against the source, and
 * the sizes against the budget. Most expectations rest on the defaults that a budget of 0 and a
 * null counter select, 128 tokens of (bytes + 3) / 4.
 */
#include "notechunk/notechunk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tavry::notechunk {
namespace {

using ::testing::ElementsAre;

std::vector<std::string> Texts(const std::vector<Chunk>& chunks) {
  std::vector<std::string> out;
  for (const auto& c : chunks) out.push_back(c.text);
  return out;
}

void ExpectSpansCutBodies(std::string_view text, const std::vector<Chunk>& chunks) {
  for (const auto& c : chunks) {
    // The title chunk has no span to compare.
    if (c.body.empty()) continue;
    EXPECT_EQ(text.substr(c.start, c.end - c.start), c.body);
    EXPECT_EQ(c.hash, base::Sha256Of(std::span(reinterpret_cast<const uint8_t*>(c.text.data()),
                                               c.text.size())));
  }
}

TEST(NoteChunkTest, SectionsAndContexts) {
  EXPECT_THAT(Texts(Split("", "T", 0, nullptr)), ElementsAre("T"));
  EXPECT_TRUE(Split("", "", 0, nullptr).empty());
  EXPECT_THAT(Texts(Split("one\n\ntwo\n", "T", 0, nullptr)), ElementsAre("T\n\none\n\ntwo", "T"));

  // Covers a skipped level, a heading with no content, and a "#" line and blank line inside a
  // fence.
  std::string text =
      "# Garden\nintro\n### Beds\nraised\n## Empty\n## Code\n```\nx\n\n# not a heading\n```\n";
  auto chunks = Split(text, "garden", 0, nullptr);
  EXPECT_THAT(Texts(chunks),
              ElementsAre("garden\n\nintro", "garden > Beds\n\nraised",
                          "garden > Code\n\n```\nx\n\n# not a heading\n```", "garden"));
  ExpectSpansCutBodies(text, chunks);
}

TEST(NoteChunkTest, PacksAndSplitsToTheBudget) {
  // Paragraphs of 300 bytes count 75, so two make 150 and each stands alone; those of 200 count
  // 50, so two fit and the third starts a new chunk.
  struct Case {
    size_t paragraph;
    int paragraphs;
    size_t want_chunks;
  } cases[] = {{300, 3, 3}, {200, 3, 2}};
  for (const auto& c : cases) {
    std::string text;
    for (int i = 0; i < c.paragraphs; i++) text += std::string(c.paragraph - 1, 'a' + i) + ".\n\n";
    auto chunks = Split(text, "", 0, nullptr);
    EXPECT_EQ(chunks.size(), c.want_chunks) << c.paragraph;
    ExpectSpansCutBodies(text, chunks);
  }

  std::string words;
  for (int i = 0; i < 400; i++) words += "word ";  // 2,000 bytes on one line
  auto chunks = Split(words, "", 0, nullptr);
  // Each "word " counts 2, so a chunk takes 64 words and 400 words make 7 chunks.
  EXPECT_GT(chunks.size(), 3u);
  for (const auto& c : chunks) EXPECT_LE(ApproxTokens(c.body), 128);
  ExpectSpansCutBodies(words, chunks);

  // A block counted as nothing only rides along with a group begun before it.
  auto zero_for_z = [](std::string_view s) -> int64_t {
    return s.starts_with("z") ? 0 : ApproxTokens(s);
  };
  // The first "zz" falls away because no group was open; the last one extends the group of "bb".
  EXPECT_THAT(Texts(Split("zz\n\nbb\n\nzz\n", "", 0, zero_for_z)), ElementsAre("bb\n\nzz"));
}

}  // namespace
}  // namespace tavry::notechunk
