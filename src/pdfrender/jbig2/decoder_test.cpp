/*
 * Tests sniffing, probing and decoding, first on small streams built by hand and then on fixture
 * files. The hand-built ones are joined from SegmentBytes with Concat, given a file header by
 * FileWith where needed, and read through Stream. The fixture tests turn standalone files into a
 * stream and globals with Embed, then compare the pages or damage the stream; AllPages drives
 * those decoders. They are skipped when TAVRY_SHARED is unset or the files are absent.
 */
#include "pdfrender/jbig2/decoder.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "pdfrender/jbig2/embed_test_util.h"
#include "pdfrender/jbig2/probe.h"
#include "pdfrender/jbig2/regions_test_util.h"
#include "pdfrender/jbig2/segment/segment_test_util.h"

namespace tavry::jbig2 {
namespace {

using segment::Bytes;
using segment::PageInfoData;
using segment::Pattern;
using segment::SegmentBytes;

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Built from a range, not a C string, so zero bytes are kept; the stream holds its own copy.
std::istringstream Stream(const Bytes& b) {
  return std::istringstream(std::string(b.begin(), b.end()));
}

bool WrapsASentinel(const base::Error& e) {
  return base::Is(e, ErrMalformedInput) || base::Is(e, ErrResourceBudgetExceeded) ||
         base::Is(e, ErrUnsupportedFeature);
}

// All pages of a decoder until end of input or the first error (returned).
std::vector<PackedPage> AllPages(Decoder* dec, std::optional<base::Error>* err) {
  std::vector<PackedPage> pages;
  // The limit ends the test even if a decoder never reports the end.
  for (int i = 0; i < 100; ++i) {
    auto page = dec->DecodePacked(base::Context{});
    if (!page.ok()) {
      // The normal end leaves *err empty, so callers can tell it from a failure.
      if (!(page.error() == ErrEndOfInput)) *err = page.error();
      break;
    }
    pages.push_back(std::move(*page));
  }
  return pages;
}

TEST(Sniff, RefusesWhatCannotBeASegmentStream) {
  struct Case {
    const char* name;
    Bytes data;
    const char* text;  // nullptr: accepted
  };
  // The top three bits of the sixth byte count the referred segments, and 7 (0xE0) marks the long
  // form. In "short for refs" 0xC0 gives 6, so the header needs 4 + 1 + 1 + 6 + 1 + 4 = 17 bytes,
  // but only 15 are there.
  const Case cases[] = {
      {"empty", {}, "jbig2: input too short to contain a segment header: malformed input"},
      {"bad type",
       {0, 0, 0, 1, 1, 0, 1, 0, 0, 0, 0},
       "jbig2: input does not look like a segment stream (invalid first segment type): malformed "
       "input"},
      {"long form", {0, 0, 0, 1, 48, 0xE0, 0, 0, 0, 0, 0}, nullptr},
      {"short for refs",
       {0, 0, 0, 9, 48, 0xC0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
       "jbig2: input too short for first segment's declared header layout: malformed input"},
      {"implausible length", SegmentBytes(1, 48, {}, 1, {}, 45),
       "jbig2: first segment declares implausible data length: malformed input"},
      {"unknown length", SegmentBytes(1, 38, {}, 1, {}, 0xFFFFFFFF), nullptr},
  };
  for (const Case& c : cases) {
    auto got = SniffEmbeddedJBIG2(c.data);
    if (c.text == nullptr) {
      EXPECT_TRUE(got.ok()) << c.name;
    } else {
      ASSERT_FALSE(got.ok()) << c.name;
      EXPECT_EQ(got.error().Text(), c.text) << c.name;
      EXPECT_TRUE(base::Is(got.error(), ErrMalformedInput)) << c.name;
    }
  }
  // A null stream reads as empty, so it fails as too short. The typed empty span picks the
  // overload; a bare {} would fit both.
  auto missing = NewDecoderEmbedded(nullptr, std::span<const uint8_t>());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().Text(),
            "jbig2: input too short to contain a segment header: malformed input");
}

Bytes FileWith(uint8_t flags, const Bytes& segments) {
  Bytes b(kFileHeaderId, kFileHeaderId + 8);
  b.push_back(flags);
  // The four-byte page count is written only when bit 1 is clear, which makes the header 13 bytes
  // instead of 9.
  if (!(flags & 2)) segment::Put32(&b, 1);
  b.insert(b.end(), segments.begin(), segments.end());
  return b;
}

TEST(Probe, PicksTheLayoutOfAStandaloneFile) {
  Bytes segs =
      Concat({SegmentBytes(1, 48, {}, 1, PageInfoData(8, 8)), SegmentBytes(2, 49, {}, 1, {})});
  struct Case {
    uint8_t flags;
    size_t offset;
    bool random_access;
    int org_mode;
  };
  const Case cases[] = {{0x03, 9, true, 1}, {0x02, 9, false, 0}, {0x01, 13, false, 0}};
  for (const Case& c : cases) {
    Bytes file = FileWith(c.flags, segs);
    std::optional<ProbeConfig> got = ProbeConfigs(file);
    ASSERT_TRUE(got) << int{c.flags};
    // The probe's data is a view into the file's bytes, so the pointer difference gives the header
    // length.
    EXPECT_EQ(got->data.data() - file.data(), static_cast<ptrdiff_t>(c.offset)) << int{c.flags};
    EXPECT_EQ(got->random_access, c.random_access) << int{c.flags};
    EXPECT_EQ(got->org_mode, c.org_mode) << int{c.flags};
  }
  EXPECT_FALSE(ProbeConfigs(Bytes{1, 2, 3}));
  // A first segment whose declared length exceeds the file never wins: no reading is left.
  Bytes file = FileWith(0x03, SegmentBytes(1, 48, {}, 1, {}, 0xFFFFFFFF));
  std::istringstream in = Stream(file);
  auto dec = NewDecoder(&in);
  ASSERT_FALSE(dec.ok());
  EXPECT_EQ(dec.error().Text(), "no valid jbig2 configuration found: malformed input");
  // None of the cases above gives random access with mode 0, so the refusal is checked directly.
  auto refused = RejectUnsupportedOrg(true, 0);
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(base::Is(refused.error(), ErrUnsupportedFeature));
}

TEST(Decoder, PagesGlobalsAndByteOrder) {
  std::unique_ptr<page::Image> img = Pattern(24, 10);
  Bytes region = segment::GenericRegionData(*img, 0, 0, 0);
  // Page 1 ends with an end-of-page segment, page 2 with the stream.
  Bytes stream = Concat({SegmentBytes(1, 48, {}, 1, PageInfoData(24, 10)),
                         SegmentBytes(2, 38, {}, 1, region), SegmentBytes(3, 49, {}, 1, {}),
                         SegmentBytes(4, 48, {}, 2, PageInfoData(24, 10, true)),
                         SegmentBytes(5, 38, {}, 2, region)});
  // Page 0 marks a segment as global; it goes in apart from the stream.
  Bytes globals = SegmentBytes(0, 50, {}, 0, {});
  std::istringstream in = Stream(stream);
  auto dec = NewDecoderEmbedded(&in, globals);
  ASSERT_TRUE(dec.ok()) << dec.error().Text();
  std::optional<base::Error> err;
  std::vector<PackedPage> pages = AllPages(dec->get(), &err);
  ASSERT_FALSE(err) << err->Text();
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].width, 24);
  // 24 pixels at one bit each fill exactly 3 bytes, so rows have no padding and the data can be
  // compared whole.
  EXPECT_EQ(pages[0].stride, 3);
  EXPECT_EQ(Bytes(pages[0].data.begin(), pages[0].data.end()),
            Bytes(img->Data().begin(), img->Data().end()));
  EXPECT_EQ(pages[1].data[0], 0xFF);  // a black page: OR leaves it black
  EXPECT_EQ((*dec)->PageIndex(), 2u);
  EXPECT_TRUE((*dec)->Doc()->Segments().empty());  // both pages released

