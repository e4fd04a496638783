/*
 * The tests fix the binary form from both sides: exact bytes for small boards, then reading back
 * what was written. Boards supplies the samples for the round-trip test and for the one that cuts
 * each form at every length. Hand-made byte strings cover input the writer does not produce, both
 * refused and accepted.
 */
#include "canvas/binary.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavry::canvas {
namespace {

// Takes ints so that values above 0x7f can be listed without a narrowing error; each is cast to
// one char.
std::string Bytes(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out += static_cast<char>(b);
  return out;
}

std::string Binary(const std::vector<Element>& elements, const Doc& doc = {}) {
  std::string out;
  AppendBinary(out, elements, doc);
  return out;
}

Element Rect() {
  Element e;
  e.id = "a";
  e.kind = "rect";
  e.z = "i";
  e.props = {{"p", "1,2"}};
  return e;
}

TEST(Binary, ByteVectors) {
  // The version byte, then seven zeros: empty title, kind, source, extra count, defs, table count
  // and element count.
  EXPECT_EQ(Binary({}), Bytes({1, 0, 0, 0, 0, 0, 0, 0}));
  // The table is sorted, so "p" is position 0 and "rect" position 1; the element therefore names
  // its kind with 1 and its property key with 0.
  EXPECT_EQ(Binary({Rect()}), Bytes({1, 0, 0,   0, 0, 0,   2, 1, 'p', 4, 'r', 'e', 'c', 't',
                                     1, 1, 'a', 1, 1, 'i', 0, 1, 0,   3, '1', ',', '2'}));
  const struct {
    int64_t del;
    std::string want;
  } dels[] = {
      {-1, Bytes({1})},
      {1, Bytes({2})},
      {1'700'000'000'000, Bytes({0x80, 0xa0, 0xab, 0xfe, 0xf9, 0x62})},
      {INT64_MIN, Bytes({0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01})},
  };
  for (const auto& c : dels) {
    Element e;
    e.del = c.del;
    e.kind = "k";
    // Version, empty header, table {"k"}, one element with an empty id and z.
    EXPECT_EQ(Binary({e}), Bytes({1, 0, 0, 0, 0, 0, 1, 1, 'k', 1, 0, 0, 0}) + c.want + Bytes({0}))
        << c.del;
  }
}

std::vector<std::pair<std::vector<Element>, Doc>> Boards() {
  Element full = Rect();
  full.del = 1'700'000'000'123;
  // Strings are stored as a length and raw bytes, so a newline, a byte that is not valid UTF-8 and
  // an empty key must all come back unchanged.
  full.props = {{"tx", "line\none \xff"}, {"from", "a:top"}, {"", ""}, {"x:data-k", "v"}};
  Element bare;
  bare.id = "b";
  bare.kind = "prose";
  Doc doc;
  doc.title = "Plan ✓";
  doc.kind = "document";
  doc.source = "docs/a.pdf";
  doc.extra = {{"data-theme", "dark"}, {"xmlns:x", std::string(200, 'x')}};
  doc.defs = "<linearGradient id=\"g\"/>";
  std::vector<Element> many;
  // 300 elements and 150 kinds push the element count and some table positions past 127, where a
  // uvarint needs a second byte. "p" sorts after every kind and lands at position 150.
  for (int i = 0; i < 300; ++i) {
    Element e = Rect();
    e.id = fmt::format("e{}", i);
    e.kind = fmt::format("k{}", i % 150);
    many.push_back(e);
  }
  return {{{}, {}}, {{Rect()}, {}}, {{full, bare, Rect()}, doc}, {many, doc}};
}

TEST(Binary, RoundTripIsExactAndDeterministic) {
  for (const auto& [elements, doc] : Boards()) {
    // Existing content shows that AppendBinary adds to the string rather than replacing it; the
    // six bytes are cut off before parsing.
    std::string bytes = "prefix";
    AppendBinary(bytes, elements, doc);
    ASSERT_TRUE(bytes.starts_with("prefix"));
    const std::string form = bytes.substr(6);
    const base::Result<Board> read = ParseBinary(form);
    ASSERT_TRUE(read.ok()) << read.error().Text();
    EXPECT_EQ(read->elements, elements);
    EXPECT_EQ(read->doc, doc);
    // Writing the parsed board again must give identical bytes, a check that does not rest on the
    // equality operators alone.
    EXPECT_EQ(Binary(read->elements, read->doc), form);
  }
}

TEST(Binary, EveryTruncationIsReported) {
  for (const auto& [elements, doc] : Boards()) {
    const std::string form = Binary(elements, doc);
    // Stops one short of the full size, so every form tried is incomplete; n = 0 covers empty
    // input.
    for (size_t n = 0; n < form.size(); ++n) {
      const base::Result<Board> read = ParseBinary(std::string_view(form).substr(0, n));
      ASSERT_FALSE(read.ok()) << n;
      EXPECT_EQ(read.error(), ErrBinaryTruncated) << n;
    }
  }
}

TEST(Binary, Errors) {
  const std::string one = Binary({Rect()});
  std::string bad_kind = one;
  // Offset 17 is the version (1), five empty header fields (5), the table (8), the element count
  // (1) and the id (2).
  bad_kind[17] = 2;  // the element's kind position, equal to the table size
  // The count cases claim more items than bytes left: 5 elements with 4 bytes, or 0x80 0x80 0x01 =
  // 16384 extras with 3 bytes. The eleven-byte number stops at its tenth byte, which may be at
  // most 1; in the deletion time that byte is 2, which would set bit 64.
  const struct {
    std::string name;
    std::string bytes;
    std::string want;
  } cases[] = {
      {"empty", "", "canvas: unknown encoding: truncated"},
      {"version", Bytes({2, 0, 0, 0, 0, 0, 0, 0}), "canvas: unknown encoding: version 2"},
      {"version 255", Bytes({255}), "canvas: unknown encoding: version 255"},
      {"trailing", one + "x", "canvas: unknown encoding: 1 trailing bytes"},
      {"trailing 3", Binary({}) + "abc", "canvas: unknown encoding: 3 trailing bytes"},
      {"kind position", bad_kind, "canvas: unknown encoding: truncated"},
      {"element count", Bytes({1, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0}),
       "canvas: unknown encoding: truncated"},
      {"huge element count",
       Bytes({1, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}),
       "canvas: unknown encoding: truncated"},
      {"extra count", Bytes({1, 0, 0, 0, 0x80, 0x80, 0x01, 0, 0, 0}),
       "canvas: unknown encoding: truncated"},
      {"string length", Bytes({1, 9, 'a'}), "canvas: unknown encoding: truncated"},
      {"eleven-byte number",
       Bytes({1, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}),
       "canvas: unknown encoding: truncated"},
      {"deletion time beyond 64 bits",
       Bytes({1, 0,    0,    0,    0,    0,    1,    1,    'k',  1,    0,    0,
              0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x02, 0}),
       "canvas: unknown encoding: truncated"},
  };
  for (const auto& c : cases) {
    const base::Result<Board> read = ParseBinary(c.bytes);
    ASSERT_FALSE(read.ok()) << c.name;
    // The text is compared in full because the version and trailing-byte errors carry a number; Is
    // then confirms that each still wraps the common error.
    EXPECT_EQ(read.error().Text(), c.want) << c.name;
    EXPECT_TRUE(base::Is(read.error(), ErrUnknownEncoding)) << c.name;
  }
}

TEST(Binary, ReadsFormsThatAreNotCanonical) {
  // A number spelled longer than it needs, and an Extra name repeated: the later value wins.
  const std::string form =
      Bytes({1, 0x81, 0x00, 'T', 0, 0, 2, 1, 'n', 1, 'a', 1, 'n', 1, 'b', 0, 0, 0});
  // 0x81 0x00 decodes to 1, the length of "T". Writing this board again would give different,
  // shorter bytes.
  const base::Result<Board> read = ParseBinary(form);
  ASSERT_TRUE(read.ok()) << read.error().Text();
  EXPECT_EQ(read->doc.title, "T");
  EXPECT_EQ(read->doc.extra, (Props{{"n", "b"}}));
  EXPECT_TRUE(read->elements.empty());
}

}  // namespace
}  // namespace tavry::canvas
