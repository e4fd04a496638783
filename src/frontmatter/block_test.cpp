#include "frontmatter/block.h"

#include <gtest/gtest.h>

#include <random>

#include "base/quote.h"

namespace tavry::frontmatter {
namespace {

using base::Result;

std::vector<std::string> Raws(const Block& b) {
  std::vector<std::string> out;
  for (const Entry& e : b.Entries()) out.push_back(e.raw);
  return out;
}

TEST(Split, SpacingAfterTheClosingLine) {
  struct Case {
    std::string_view text;
    std::string_view body;
    std::vector<std::string> raws;
  };
  const Case cases[] = {
      {"---\n---", "", {}},
      {"---\n---\n", "", {}},
      {"---\n\n---\n", "", {""}},
      {"---\nk: v\n---\n\nText", "Text", {"k: v"}},
      {"---\nk: v\n---\nText", "Text", {"k: v"}},
      {"---\nk: v\n---\n\n", "", {"k: v"}},
      {"---\nk: v\n---\n\n\nText", "\nText", {"k: v"}},
      {"---\nk: v\n---\n\n\n", "\n", {"k: v"}},
      {"---\n---\nrest: of\n---\n", "rest: of\n---\n", {}},
  };
  for (const Case& c : cases) {
    auto [block, body] = Split(c.text);
    EXPECT_TRUE(block.present()) << base::Quote(c.text);
    EXPECT_EQ(body, c.body) << base::Quote(c.text);
    EXPECT_EQ(Raws(block), c.raws) << base::Quote(c.text);
    EXPECT_EQ(block.Emit(body), c.text);
  }
}

TEST(Split, NoBlock) {
  const std::string_view texts[] = {
      "",
      "Just text\n",
      "\xEF\xBB\xBF---\nk: v\n---\n",
      "---\r\nk: v\r\n---\r",  // a lone CR after the closing hyphens ends no line
      "---\r\nk: v\r\n---\rx\n",
      "---\r\r\nk: v\r\n---\r\n",  // only one CR is a line ending
      "\r---\r\n---\r\n",
      "--- \nk: v\n---\n",
      "---\nk: v\n----\nmore\n---\n",  // only the first closing candidate counts
      "---\nk: v\n--- x\n",
      "---\nk: v\n",
      "---\n  k: v\n---\n",
      "---\n- item\nk: v\n---\n",
      "---\nk:\n  - a\n# remark\n  - b\n---\n",
      "---\nno colon here\n---\n",
      "---\nk : v\n---\n",
      "---\n-k: v\n---\n",
      "---\nk\xFF: v\n---\n",
  };
  for (std::string_view t : texts) {
    auto [block, body] = Split(t);
    EXPECT_FALSE(block.present()) << base::Quote(t);
    EXPECT_TRUE(block.Empty());
    EXPECT_EQ(body, t);
    EXPECT_EQ(block.Emit(body), t);
  }
}

TEST(Split, EntriesKeepEveryLine) {
  std::string_view text =
      "---\n# remark\ntitle: Plan # why\ntags:\n  - a\n  - b\n\nweird: value\n  indented\n"
      "empty:\nlist:\n  - one\n\n---\nbody\n";
  auto [block, body] = Split(text);
  ASSERT_TRUE(block.present());
  EXPECT_EQ(body, "body\n");
  const std::vector<Entry>& es = block.Entries();
  ASSERT_EQ(es.size(), 8u);
  EXPECT_EQ(es[0], (Entry{"", {}, false, "# remark"}));
  EXPECT_EQ(es[1], (Entry{"title", {Kind::kText, "Plan", {}}, false, "title: Plan # why"}));
  EXPECT_EQ(es[2].raw, "tags:\n  - a\n  - b");
  EXPECT_EQ(es[2].value.items.size(), 2u);
  EXPECT_EQ(es[3], (Entry{"", {}, false, ""}));
  EXPECT_EQ(es[4], (Entry{"weird", {}, true, "weird: value\n  indented"}));
  EXPECT_EQ(es[5], (Entry{"empty", {}, false, "empty:"}));
  EXPECT_EQ(es[6].raw, "list:\n  - one");
  EXPECT_EQ(es[6].value.items, std::vector<Value>{Scalar("one")});
  EXPECT_EQ(es[7], (Entry{"", {}, false, ""}));
  EXPECT_EQ(block.Get("title"), "Plan");
  EXPECT_EQ(block.Get("tags"), "");
  EXPECT_EQ(block.Get("missing"), std::nullopt);
  EXPECT_EQ(block.Lookup("weird")->opaque, true);
  EXPECT_EQ(block.Emit(body), text);
}

// A block of more entries than a note's properties can hold stays text of the body, so that a
// megabyte of blank lines costs the reader nothing beyond its text.
TEST(Split, ABlockOfTooManyEntriesIsBodyText) {
  auto fenced = [](const std::string& lines) { return "---\n" + lines + "---\nbody\n"; };
  const std::string blank(kMaxEntries, '\n');
  std::string comments;
  for (size_t i = 0; i <= kMaxEntries; i++) comments += "# c\n";
  std::string list = "k:\n";
  for (size_t i = 0; i < 2 * kMaxEntries; i++) list += "  - x\n";
  struct Case {
    const char* name;
    std::string text;
    size_t entries;  // 0: no block
  } cases[] = {
      {"as many blank lines as allowed", fenced(blank), kMaxEntries},
      {"one blank line more", fenced(blank + "\n"), 0},
      {"a key and the blank lines after it", fenced("k: v\n" + blank), 0},
      {"a key and one blank line fewer", fenced("k: v\n" + blank.substr(1)), kMaxEntries},
      {"comments", fenced(comments), 0},
      {"a megabyte of blank lines", fenced(std::string(1 << 20, '\n')), 0},
      {"one key of many list items", fenced(list), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [block, body] = Split(c.text);
    EXPECT_EQ(block.present(), c.entries > 0);
    EXPECT_EQ(block.Entries().size(), c.entries);
    EXPECT_EQ(block.Emit(body), c.text);
    if (c.entries == 0) {
      EXPECT_EQ(body, c.text);
    }
  }
}

// The bound counts without making entries, and never falls below what they hold.
TEST(Split, ElementBoundCoversEveryEntryAndItem) {
  const std::string_view texts[] = {
      "---\n---\n",
      "---\n# c\n\na: 1\n---\n",
      "---\ntags: [a, b, c]\n---\n",
      "---\ntags:\n  - a\n  - b\n\n# after\n---\n",
      "---\nlink: \"[[a, b]]\"\nempty: []\n---\n",
  };
  for (std::string_view t : texts) {
    Block block = Split(t).block;
    size_t held = 0;
    for (const Entry& e : block.Entries()) held += 1 + e.value.items.size();
    EXPECT_GE(block.ElementBound(), held) << base::Quote(t);
    Block edited =
        block.Set(Entry{"more", Value{Kind::kList, "", {Scalar("x"), Scalar("y")}}, false, ""});
    EXPECT_GE(edited.ElementBound(), held + 3) << base::Quote(t);
  }
}

TEST(Split, VisitKeyedSkipsKeylessLinesAndStops) {
  auto [block, body] = Split("---\n# c\na: 1\n\nb:\n  - x\n\n\nc: 3\n---\n");
  block = block.With("d", "4").value();
  std::vector<std::string> keys;
  block.VisitKeyed([&](const Entry& e) {
    keys.push_back(e.key);
    return true;
  });
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "c", "d"}));
  keys.clear();
  block.VisitKeyed([&](const Entry& e) {
    keys.push_back(e.key);
    return e.key != "b";
  });
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "b"}));
}