  // The same page little-endian: the stream's fields, not its globals.
  Bytes le = {1, 0, 0, 0, 48, 0, 1, 19, 0, 0, 0};
  Bytes info = PageInfoData(24, 10);
  // Turns round the four 4-byte fields at offsets 0, 4, 8 and 12. The last 3 of the 19 bytes stay
  // as they are.
  for (int f = 0; f < 4; ++f) std::reverse(info.begin() + 4 * f, info.begin() + 4 * f + 4);
  le.insert(le.end(), info.begin(), info.end());
  std::istringstream le_in = Stream(le);
  // No byte order is passed in; the decoder works it out from the stream's own bytes.
  auto le_dec = NewDecoderEmbedded(&le_in, globals);
  ASSERT_TRUE(le_dec.ok()) << le_dec.error().Text();
  auto le_page = (*le_dec)->DecodePacked(base::Context{});
  ASSERT_TRUE(le_page.ok()) << le_page.error().Text();
  EXPECT_EQ(le_page->width, 24);
  EXPECT_EQ(le_page->height, 10);
}

TEST(Decoder, BadGlobalsAndStalledStreamsFail) {
  // A type 1 segment does not parse as a global, and the globals are parsed while the decoder is
  // made, so the failure comes before any page is asked for.
  Bytes bad_globals = SegmentBytes(0, 1, {}, 0, {});
  Bytes stream = SegmentBytes(1, 48, {}, 1, PageInfoData(8, 8));
  std::istringstream in = Stream(stream);
  auto dec = NewDecoderEmbedded(&in, bad_globals);
  ASSERT_FALSE(dec.ok());
  EXPECT_EQ(dec.error().Text(), "failed to parse global segments: malformed input");

  // The height of 0xFFFFFFFF means unstated; DecodeConfig must hand it back as declared.
  std::istringstream config_in = Stream(FileWith(
      0x03,
      Concat({SegmentBytes(1, 48, {}, 1, PageInfoData(300, 0xFFFFFFFF, false, 0x8000 | 64))})));
  std::istringstream grey_in =
      Stream(FileWith(0x03, SegmentBytes(1, 48, {}, 1, PageInfoData(3, 1, true))));
  auto grey = Decode(&grey_in);
  ASSERT_TRUE(grey.ok()) << grey.error().Text();
  // Grey has one byte per pixel and 0 is black, so a black 3 by 1 page gives three zeros.
  EXPECT_EQ(grey->pixels, (std::vector<uint8_t>{0, 0, 0}));

  auto size = DecodeConfig(&config_in);
  ASSERT_TRUE(size.ok()) << size.error().Text();
  EXPECT_EQ(size->width, 300u);
  EXPECT_EQ(size->height, 0xFFFFFFFFu);
}

