/*
 * Builds small PDF files in memory, defers their images and checks the blobs that result. Some
 * tests search the blob's text for exact spellings, since its layout is stored and must not drift.
 * Others decode the blob and compare pixels, errors or budget use with what the source image
 * should give.
 */
#include "pdfrender/image/blob.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pdfrender/image/image_test_util.h"

namespace tavry::pdfrender::image {
namespace {

using testing::ImageDoc;
using testing::PixelsOf;
using xref::testing::StreamBody;

// One T.6 row pair of 8 pixels: pixels 2..4 black in both rows.
const std::string kFax("\x2F\x78", 2);
// K of −1 selects T.6 coding, which kFax holds.
const std::string kFaxKeys =
    "/Subtype /Image /Width 8 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 1 "
    "/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 8 >>";

TEST(Blob, RealsNamesAndStrings) {
  struct Case {
    double v;
    std::string want;
  } reals[] = {{2, "2.0"},
               {0.25, "0.25"},
               {-1.5, "-1.5"},
               {1e21, "1" + std::string(21, '0') + ".0"},
               {1e300, "1" + std::string(300, '0') + ".0"},
               {1.0 / 0.0, "0"},
               {0.0 / 0.0, "0"}};
  for (const Case& c : reals) EXPECT_EQ(BlobReal(c.v), c.want) << c.v;

  ImageDoc doc({{3, StreamBody(kFaxKeys + " /Name /A#20B /Bytes <00ff> /Real 0.5 /Ref 4 0 R "
                                          "/Again 4 0 R /Zero 0 0 R",
                               kFax)},
                {4, "[1 2.0 /x#2Fy]"}});
  auto blob = DeferBlob(*doc.file.file, doc.Src(3));
  ASSERT_TRUE(blob.has_value());
  EXPECT_NE(blob->find("/Name /A#20B"), std::string::npos);
  EXPECT_NE(blob->find("/Bytes <00ff>"), std::string::npos);
  EXPECT_NE(blob->find("/Real 0.5"), std::string::npos);
  // One copy of an object met twice; the zero reference gets a fresh, null object.
  EXPECT_NE(blob->find("/Ref 2 0 R/Again 2 0 R/Zero 3 0 R"), std::string::npos) << *blob;
  // Object 4 becomes 2, as numbers follow the order in which objects are met. The real 2.0 keeps
  // its point so that it does not read back as an integer, and the slash inside the name stays
  // escaped.
  EXPECT_NE(blob->find("2 0 obj\n[1 2.0 /x#2Fy]\nendobj\n"), std::string::npos);
  EXPECT_NE(blob->find("3 0 obj\nnull\nendobj\n"), std::string::npos);
  // The image is object 1 because it is queued first. The paint is Source's default, opaque black.
  EXPECT_NE(blob->find("/QuirnaltImage 1 0 R/QuirnaltFill [0.0 0.0 0.0 1.0]"), std::string::npos);
}

TEST(Blob, RoundTripDecodesAsTheSource) {
  ImageDoc doc({{3, StreamBody(kFaxKeys, kFax)}});
  Source src = doc.Src(3);
  auto direct = Decode(*doc.file.file, src);
  ASSERT_TRUE(direct.ok()) << direct.error().Text();
  auto blob = DeferBlob(*doc.file.file, src);
  ASSERT_TRUE(blob.has_value());
  // Fax data gives the full-size pixels even when a reduction is asked for.
  auto back = DecodeBlob(*blob, 2);
  ASSERT_TRUE(back.ok()) << back.error().Text();
  EXPECT_EQ(back->data, direct->data);
  EXPECT_FALSE(BlobReducible(*blob));

  // A stencil mask keeps its paint through the blob; without QuirnaltFill it is opaque black.
  ImageDoc stencil({{3, StreamBody("/Width 8 /Height 2 /ImageMask true /Filter /CCITTFaxDecode "
                                   "/DecodeParms << /K -1 /Columns 8 >>",
                                   kFax)}});
  Source red = stencil.Src(3);
  red.fill = {1, 0, 0};
  red.alpha = 0.5;
  auto red_blob = DeferBlob(*stencil.file.file, red);
  ASSERT_TRUE(red_blob.has_value());
  auto painted = PixelsOf(DecodeBlob(*red_blob, 0));
  ASSERT_TRUE(painted.has_value());
  // Bytes 8 to 11 are pixel 2, the first black one, at four bytes a pixel. An alpha of 0.5 is
  // 127.5 of 255, rounded to 128.
  EXPECT_EQ(std::vector<uint8_t>(painted->rgba.begin() + 8, painted->rgba.begin() + 12),
            (std::vector<uint8_t>{255, 0, 0, 128}));
  std::string no_fill = *red_blob;
  // The new key is as long as the old one, 13 characters, so nothing else in the blob shifts; the
  // paint is just no longer found.
  no_fill.replace(no_fill.find("/QuirnaltFill"), 13, "/QuirnaltNone");
  auto black = PixelsOf(DecodeBlob(no_fill, 0));
  ASSERT_TRUE(black.has_value());
  EXPECT_EQ(std::vector<uint8_t>(black->rgba.begin() + 8, black->rgba.begin() + 12),
            (std::vector<uint8_t>{0, 0, 0, 255}));
}

TEST(Blob, WhatIsDeferred) {
  const std::string jpeg_keys =
      "/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 "
      "/Filter /DCTDecode";
  ImageDoc doc({{3, StreamBody(jpeg_keys, "x")},
                {4, StreamBody(jpeg_keys + " /SMask 5 0 R", "x")},
                {5, StreamBody("/Width 1 /Height 1 /Filter /JPXDecode", "x")},
                {6, StreamBody(kFaxKeys + " /SMask 5 0 R", kFax)}});
  // A plain DCTDecode image is not deferred. Object 4 has the same codec but qualifies through its
  // JPXDecode mask, which also makes its blob reducible.
  EXPECT_FALSE(DeferBlob(*doc.file.file, doc.Src(3)).has_value());
  auto through_mask = DeferBlob(*doc.file.file, doc.Src(4));
  ASSERT_TRUE(through_mask.has_value());
  EXPECT_TRUE(BlobReducible(*through_mask));
  // The same fax image would be deferred as an XObject, so being inline is what rules it out.
  Source inline_image = doc.Inline(kFaxKeys, kFax);
  EXPECT_FALSE(DeferBlob(*doc.file.file, inline_image).has_value());

  // A chain of 4,097 distinct objects is too many.
  std::vector<std::pair<uint32_t, std::string>> chain = {
      {3, StreamBody(kFaxKeys + " /Next 10 0 R", kFax)}};
  // Objects 10 to 4105 each hold a reference to the next. With the image they make 4,097, one more
  // than kMaxBlobObjects.
  for (uint32_t i = 10; i < 10 + 4096; ++i) chain.push_back({i, fmt::format("[{} 0 R]", i + 1)});
  ImageDoc long_chain(chain);
  EXPECT_FALSE(DeferBlob(*long_chain.file.file, long_chain.Src(3)).has_value());

  // rfind from position 0 can match only at the start, so this tests the prefix.
  EXPECT_EQ(DecodeBlob("not a pdf", 0).error().Text().rfind("image: blob: ", 0), 0u);
  EXPECT_FALSE(BlobReducible("not a pdf"));
}

// Decodes given one budget share it: a blob waits while another holds the whole of it.
TEST(Blob, DecodesShareTheBudgetGiven) {
  ImageDoc doc({{3, StreamBody(kFaxKeys, kFax)}});
  auto blob = DeferBlob(*doc.file.file, doc.Src(3));
  ASSERT_TRUE(blob.has_value());
  PixelBudget budget(64);
  // With all 64 bytes held, a request for even one more has to wait.
  std::optional<PixelBudget::Lease> held(budget.Acquire(64));
  std::atomic<bool> done{false};
  // The thread writes r and the test reads it after join, so r needs no lock; `done` is atomic
  // because it is read while the thread may be running.
  base::Result<Result> r = base::Error::New("not run");
  std::thread decode([&] {
    r = DecodeBlob(*blob, 0, &budget);
    done = true;
  });
  // A slow machine cannot fail this check, since a thread that has not started leaves `done` false
  // too. The pause gives a decode that ignores the budget time to show itself.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(done);
  // Use drops to zero, which lets the waiting decode go ahead whatever its size.
  held.reset();
  decode.join();
  ASSERT_TRUE(r.ok()) << r.error().Text();
  // The finished picture keeps no share of the budget.
  EXPECT_EQ(budget.InUse(), 0);
}

// A reduction the codec refuses falls back step by step to full size.
TEST(Blob, RetriesLowerReductions) {
  ImageDoc doc({{3, StreamBody("/Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceGray "
                               "/Filter /JPXDecode",
                               "x")}});
  auto blob = DeferBlob(*doc.file.file, doc.Src(3));
  ASSERT_TRUE(blob.has_value());
  // Attempts run at 3, 2, 1 and 0, and none can succeed on one byte of data.
  auto r = DecodeBlob(*blob, 3);
  ASSERT_FALSE(r.ok());
  // The last attempt, at full size, meets the one-byte data rather than a size.
  EXPECT_EQ(r.error().Text(), "image: jpx: stream too short");
}

}  // namespace
}  // namespace tavry::pdfrender::image