TEST(Split, CrlfNotes) {
  // A note saved with CRLF: the fences and the lines read as with LF, the CRs stay out of the
  // entries, and the text comes back byte for byte.
  struct Case {
    std::string_view text;
    std::string_view body;
    std::vector<std::string> raws;
    std::optional<std::string> k;  // the value of "k"
  };
  const Case cases[] = {
      {"---\r\nk: v\r\n---\r\n\r\nText\r\n", "Text\r\n", {"k: v"}, "v"},
      {"---\r\nk: v\r\n---\r\nText", "Text", {"k: v"}, "v"},
      {"---\r\nk: v\r\n---", "", {"k: v"}, "v"},
      {"---\r\nk: v\r\n---\r\n\r\n", "", {"k: v"}, "v"},
      {"---\r\nk: v\r\n---\r\n\nText", "\nText", {"k: v"}, "v"},  // an LF blank is body
      {"---\r\n---\r\n", "", {}, std::nullopt},
      {"---\r\n\r\n---\r\n", "", {""}, std::nullopt},
      {"---\r\n# c\r\nk:\r\n  - a\r\n  - b\r\n\r\n---\r\n",
       "",
       {"# c", "k:\n  - a\n  - b", ""},
       ""},
      {"---\r\nk: \"q\"\r\nw: [a, b]\r\n---\r\n", "", {"k: \"q\"", "w: [a, b]"}, "q"},
      // Mixed line ends: each line keeps its own.
      {"---\nk: v\r\n---\n", "", {"k: v"}, "v"},
      {"---\r\nk: v\n---\r\n", "", {"k: v"}, "v"},
      {"---\nk: v\n---\r\n\r\nx", "x", {"k: v"}, "v"},
      {"---\n---\r\n", "", {}, std::nullopt},
      {"---\r\nk: a\rb\r\n---\r\n", "", {"k: a\rb"}, "a\rb"},  // a CR inside stays
  };
  for (const Case& c : cases) {
    auto [block, body] = Split(c.text);
    ASSERT_TRUE(block.present()) << base::Quote(c.text);
    EXPECT_EQ(body, c.body) << base::Quote(c.text);
    EXPECT_EQ(Raws(block), c.raws) << base::Quote(c.text);
    EXPECT_EQ(block.Get("k"), c.k) << base::Quote(c.text);
    EXPECT_EQ(block.Emit(body), c.text);
  }
}