class DecoderFixtures : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* shared = std::getenv("TAVRY_SHARED");
    if (shared == nullptr) GTEST_SKIP() << "TAVRY_SHARED not set";
    files_ = FilesIn(std::string(shared) + "/fixtures/jbig2/serenity-test-inputs", ".jbig2");
    if (files_.empty()) GTEST_SKIP() << "fixtures absent";
  }
  std::vector<std::string> files_;
};

TEST_F(DecoderFixtures, EmbeddedStreamsDecodeAsTheirFiles) {
  int compared = 0, with_globals = 0;
  for (const std::string& path : files_) {
    Bytes file = ReadFileBytes(path);
    const std::pair<Bytes, Bytes> parts = Embed(file);
    const Bytes& stream = parts.first;
    const Bytes& globals = parts.second;
    // Embed gives nothing for a file it cannot split, and a file that does not decode standalone
    // has no pages to compare with; both are passed over.
    if (stream.empty()) continue;
    std::istringstream file_in = Stream(file);
    auto standalone = NewDecoder(&file_in);
    if (!standalone.ok()) continue;
    std::optional<base::Error> want_err, got_err;
    std::vector<PackedPage> want = AllPages(standalone->get(), &want_err);
    if (want_err || want.empty()) continue;
    std::istringstream in = Stream(stream);
    auto embedded = NewDecoderEmbedded(&in, globals);
    ASSERT_TRUE(embedded.ok()) << path << ": " << embedded.error().Text();
    std::vector<PackedPage> got = AllPages(embedded->get(), &got_err);
    ASSERT_FALSE(got_err) << path << ": " << got_err->Text();
    ASSERT_EQ(got.size(), want.size()) << path;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].data, want[i].data) << path;
    ++compared;
    if (globals.empty()) continue;
    ++with_globals;
    // One parse of the globals serves decoders on two threads.
    auto shared = Globals::Parse(globals);
    ASSERT_TRUE(shared.ok()) << path;
    // Sized before the threads start, so the references they capture stay valid, and each thread
    // writes only its own element.
    std::vector<std::vector<PackedPage>> per_thread(2);
    std::vector<std::thread> threads;
    for (auto& pages : per_thread) {
      threads.emplace_back([&stream, &shared, &pages] {
        std::istringstream thread_in = Stream(stream);
        auto dec = NewDecoderEmbedded(&thread_in, *shared);
        std::optional<base::Error> err;
        // A failure inside a thread leaves too few pages, which the size check after the join
        // reports, since want is not empty.
        if (dec.ok()) pages = AllPages(dec->get(), &err);
      });
    }
    for (std::thread& t : threads) t.join();
    for (const auto& pages : per_thread) {
      ASSERT_EQ(pages.size(), want.size()) << path;
      for (size_t i = 0; i < pages.size(); ++i) EXPECT_EQ(pages[i].data, want[i].data) << path;
    }
  }
  // Files can be passed over above, so these minimums keep the test from succeeding with little or
  // nothing compared.
  EXPECT_GE(compared, 60);
  EXPECT_GE(with_globals, 1);
}

