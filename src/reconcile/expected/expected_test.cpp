/*
 * Exercises the record in three steps: matching and moving entries in memory, turning them into
 * text and back, and saving and loading them through a seal in a temporary directory.
 */
#include "reconcile/expected/expected.h"

#include <gtest/gtest.h>

#include "base/fs.h"
#include "reconcile/test_dir_test_util.h"
#include "reconcile/vaultdir/state_seal.h"

namespace tavry::reconcile {
namespace {

// Sets the first byte to n and leaves the other 31 zero, enough to tell heads apart.
Hash32 H(uint8_t n) { return Hash32{n}; }

TEST(Expected, OwnWritesAreKnownByTheirBytesAlone) {
  Expected e;
  e.RecordAt("a.md", "hello", 100, {H(1)});
  EXPECT_TRUE(e.IsOwnWrite("a.md", "hello"));
  EXPECT_FALSE(e.IsOwnWrite("a.md", "hello!"));
  EXPECT_FALSE(e.IsOwnWrite("b.md", "hello"));
  // "hello" is 5 bytes long, the size RecordAt took from the text itself.
  EXPECT_TRUE(e.Unchanged("a.md", 5, 100));
  EXPECT_FALSE(e.Unchanged("a.md", 5, 101));

  e.Rehead("missing.md", {H(2)});
  EXPECT_FALSE(e.Get("missing.md").second);
  e.Rehead("a.md", {H(2), H(3)});
  EXPECT_EQ(e.Get("a.md").first.heads, (std::vector<Hash32>{H(2), H(3)}));

  // The copy has to come first, as Rename leaves nothing at a.md to copy from.
  e.CopyTo("a.md", "copy.md");
  e.Rename("a.md", "moved.md");
  EXPECT_FALSE(e.Get("a.md").second);
  EXPECT_TRUE(e.IsOwnWrite("moved.md", "hello"));
  EXPECT_TRUE(e.IsOwnWrite("copy.md", "hello"));
  e.Forget("copy.md");
  // Of the three paths used, a.md was renamed away and copy.md forgotten, which leaves moved.md.
  EXPECT_EQ(e.Len(), 1u);
}

TEST(Expected, TheStateFileRoundTripsAndToleratesBadEntries) {
  Expected e;
  e.RecordAt("b.md", "two", 7, {H(9)});
  e.Record("a.md", "one", 5);
  const std::string text = e.Marshal();
  EXPECT_EQ(text.find("\"heads\""), text.rfind("\"heads\""));  // only b.md has heads
  // b.md was recorded first, so this order comes from the sorting in Marshal.
  EXPECT_LT(text.find("\"a.md\""), text.find("\"b.md\""));
  auto files = ParseExpected(text);
  ASSERT_TRUE(files.ok()) << files.error().Text();
  ASSERT_EQ(files->size(), 2u);
  EXPECT_EQ(files->at("a.md"), e.Get("a.md").first);
  EXPECT_EQ(files->at("b.md"), e.Get("b.md").first);

  // Three kinds of entry: short.md has a 63-digit hash and is left out, badhead.md has a valid
  // head followed by "zz" and must lose both, and good.md has no heads at all.
  const std::string hash(64, 'a');
  const std::string bad = R"({"version": 1, "files": {
      "short.md": {"hash": ")" +
                          hash.substr(1) + R"(", "size": 1, "mtime": 2},
      "badhead.md": {"hash": ")" +
                          hash + R"(", "size": 1, "mtime": 2, "heads": [")" + hash +
                          R"(", "zz"]},
      "good.md": {"hash": ")" +
                          hash + R"(", "size": 3, "mtime": 4}}})";
  auto parsed = ParseExpected(bad);
  ASSERT_TRUE(parsed.ok()) << parsed.error().Text();
  EXPECT_FALSE(parsed->contains("short.md"));
  ASSERT_TRUE(parsed->contains("badhead.md"));
  EXPECT_TRUE(parsed->at("badhead.md").heads.empty());
  EXPECT_EQ(parsed->at("good.md").size, 3);
  EXPECT_FALSE(ParseExpected("{\"files\": ").ok());
}

TEST(Expected, SavedSealedAndLoadedBackOrEmptyWhenDamaged) {
  TestDir dir;
  StateSeal seal(dir.hidden());  // no device.json: plain
  Expected e;
  e.RecordAt("n.md", "x", 1, {H(4)});
  ASSERT_TRUE(SaveExpected(dir.root(), &seal, e).ok());
  Expected back;
  LoadExpected(dir.root(), &seal, back);
  EXPECT_EQ(back.Get("n.md").first, e.Get("n.md").first);

  ASSERT_TRUE(base::MakeDirs(dir / ".tavry/state", 0755).ok());
  // Written through the seal so that reading succeeds and the failure comes from parsing. `back`
  // still holds n.md here, so a length of 0 shows that a failed load clears old entries.
  ASSERT_TRUE(seal.Write(dir / ".tavry/state/expected.json", kExpectedLabel, "{oops", 0600).ok());
  LoadExpected(dir.root(), &seal, back);
  EXPECT_EQ(back.Len(), 0u);
}

}  // namespace
}  // namespace tavry::reconcile
