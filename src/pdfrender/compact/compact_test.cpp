/*
 * Checks the container format byte by byte, then expansion and the test for reducible pictures,
 * using small stencil blobs that decode to different pictures. Expected containers are spelled out
 * by hand rather than built with Compact, so a change to the stored format fails here even if
 * writer and reader still agree with each other. Results are compared as one string that holds
 * either the SVG or the error text. Expansion is also run through ExpandWith, where the worker
 * count and the size limit can be chosen.
 */
#include "pdfrender/compact/compact.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json_writer.h"
#include "pdfrender/compact/compact_test_util.h"
#include "pdfrender/compact/expand.h"
#include "pdfrender/image/blob.h"

namespace tavry::pdfrender::compact {
namespace {

using testing::StencilBlob;
using testing::StencilBlobs;

// The explicit length keeps the closing zero byte, which a plain C string would drop. It repeats
// the bytes instead of using kCompactMagic, so that changing the constant breaks the tests.
const std::string kMagic("quirnalt-compact\0", 17);

// The views borrow from `v`, which must outlive every use of the result; the vector of views
// itself may be a temporary in a call.
std::vector<std::string_view> Views(const std::vector<std::string>& v) {
  return {v.begin(), v.end()};
}

// The data URI a blob expands to.
std::string UriOf(std::string_view blob) {
  // Decodes at full size, as Expand does by default. A blob that does not decode fails the test
  // here and gives "", so the error result is not dereferenced.
  auto pic = image::DecodeBlob(blob, 0);
  EXPECT_TRUE(pic.ok());
  if (!pic.ok()) return "";
  return "data:" + pic->mime + ";base64," + base::Base64Encode(pic->data);
}

// The "ok: " in front keeps a success from ever being equal to an expected error text.
std::string Text(const base::Result<std::string>& r) {
  return r.ok() ? "ok: " + *r : r.error().Text();
}

// Pins the exact bytes, and that reading gives back the same parts.
TEST(Compact, WritesTheFormatAndReadsItBack) {
  const std::vector<std::string> blobs = {"ab", std::string(200, 'x')};
  const std::string c = Compact("<svg/>", blobs);
  // Version 1, three parts, then 6 bytes of SVG, 2 bytes and 200 bytes. 200 takes two LEB128
  // bytes: the low seven bits 0x48 with the continuation bit give 0xc8, then 0x01 stands for 128.
  // "ab" is a literal of its own because a and b are hex digits and would be read into the escape
  // before them.
  std::string want = kMagic +
                     "\x01\x03\x06<svg/>\x02"
                     "ab"
                     "\xc8\x01" +
                     std::string(200, 'x');
  EXPECT_EQ(c, want);
  auto parts = SplitCompact(c);
  ASSERT_TRUE(parts.ok()) << parts.error().Text();
  EXPECT_EQ(parts->svg, "<svg/>");
  EXPECT_EQ(parts->blobs, (std::vector<std::string_view>{"ab", std::string(200, 'x')}));
  // Views into the container, not copies.
  EXPECT_EQ(parts->svg.data(), c.data() + 20);

  // A page without images holds the SVG alone and expands to it unchanged.
  const std::string alone = Compact("<svg>quirnalt:imag</svg>", {});
  // Version 1 and a count of one part, the SVG. Its text stops one letter short of a placeholder
  // prefix, so expansion must leave it alone.
  EXPECT_EQ(alone.substr(17, 2), "\x01\x01");
  EXPECT_EQ(Text(ExpandCompact(alone)), "ok: <svg>quirnalt:imag</svg>");
}

// Walks through each check SplitCompact makes, in the order it makes them: magic, version, count,
// lengths, and bytes left over.
TEST(Compact, DamagedContainers) {
  // In this container the version is at byte 17, the count (2) at 18 and the parts start at 19.
  // Putting another count before substr(19) therefore leaves the parts intact: with 3 the last
  // length is missing, with 1 the blob is left over.
  const std::string good = Compact("<svg/>", std::vector<std::string>{"blob"});
  const std::string kUnknown = "quirnalt: compact page of an unknown version";
  const std::string kDamaged = "quirnalt: damaged compact page";
  struct Case {
    const char* name;
    std::string bytes;
    std::string want;
  } cases[] = {
      {"empty", "", ErrNotCompact.Text()},
      {"16 bytes of the magic", kMagic.substr(0, 16), ErrNotCompact.Text()},
      {"another magic", "quirnalt-compacT" + good.substr(16), ErrNotCompact.Text()},
      {"the magic alone", kMagic, kUnknown},
      {"version 2", kMagic + "\x02\x01\x01x", kUnknown},
      {"version 0", kMagic + std::string("\x00\x01\x01x", 4), kUnknown},
      {"no count", kMagic + "\x01", kDamaged},
      {"count of 0", kMagic + std::string("\x01\x00", 2), kDamaged},
      {"count unfinished", kMagic + "\x01\x81", kDamaged},
      {"count past 64 bits", kMagic + "\x01" + std::string(10, '\xff') + "\x01", kDamaged},
      {"count past the bytes", kMagic + "\x01\x05\x00\x00", kDamaged},
      {"count one more", kMagic + "\x01\x03" + good.substr(19), kDamaged},
      {"count one less", kMagic + "\x01\x01" + good.substr(19), kDamaged},
      {"length past the end", kMagic + "\x01\x01\x09<svg>", kDamaged},
      {"one byte more", good + "x", kDamaged},
  };
  for (const Case& c : cases) {
    auto r = SplitCompact(c.bytes);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().Text(), c.want) << c.name;
    // The same damage must also stop the functions built on SplitCompact: expansion fails, and the
    // question about reducing is answered with no.
    EXPECT_EQ(ExpandCompact(c.bytes).ok(), false) << c.name;
    EXPECT_FALSE(CompactReducible(c.bytes)) << c.name;
  }
  // Compares the error itself and not its text, since callers may test for ErrNotCompact.
  EXPECT_TRUE(SplitCompact("").error() == ErrNotCompact);
  // Cut anywhere after the version, the container is damaged.
  for (size_t n = 18; n < good.size(); ++n) {
    auto r = SplitCompact(good.substr(0, n));
    ASSERT_FALSE(r.ok()) << n;
    EXPECT_EQ(r.error().Text(), kDamaged) << n;
  }
  // More blobs than a page can hold.
  const std::string many =
      kMagic + "\x01" + std::string("\x82\x80\x80\x01", 4) + std::string(kMaxBlobs + 2, '\0');
  // The count bytes 82 80 80 01 are 2 + 2^21 parts, so one blob more than kMaxBlobs. Every zero
  // byte after them is a valid empty part and their number matches the count, which leaves the
  // blob limit as the only ground for refusal.
  EXPECT_EQ(SplitCompact(many).error().Text(), kDamaged);
  // One part fewer, 2^21 + 1 with the SVG, is exactly the limit and must read.
  const std::string most =
      kMagic + "\x01" + std::string("\x81\x80\x80\x01", 4) + std::string(kMaxBlobs + 1, '\0');
  auto read = SplitCompact(most);
  ASSERT_TRUE(read.ok()) << read.error().Text();
  EXPECT_EQ(read->blobs.size(), kMaxBlobs);