TEST(Block, EditsKeepTheLineEndingsOfTheNote) {
  struct Case {
    std::string_view text;
    std::string_view want;  // after With("id", "x")
  };
  const Case cases[] = {
      {"Hello\r\nworld\r\n", "---\r\nid: x\r\n---\r\n\r\nHello\r\nworld\r\n"},
      {"Hello\nworld\r\n", "---\nid: x\n---\n\nHello\nworld\r\n"},
      {"---\r\n# c \r\nk: v\r\n---\r\n\r\nBody\r\n",
       "---\r\n# c \r\nk: v\r\nid: x\r\n---\r\n\r\nBody\r\n"},
      {"---\r\nid: old\r\nk: v\n---\r\nBody", "---\r\nid: x\r\nk: v\n---\r\nBody"},
      {"---\r\nk: v\r\n---", "---\r\nk: v\r\nid: x\r\n---"},
  };
  for (const Case& c : cases) {
    auto [block, body] = Split(c.text);
    Result<Block> stamped = block.With("id", "x");
    ASSERT_TRUE(stamped.ok());
    std::string out = stamped->Emit(body);
    EXPECT_EQ(out, c.want) << base::Quote(c.text);
    // With writes no second block in front of the first one.
    EXPECT_EQ(Split(out).block.Get("id"), "x") << base::Quote(out);
    EXPECT_EQ(Split(out).body, body) << base::Quote(out);
  }
  // A list written from memory into a CRLF block gets CRLF on each of its lines.
  Block list =
      Split("---\r\n---\r\n")
          .block.Set(Entry{"tags", Value{Kind::kList, "", {Scalar("a"), Scalar("b")}}, false, ""});
  EXPECT_EQ(list.Emit(""), "---\r\ntags:\r\n  - a\r\n  - b\r\n---\r\n");
  EXPECT_EQ(Split(list.Emit("")).block.Lookup("tags")->value, list.Lookup("tags")->value);
  std::optional<Block> inner = ParseInner("a: 1\r\nb: 2\r");
  ASSERT_TRUE(inner.has_value());
  EXPECT_EQ(inner->Inner(), "a: 1\r\nb: 2\r");
  EXPECT_EQ(inner->With("c", "3")->Inner(), "a: 1\r\nb: 2\r\nc: 3");
}

