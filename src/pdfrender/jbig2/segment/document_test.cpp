/*
 * Feeds small built streams to Document in sequential mode and checks the final status, the exact
 * error text and its sentinel, the page's pixels and the segments kept. The builders from the test
 * utilities supply the bytes, RunToStop drives DecodeSequential until it stops, and each test then
 * inspects the document. A stream that merely runs out ends with kStatusEnd, while an end-of-page
 * segment (type 49) stops it at kStatusPageDone. Error texts are compared whole, so rewording a
 * parser message breaks these cases.
 */
#include "pdfrender/jbig2/segment/document.h"

#include <gtest/gtest.h>

#include "pdfrender/jbig2/segment/segment_test_util.h"

namespace tavry::jbig2::segment {
namespace {

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Runs the document until it stops; the last status.
DecodeStatus RunToStop(Document* doc) {
  DecodeStatus s;
  // At 64 segments per call this reaches 64,000 segments. A document that never stops yields
  // kStatusContinue and fails the caller's expectation instead of hanging the test.
  for (int i = 0; i < 1000; ++i) {
    s = doc->DecodeSequential();
    if (s != kStatusContinue) return s;
  }
  return s;
}

std::string ErrText(const Document& doc) { return doc.Err() ? doc.Err()->Text() : "(none)"; }

// Builds a header with the long-form reference count: the top three bits of the 4-byte field are
// 111, the other 29 hold the count. It ends after `skip_bytes` zeros for the retention flags, so
// the caller appends the references, the page and the data length.
Bytes LongFormHeader(uint32_t number, uint32_t count, uint32_t skip_bytes) {
  Bytes b;
  Put32(&b, number);
  b.push_back(50);  // end of stripe
  Put32(&b, 0xE0000000 | count);
  b.insert(b.end(), skip_bytes, 0);
  return b;
}

TEST(Document, HeaderLimitsAndFailures) {
  // The flags take one bit per reference and one for the segment itself: 1025 bits, so 129 bytes.
  // Segment number 2000 is above 256, so each reference takes two bytes, and the values 0 to 1023
  // stay below 2000 as sequential mode demands.
  Bytes long_ok = LongFormHeader(2000, 1024, 129);
  for (uint32_t i = 0; i < 1024; ++i) {
    long_ok.push_back(static_cast<uint8_t>(i >> 8));
    long_ok.push_back(static_cast<uint8_t>(i));
  }
  long_ok.push_back(1);
  Put32(&long_ok, 0);
  struct Case {
    const char* name;
    Bytes data;
    DecodeStatus want;
    const char* text;  // nullptr: no error recorded
    const base::Error* sentinel;
  };
  // A header without references is 4 + 1 + 1 + 1 + 4 = 11 bytes, the offset in the last case. Page
  // information adds 19, so padding with 1000 - 30 bytes makes a stream of exactly 1000. The count
  // of 1025 has no bytes after it, so the cap must be checked before flags or references are read.
  const Case cases[] = {
      {"three bytes of a number", {0, 0, 1}, kStatusEnd, nullptr, nullptr},
      {"length at the cap", SegmentBytes(1, 50, {}, 1, {}, 16777216), kStatusEnd, nullptr, nullptr},
      {"unknown length", SegmentBytes(1, 50, {}, 1, {}, 0xFFFFFFFF), kStatusEnd, nullptr, nullptr},
      {"length past the cap", SegmentBytes(1, 50, {}, 1, {}, 16777217), kStatusFailed,
       "ParseSegmentHeader: segment 1 declares DataLength=16777217 > MaxBytesPerSegment=16777216: "
       "resource budget exceeded",
       &state::ErrResourceBudgetExceeded},
      {"long-form count 1025", LongFormHeader(2000, 1025, 0), kStatusFailed,
       "ParseSegmentHeader: segment #2000 long-form ref-count 1025 exceeds 1024 cap: malformed "
       "input",
       &state::ErrMalformedInput},
      {"long-form count 1024", long_ok, kStatusEnd, nullptr, nullptr},
      {"self reference", SegmentBytes(5, 50, {5}, 1, {}), kStatusFailed,
       "ParseSegmentHeader: segment #5 ref[0]=5 is self/forward in sequential mode: malformed "
       "input",
       &state::ErrMalformedInput},
      {"truncated 2-byte ref", Bytes{0, 0, 1, 44, 50, 0x20, 0}, kStatusFailed,
       "ParseSegmentHeader: segment #300 truncated at ref[0] (2-byte): malformed input",
       &state::ErrMalformedInput},
      {"truncated 4-byte ref", Bytes{0, 1, 0x11, 0x70, 50, 0x20, 0, 0}, kStatusFailed,
       "ParseSegmentHeader: segment #70000 truncated at ref[0] (4-byte): malformed input",
       &state::ErrMalformedInput},
      {"region outside a page", SegmentBytes(1, 38, {}, 1, Bytes(30)), kStatusFailed,
       "generic region (type 38) seen outside a page: malformed input", &state::ErrMalformedInput},
      {"reserved type", SegmentBytes(1, 1, {}, 1, {}), kStatusFailed,
       "reserved/undefined segment type 1 at segment #1: malformed input",
       &state::ErrMalformedInput},
      {"page too large for the input",
       Concat({SegmentBytes(1, 48, {}, 1, PageInfoData(40000, 40000)), Bytes(1000 - 30)}),
       kStatusFailed,
       "parsePageInfo: declared 1600000000 pixels exceeds MaxPixelsPerByte (1048576) x "
       "inputBytes (1000): resource budget exceeded",
       &state::ErrResourceBudgetExceeded},
      {"striped page without stripe size",
       SegmentBytes(1, 48, {}, 1, PageInfoData(10, 0xFFFFFFFF, false, 0x8000)), kStatusFailed,
       "parsePageInfo: page 10x0 allocation rejected (likely MaxImagePixels): resource budget "
       "exceeded",
       &state::ErrResourceBudgetExceeded},
      {"short page information", SegmentBytes(1, 48, {}, 1, Bytes(5)), kStatusFailed,
       "segment #1 type 48 at offset 11: parse failed: malformed input", &state::ErrMalformedInput},
  };
  for (const Case& c : cases) {
    Document doc(c.data, nullptr, false, false);
    EXPECT_EQ(RunToStop(&doc), c.want) << c.name;
    // These cases have a null sentinel, so they must leave before it is dereferenced.
    if (c.text == nullptr) {
      EXPECT_FALSE(doc.Err()) << c.name << ": " << ErrText(doc);
      continue;
    }
    EXPECT_EQ(ErrText(doc), c.text) << c.name;
    if (doc.Err()) {
      EXPECT_TRUE(base::Is(*doc.Err(), *c.sentinel)) << c.name;
    }
  }
}

TEST(Document, WideReferencesAreReadAtTheirWidth) {
  // Segment 300 refers to 299 with 2 bytes, 70,000 to 300 with 4 bytes.
  Bytes data = Concat({SegmentBytes(299, 50, {}, 0, {}), SegmentBytes(300, 50, {299}, 0, {}),
                       SegmentBytes(70000, 50, {300}, 0, {})});
  Document doc(data, nullptr, false, false);
  EXPECT_EQ(RunToStop(&doc), kStatusEnd) << ErrText(doc);
  ASSERT_EQ(doc.Segments().size(), 3u);
  EXPECT_EQ(doc.Segments()[2].referred, std::vector<uint32_t>{300});
}

TEST(Document, RegionsComposeGrowStripedPagesAndSkipUnreadData) {
  std::unique_ptr<page::Image> img = Pattern(16, 20);
  struct Case {
    const char* name;
    Bytes page_info;
    uint8_t flags;
    uint32_t y;
    int extra;  // bytes the parser leaves unread
    int32_t want_height;
  };
  // A region of 20 rows at y = 90 needs 110 rows, so the striped page grows from 100. In the
  // unstriped case the height is unknown (0xFFFFFFFF), the stripe size field gives 100 rows, and
  // the region's last 10 are cut off.
  const Case cases[] = {
      {"striped page grows", PageInfoData(16, 100, false, 0x8000 | 50), 0, 90, 0, 110},
      {"unstriped page clips", PageInfoData(16, 0xFFFFFFFF, false, 100), 0, 90, 0, 100},
      {"XOR onto a black page", PageInfoData(16, 100, true), 2, 0, 5, 100},
  };
  for (const Case& c : cases) {
    Bytes region = GenericRegionData(*img, 0, c.y, c.flags);
    // The segment's declared length covers these bytes. Were decoding to resume where the parser
    // stopped and not at the declared end, they would be taken for the next header and segment 3
    // would be missed.
    region.insert(region.end(), static_cast<size_t>(c.extra), 0xEE);
    Bytes data = Concat({SegmentBytes(1, 48, {}, 1, c.page_info),
                         SegmentBytes(2, 38, {}, 1, region), SegmentBytes(3, 49, {}, 1, {})});
    Document doc(data, nullptr, false, false);
    ASSERT_EQ(RunToStop(&doc), kStatusPageDone) << c.name << ": " << ErrText(doc);
    page::Image* page = doc.Page();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Height(), c.want_height) << c.name;
    bool black = c.flags == 2;
    for (int32_t y = 0; y < 20 && c.y + y < static_cast<uint32_t>(page->Height()); ++y) {
      for (int32_t x = 0; x < 16; ++x) {
        int want = black ? 1 ^ img->GetPixel(x, y) : img->GetPixel(x, y);
        ASSERT_EQ(page->GetPixel(x, static_cast<int32_t>(c.y) + y), want) << c.name;
      }
    }
    EXPECT_EQ(doc.Segments().size(), 3u) << c.name;
  }
}

TEST(Document, IntermediateRegionsAreKeptNotDrawn) {
  std::unique_ptr<page::Image> img = Pattern(8, 8);
  Bytes data = Concat({SegmentBytes(1, 48, {}, 1, PageInfoData(8, 8)),
                       SegmentBytes(2, 36, {}, 1, GenericRegionData(*img, 0, 0, 0)),
                       SegmentBytes(3, 49, {}, 1, {})});
  Document doc(data, nullptr, false, false);
  ASSERT_EQ(RunToStop(&doc), kStatusPageDone) << ErrText(doc);
  // Pattern sets both pixels, as 0 and 35 are multiples of 5, so a sum of 0 shows that the region
  // was not drawn.
  EXPECT_EQ(doc.Page()->GetPixel(0, 0) + doc.Page()->GetPixel(5, 0), 0);
  const Segment* seg = doc.FindSegmentByNumber(2);
  ASSERT_NE(seg, nullptr);
  ASSERT_NE(seg->image, nullptr);
  EXPECT_EQ(seg->image->GetPixel(5, 0), 1);
}

TEST(Document, KeptResultsAreChargedToTheMemoryBudget) {
  std::unique_ptr<page::Image> img = Pattern(64, 64);  // 512 bytes kept
  Bytes data = Concat({SegmentBytes(1, 48, {}, 1, PageInfoData(64, 64)),
                       SegmentBytes(2, 36, {}, 1, GenericRegionData(*img, 0, 0, 0))});
  // One byte less than the region needs. The run with exactly 512 passes, so the limit is
  // inclusive, and the page bitmap, which has the same size, is not charged.
  Document doc(data, nullptr, false, false, Budgets{state::kMaxWorkUnits, 511});
  EXPECT_EQ(RunToStop(&doc), kStatusFailed);
  EXPECT_EQ(ErrText(doc), "jbig2: memory budget of 511 bytes exceeded: resource budget exceeded");
  Document roomy(data, nullptr, false, false, Budgets{state::kMaxWorkUnits, 512});
  EXPECT_EQ(RunToStop(&roomy), kStatusEnd) << ErrText(roomy);
}

TEST(Document, LookupPrefersGlobalsAndReleaseKeepsOtherPages) {
  Bytes globals = SegmentBytes(7, 50, {}, 0, {});
  Bytes data = Concat({SegmentBytes(7, 50, {}, 1, {}), SegmentBytes(8, 50, {}, 0, {}),
                       SegmentBytes(9, 50, {}, 2, {}), SegmentBytes(10, 50, {}, 1, {})});
  auto globals_doc = std::make_shared<Document>(globals, nullptr, false, false);
  ASSERT_EQ(RunToStop(globals_doc.get()), kStatusEnd);
  Document doc(data, globals_doc, false, false);
  ASSERT_EQ(RunToStop(&doc), kStatusEnd);
  // Association 0 identifies the globals' segment 7, since the document's own belongs to page 1.
  EXPECT_EQ(doc.FindSegmentByNumber(7)->page_association, 0u);
  doc.ReleasePageSegments(1);
  std::vector<uint32_t> left;
  for (const Segment& s : doc.Segments()) left.push_back(s.number);
  EXPECT_EQ(left, (std::vector<uint32_t>{8, 9}));
  EXPECT_EQ(doc.FindSegmentByNumber(10), nullptr);
  // Dropping segment 7 moves 9 to an earlier place in the list, so this lookup needs an index that
  // was updated by the release.
  EXPECT_NE(doc.FindSegmentByNumber(9), nullptr);
}

TEST(Document, CancellationStopsBeforeTheNextSegment) {
  std::stop_source stop;
  base::Context ctx{stop.get_token()};
  // Stopped before the first call. The stream itself is valid, so only the context check can make
  // decoding fail.
  stop.request_stop();
  Bytes data = SegmentBytes(1, 50, {}, 1, {});
  Document doc(data, nullptr, false, false);
  doc.SetContext(&ctx);
  EXPECT_EQ(doc.DecodeSequential(), kStatusFailed);
  EXPECT_EQ(ErrText(doc), "DecodeSequential: context canceled");
  EXPECT_TRUE(base::Is(*doc.Err(), ErrCancelled));
}

}  // namespace
}  // namespace tavry::jbig2::segment