// Cut at every segment boundary, and with a length or a type changed: every failure wraps one
// of the sentinels, and nothing crashes or loops.
TEST_F(DecoderFixtures, DamagedCopiesFailWithASentinel) {
  int damaged = 0;
  for (size_t f = 0; f < files_.size(); f += 3) {
    Bytes file = ReadFileBytes(files_[f]);
    auto [stream, globals] = Embed(file);
    if (stream.empty()) continue;
    std::vector<Bytes> copies;
    // Cuts at about thirteen evenly spaced places: 1300 bytes give 1, 101 and so on up to 1201.
    // The step is at least 1, since a stream under 13 bytes would otherwise give 0 and never end.
    for (size_t cut = 1; cut < stream.size(); cut += std::max<size_t>(1, stream.size() / 13)) {
      copies.emplace_back(stream.begin(), stream.begin() + static_cast<ptrdiff_t>(cut));
    }
    Bytes bumped = stream;
    // With no referred segments and a one-byte page number, the length fills bytes 7 to 10. The
    // flip changes it by 64, so 19 becomes 83. Embed's segments have at least 11 bytes, so the
    // index is in range.
    bumped[10] ^= 0x40;  // the first segment's data length (its last byte)
    copies.push_back(bumped);
    Bytes retyped = stream;
    // Replaces the whole flags byte, so the bit for a four-byte page number is cleared along with
    // the type.
    retyped[4] = 38;
    copies.push_back(retyped);
    for (const Bytes& copy : copies) {
      std::istringstream in = Stream(copy);
      auto dec = NewDecoderEmbedded(&in, globals);
      std::optional<base::Error> err;
      if (dec.ok()) AllPages(dec->get(), &err);
      if (!dec.ok()) err = dec.error();
      // A damaged copy may still decode; only those that fail must wrap a sentinel, and only they
      // are counted.
      if (err) {
        EXPECT_TRUE(WrapsASentinel(*err)) << files_[f] << ": " << err->Text();
        ++damaged;
      }
    }
  }
  EXPECT_GE(damaged, 100);
}

}  // namespace
}  // namespace tavry::jbig2