TEST(Block, WithOnATextWithoutFrontMatter) {
  auto [block, body] = Split("Hello\n");
  Result<Block> stamped = block.With("id", "0123456789abcdef0123456789abcdef");
  ASSERT_TRUE(stamped.ok());
  EXPECT_EQ(stamped->Emit(body), "---\nid: 0123456789abcdef0123456789abcdef\n---\n\nHello\n");
  EXPECT_FALSE(block.present());  // the receiver is unchanged
}

TEST(Block, WithReplacesTheFirstEntryAndTypesTheValue) {
  auto [block, body] = Split("---\nk: 1\nk: 2\nother: x\n---\nBody");
  Block b = *block.With("k", "2024-05-01");
  EXPECT_EQ(b.Emit(body), "---\nk: 2024-05-01\nk: 2\nother: x\n---\nBody");
  EXPECT_EQ(b.Lookup("k")->value, (Value{Kind::kDate, "2024-05-01", {}}));
  Block weird = *block.With("w", "|block");
  EXPECT_TRUE(weird.Lookup("w")->opaque);  // as the reader would see the line
  EXPECT_EQ(Split(weird.Emit(body)).block.Entries(), weird.Entries());
}

TEST(Block, WithRefusesWhatWouldBreakTheBlock) {
  Block b;
  const std::pair<std::string_view, std::string_view> refused[] = {
      {"k", "x\nid: forged"},
      {"k", "x\r"},
      {"k\nid", "x"},
      {"a:b", "x"},
      {"", "x"},
      {"-k", "x"},
      {" k", "x"},
      {"k ", "x"},
  };
  for (auto [key, value] : refused) {
    Result<Block> r = b.With(key, value);
    ASSERT_FALSE(r.ok()) << base::Quote(key) << " " << base::Quote(value);
    bool known = base::Is(r.error(), ErrBadKey) || base::Is(r.error(), ErrLineBreak);
    EXPECT_TRUE(known) << r.error().Text();
  }
  EXPECT_EQ(b.With("k", "a\nb").error().Text(), "frontmatter: value holds a line break: \"k\"");
}

TEST(Block, SetWithoutAndEntries) {
  auto [block, body] = Split("---\n# c\na: 1\nb: 2\na: 3\n---\n\nBody");
  Block set = block.Set(Entry{"b", Scalar("x y"), false, ""});
  EXPECT_EQ(set.Emit(body), "---\n# c\na: 1\nb: x y\na: 3\n---\n\nBody");
  Block added =
      block.Set(Entry{"new key", Value{Kind::kList, "", {Scalar("p"), Scalar("1")}}, false, ""});
  EXPECT_EQ(added.Inner(), "# c\na: 1\nb: 2\na: 3\nnew key:\n  - p\n  - 1");
  Block comment = block.Set(Entry{"", {}, false, "# another"});
  EXPECT_EQ(comment.Inner(), "# c\na: 1\nb: 2\na: 3\n# another");
  Block without = block.Without("a");
  EXPECT_EQ(without.Inner(), "# c\nb: 2");
  Block emptied = Split("---\nid: x\n---\n").block.Without("id");
  EXPECT_TRUE(emptied.Empty());
  EXPECT_EQ(emptied.Emit(""), "---\n---\n");
  // The body of a block that ends the text is the empty end of that text, not a view elsewhere.
  std::string_view bare_text = "---\nid: x\n---";
  EXPECT_EQ(Split(bare_text).body.data(), bare_text.data() + bare_text.size());
  Block bare = Split(bare_text).block;
  EXPECT_EQ(bare.Without("id").Emit(""), "---\n---");
  EXPECT_EQ(bare.Emit("Body"), "---\nid: x\n---\n\nBody");
  Block fresh = Block{}.WithEntries({Entry{"k", Scalar("v"), false, ""}});
  EXPECT_EQ(fresh.Emit(""), "---\nk: v\n---\n");
  EXPECT_EQ(block.Entries().size(), 4u);  // nothing above changed the original
}