  // An overlong length is still a length.
  auto overlong = SplitCompact(kMagic + std::string("\x01\x81\x00\x80\x00", 5));
  // The count 81 00 is 1 and the length 80 00 is 0, each written in two bytes where one would do.
  ASSERT_TRUE(overlong.ok()) << overlong.error().Text();
  EXPECT_EQ(overlong->svg, "");
}

// Covers how digits are read, independence from the worker count, and the exact size limit.
TEST(Expand, ReplacesEachPlaceholderByItsPicture) {
  const std::vector<std::string> blobs = StencilBlobs(8);
  ASSERT_FALSE(blobs[7].empty());
  // If two shades decoded to the same picture, a mix-up of blobs would go unnoticed below.
  ASSERT_NE(UriOf(blobs[0]), UriOf(blobs[7]));
  // Leading zeros are allowed, so 007 is blob 7. The number ends at the first character that is no
  // digit, so in 7x the x stays behind the data URI. Blob 7 is used twice and must be charged
  // twice against the limit.
  const std::string svg =
      "<svg><image href=\"quirnalt:image/007\"/><image href=\"quirnalt:image/0\"/>"
      "<use href=\"quirnalt:image/7x\"/></svg>";
  auto r = Expand(svg, Views(blobs));
  const std::string want = "<svg><image href=\"" + UriOf(blobs[7]) + "\"/><image href=\"" +
                           UriOf(blobs[0]) + "\"/><use href=\"" + UriOf(blobs[7]) + "x\"/></svg>";
  EXPECT_EQ(Text(r), "ok: " + want);
  EXPECT_EQ(Text(ExpandCompact(Compact(svg, blobs))), "ok: " + want);
  // Few workers or many, the result is the same.
  EXPECT_EQ(Text(ExpandWith(svg, Views(blobs), 0, 1, kMaxExpanded)), "ok: " + want);
  // ExpandWith is given more workers than there are blobs, which it cuts down to eight.
  EXPECT_EQ(Text(ExpandWith(svg, Views(blobs), 0, 64, kMaxExpanded)), "ok: " + want);
  // The limit counts the result exactly.
  EXPECT_EQ(Text(ExpandWith(svg, Views(blobs), 0, 2, want.size())), "ok: " + want);
  // One byte less than the result needs must fail.
  EXPECT_EQ(Text(ExpandWith(svg, Views(blobs), 0, 2, want.size() - 1)),
            "quirnalt: expand: page too large");
  // Here the SVG's own text is already past the limit, before any picture is added.
  EXPECT_EQ(Text(ExpandWith(svg, Views(blobs), 0, 2, 10)), "quirnalt: expand: page too large");
}

// Two blobs exist, so 2 is the first number out of range. The error quotes the prefix and the
// digits after it: for -1 that is the bare prefix, as the minus sign is no digit, and a number too
// large for 64 bits is quoted whole. A good placeholder before a bad one does not help.
TEST(Expand, BadPlaceholdersAndBlobs) {
  const std::vector<std::string> two = StencilBlobs(2);
  struct Case {
    std::string svg;
    std::string want;
  } cases[] = {
      {"<a href=\"quirnalt:image/2\"/>", "quirnalt: expand: bad placeholder \"quirnalt:image/2\""},
      {"<a href=\"quirnalt:image/\"/>", "quirnalt: expand: bad placeholder \"quirnalt:image/\""},
      {"quirnalt:image/-1", "quirnalt: expand: bad placeholder \"quirnalt:image/\""},
      {"quirnalt:image/99999999999999999999",
       "quirnalt: expand: bad placeholder \"quirnalt:image/99999999999999999999\""},
      {"quirnalt:image/1 quirnalt:image/3",
       "quirnalt: expand: bad placeholder \"quirnalt:image/3\""},
  };
  for (const Case& c : cases) EXPECT_EQ(Text(Expand(c.svg, Views(two))), c.want) << c.svg;

  // Every blob's error, in blob order, before any placeholder's; no SVG at all.
  const std::vector<std::string_view> broken = {"not a pdf", two[0], "%PDF-1.7 nothing"};
  // Placeholder 9 is bad too, with three blobs, but the blobs' errors take precedence. The middle
  // blob is good, so exactly two lines are expected.
  auto r = Expand("quirnalt:image/9", broken);
  ASSERT_FALSE(r.ok());
  const std::string text = r.error().Text();
  const size_t line = text.find('\n');
  ASSERT_NE(line, std::string::npos) << text;
  EXPECT_EQ(text.rfind("image: blob: ", 0), 0u) << text;
  EXPECT_EQ(text.find("image: blob", line + 1), line + 1) << text;
  EXPECT_EQ(text.find('\n', line + 1), std::string::npos) << text;
}

// The answer is yes as soon as one blob is JPEG 2000; blobs that do not read count as no.
TEST(Compact, Reducible) {
  const std::string fax = StencilBlob(1);
  std::string jpx = fax;
  const size_t at = jpx.find("/CCITTFaxDecode");
  ASSERT_NE(at, std::string::npos);
  // The new name is padded with spaces to the 15 characters of the old one, so nothing after it in
  // the blob moves. The data remains fax data, so the yes expected below cannot depend on decoding
  // it.
  jpx.replace(at, 15, "/JPXDecode     ");
  EXPECT_FALSE(CompactReducible(Compact("", std::vector<std::string>{fax, "junk"})));
  EXPECT_TRUE(CompactReducible(Compact("", std::vector<std::string>{fax, jpx})));
  EXPECT_FALSE(CompactReducible(Compact("", {})));
}

}  // namespace
}  // namespace tavry::pdfrender::compact