// A block made from entries (as a note's stored properties give it) written over the file it was
// read from: the file comes back byte for byte, with only the changed entry new.
TEST(Block, LaidOutAsTheFileItWasReadFrom) {
  struct Case {
    std::string_view name;
    std::string_view file;
    std::string_view body;     // written below the block
    std::string_view written;  // the file once "a" is set to 2 and `body` written
  };
  const Case cases[] = {
      {"none", "---\na: 1\n---\nText\n", "Text\n", "---\na: 2\n---\nText\n"},
      {"one blank line", "---\na: 1\n---\n\nText\n", "Text\n", "---\na: 2\n---\n\nText\n"},
      {"two blank lines", "---\na: 1\n---\n\n\nText\n", "\nText\n", "---\na: 2\n---\n\n\nText\n"},
      {"crlf", "---\r\na: 1\r\n# c\r\n---\r\nText\r\n", "Text\r\n",
       "---\r\na: 2\r\n# c\r\n---\r\nText\r\n"},
      {"crlf, blank line", "---\r\na: 1\r\n---\r\n\r\nText", "Text",
       "---\r\na: 2\r\n---\r\n\r\nText"},
      {"no final newline", "---\na: 1\n---\nText", "Text", "---\na: 2\n---\nText"},
      {"bare", "---\na: 1\n---", "", "---\na: 2\n---"},
      {"bare, then typed", "---\na: 1\n---", "Text", "---\na: 2\n---\nText"},
      {"closing line only, then typed", "---\na: 1\n---\n", "Text", "---\na: 2\n---\n\nText"},
      {"lone blank line", "---\na: 1\n---\n\n", "", "---\na: 2\n---\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // As stored: entries without the file's layout, each line with LF.
    std::vector<Entry> entries = Split(c.file).block.Entries();
    Block stored = Block{}.WithEntries(entries).With("a", "2").value();
    EXPECT_EQ(stored.LaidOutAs(Split(c.file)).Emit(c.body), c.written);
    // A block read from text keeps its lines' bytes; only their endings follow the file.
    Block reread = Split(stored.Emit("")).block;
    EXPECT_EQ(reread.LaidOutAs(Split(c.file)).Emit(c.body), c.written);
    // Where the file is not at hand, its layout kept in words lays the block out the same.
    const std::string stand_in = LayoutStandIn(Split(c.file).block.Layout());
    EXPECT_EQ(stored.LaidOutAs(Split(stand_in)).Emit(c.body), c.written) << stand_in;
  }
  // Without a block on either side, nothing changes.
  Block plain = Split("---\na: 1\n---\nText").block;
  EXPECT_EQ(plain.LaidOutAs(Split("Text")).Emit("Text"), "---\na: 1\n---\nText");
  EXPECT_FALSE(Block{}.LaidOutAs(Split("---\na: 1\n---\n")).present());
}

// Layout words from elsewhere (an older or a later program): what is not known is passed over,
// and without a word for the spacing the block gets the program's own.
TEST(Block, LayoutWordsFromElsewhere) {
  struct Case {
    std::string_view layout;
    std::string_view stand_in;
  };
  const Case cases[] = {
      {"", "---\n---\n\n"},
      {"tight wide crlf", "---\r\n---\n-"},
      {"bare bare close-crlf", "---\n---"},
      {"open  close-crlf x", "---\n---\r\n"},
      {"Tight", "---\n---\n\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(LayoutStandIn(c.layout), c.stand_in) << c.layout;
  EXPECT_EQ(Split("Text\r\nmore").block.Layout(), "open crlf close-crlf");
  EXPECT_EQ(Split("").block.Layout(), "open");
}

TEST(ParseInner, LinesWithoutFences) {
  std::optional<Block> empty = ParseInner("");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->present());
  EXPECT_TRUE(empty->Empty());
  std::string_view lines = "title: Board\n\n# kept\ntags: [a, b]";
  std::optional<Block> b = ParseInner(lines);
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(b->Entries().size(), 4u);
  EXPECT_EQ(b->Inner(), lines);
  EXPECT_FALSE(ParseInner("  indented: x").has_value());
  std::optional<Block> trailing = ParseInner("k:\n  - a\n");
  ASSERT_TRUE(trailing.has_value());
  EXPECT_EQ(Raws(*trailing), (std::vector<std::string>{"k:\n  - a", ""}));
}

TEST(KeyOK, PropertyNames) {
  const std::string_view good[] = {"status", "due date", "v1.2", "_private", "2nd",
                                   "état",   "a-b",      "日付", "नाम",      "cafe\u0301",
                                   "সময়",    "a \u0301", "தமிழ்"};
  const std::string_view bad[] = {"",      "id",       "a:b",     "a#b",     "it's", "say\"x",
                                  " lead", "-x",       ".x",      "x ",      "a/b",  "a\nb",
                                  "\xFFx", "a\u00a0b", "\u0301x", "x\u0301 "};
  for (std::string_view k : good) EXPECT_TRUE(KeyOK(k)) << base::Quote(k);
  for (std::string_view k : bad) EXPECT_FALSE(KeyOK(k)) << base::Quote(k);
}

TEST(Split, KeysWithCombiningMarks) {
  // Keys written in scripts with vowel signs, or with a decomposed accent, are keys: the block is
  // read, not handed over as body text.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"नाम", "x"}, {"cafe\u0301", "y"}, {"বিষয়", "z"}, {"ಕನ್ನಡ", "w"}};
  for (auto [key, value] : cases) {
    std::string text = "---\n" + std::string(key) + ": " + std::string(value) + "\n---\nBody";
    auto [block, body] = Split(text);
    ASSERT_TRUE(block.present()) << key;
    EXPECT_EQ(block.Get(key), value) << key;
    EXPECT_EQ(body, "Body");
    EXPECT_EQ(block.Emit(body), text);
  }
}

// Texts assembled from the pieces that matter to the block reader: fences, key lines, list items,
// comments, blank and white-space lines, line ends of both kinds, quotes and invalid bytes.
std::string GeneratedText(std::mt19937& rng) {
  static const std::string_view pieces[] = {
      "---",      "---\n", "----", "\n",      "\r\n",     "k: v",   "key:",       "  - a",
      "- b",      "# c",   " ",    "\t",      "\"q",      "'",      "[a, b]",     "[[L]]",
      "|",        "x",     "é",    "\xFF",    "\n\n",     "a b: 1", "\xC2\xA0",   "{",
      "k: \"a\\", "#tag",  "\r",   "---\r\n", "\r\n\r\n", "नाम: x", "e\u0301: y", "\u0301",
  };
  std::uniform_int_distribution<size_t> count(0, 14);
  std::uniform_int_distribution<size_t> pick(0, std::size(pieces) - 1);
  std::string text = rng() % 4 == 0 ? "" : (rng() % 2 == 0 ? "---\n" : "---\r\n");
  for (size_t n = count(rng); n > 0; n--) text += pieces[pick(rng)];
  return text;
}

TEST(Split, EmitGivesBackEveryGeneratedText) {
  std::mt19937 rng(20240501);
  int with_block = 0;
  for (int i = 0; i < 50000; i++) {
    std::string text = GeneratedText(rng);
    auto [block, body] = Split(text);
    with_block += block.present();
    ASSERT_EQ(block.Emit(body), text) << base::Quote(text);
    if (block.present()) {
      std::optional<Block> inner = ParseInner(block.Inner());
      ASSERT_TRUE(inner.has_value()) << base::Quote(text);
      ASSERT_EQ(inner->Inner(), block.Inner());
    }
  }
  EXPECT_GT(with_block, 1000);  // the generator reaches the interesting side
}

}  // namespace
}  // namespace tavry::frontmatter
