// Our pictures against pdfimages (poppler) and mutool draw (MuPDF) on the same files.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/fs.h"
#include "pdfrender/image/codecs.h"
#include "pdfrender/image/image.h"
#include "pdfrender/image/image_test_util.h"
#include "pdfrender/image/jpx.h"
#include "pdfrender/jbig2/decoder.h"
#include "pdfrender/jbig2/embed_test_util.h"
#include "pdfrender/jbig2/regions_test_util.h"
#include "pdfrender/jpx/decode.h"
#include "pdfrender/pdf/filter/oracle_test_util.h"

namespace tavry::pdfrender::image {
namespace {

using testing::PageImage;
using testing::PagesOfImages;
using testing::PdfImages;
using testing::RgbOf;

// The largest channel difference, or 256 for pictures of different sizes.
int Distance(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  // Channels differ by at most 255, so 256 fails whatever tolerance a test allows.
  if (a.size() != b.size()) return 256;
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

// Decodes image i of a PagesOfImages file (object 10 + 3i).
base::Result<Result> DecodeOn(const xref::File& file, size_t i) {
  auto o = file.Get({uint32_t(10 + 3 * i), 0});
  if (!o.ok()) return o.error();
  Source src;
  // Null when the object is no stream; the check below has to come before the dictionary is read
  // through it.
  src.stream = o->SharedStream();
  if (src.stream == nullptr) return base::Error::New("not a stream");
  src.dict = src.stream->dict;
  // The one-off Decode builds a new Images each time, so nothing is cached between calls. Tests of
  // shared state need an Images of their own.
  return Decode(file, src);
}

// A fixed pattern that changes along both axes, so that shifted or exchanged rows show up. Byte 2
// of row 1 is 2 × 37 + 11 = 85; larger sums wrap at 256, as byte 7 of row 0 does: 259 becomes 3.
std::string Samples(int h, int bytes_per_row) {
  std::string s;
  for (int y = 0; y < h; ++y) {
    for (int i = 0; i < bytes_per_row; ++i) s += static_cast<char>((i * 37 + y * 11) & 0xFF);
  }
  return s;
}

// Each of the eight kinds is packed with each of the three filters, giving 24 images in one
// document, so that pdfimages runs only once.
TEST(ImageOracle, FiltersDepthsAndSpacesEqualPdfimages) {
  // Four entries: red, green, blue and yellow, with 3 as the highest index.
  const std::string palette = "[/Indexed /DeviceRGB 3 <ff000000ff000000ffffff00>]";
  struct Case {
    std::string name, space;
    int bpc, comps;
    std::string decode;
  } kinds[] = {
      {"grey 8", "/DeviceGray", 8, 1, ""},
      {"grey 1", "/DeviceGray", 1, 1, ""},
      {"grey 4", "/DeviceGray", 4, 1, ""},
      {"grey 2 inverted", "/DeviceGray", 2, 1, "[1 0]"},
      {"rgb 8", "/DeviceRGB", 8, 3, ""},
      {"rgb 8 decode", "/DeviceRGB", 8, 3, "[0 0.5 1 0 0.2 0.9]"},
      {"indexed 8", palette, 8, 1, ""},
      {"indexed 2", palette, 2, 1, ""},
  };
  const char* filters[] = {"/FlateDecode", "/LZWDecode", "/RunLengthDecode"};
  // An odd width makes the rows below 8 bits end inside a byte: 23 pixels take 3 bytes at 1 bit, 6
  // at 2 bits and 12 at 4 bits, padding included. A reader that ignored the padding would drift
  // from row to row.
  const int w = 23, h = 7;
  std::vector<PageImage> pages;
  std::vector<std::string> names;
  for (const Case& k : kinds) {
    const int row = (w * k.comps * k.bpc + 7) / 8;
    std::string raw = Samples(h, row);
    if (k.space == palette && k.bpc == 8) {
      // Brings 8-bit samples into the palette's 0..3, so that the test does not depend on how
      // either side treats an index out of range. Two-bit samples cannot leave that range.
      for (char& c : raw) c = static_cast<char>(static_cast<uint8_t>(c) % 4);
    }
    for (const char* f : filters) {
      const std::string data = std::string(f) == "/FlateDecode" ? xref::testing::Deflate(raw)
                               : std::string(f) == "/LZWDecode" ? testing::LzwEncode(raw)
                                                                : testing::RunLengthEncode(raw);
      std::string keys = fmt::format(
          "/Width {} /Height {} /ColorSpace {} /BitsPerComponent {} "
          "/Filter {}",
          w, h, k.space, k.bpc, f);
      if (!k.decode.empty()) keys += " /Decode " + k.decode;
      pages.push_back({keys, data, w, h});
      names.push_back(k.name + " " + f);
    }
  }
  const std::string pdf = PagesOfImages(pages);
  const testing::TempFile path = testing::WriteTemp("oracle_filters.pdf", pdf);
  auto theirs = PdfImages(path);
  if (!theirs) GTEST_SKIP() << "pdfimages or python3-pil is missing";
  // Pictures are paired by position, so a missing or extra one would shift the pairs after it.
  ASSERT_EQ(theirs->size(), pages.size());
  auto file = xref::testing::MustOpen(pdf);
  for (size_t i = 0; i < pages.size(); ++i) {
    auto ours = testing::PixelsOf(DecodeOn(*file.file, i));
    ASSERT_TRUE(ours.has_value()) << names[i];
    // One level of difference is allowed for rounding when samples pass through their decode
    // ranges.
    EXPECT_LE(Distance(RgbOf(*ours), (*theirs)[i].rgb), 1)
        << names[i] << ": ours " << testing::Hex(RgbOf(*ours)).substr(0, 60) << " theirs "
        << testing::Hex((*theirs)[i].rgb).substr(0, 60);
  }
}

TEST(ImageOracle, SoftMaskEqualsTheMaskPdfimagesExtracts) {
  const int w = 9, h = 5;
  std::string mask;
  // The 45 mask samples run from 0 to 44 × 5 = 220 without a repeat, so an alpha value in the
  // wrong place is noticed. Only the first pixel is fully transparent.
  for (int i = 0; i < w * h; ++i) mask += static_cast<char>(i * 5);
  const std::string pdf = PagesOfImages(
      {{fmt::format("/Width {} /Height {} /ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask 5 0 R",
                    w, h),
        Samples(h, 3 * w), w, h}},
      {{5, xref::testing::StreamBody(fmt::format("/Type /XObject /Subtype /Image /Width {} "
                                                 "/Height {} /ColorSpace /DeviceGray "
                                                 "/BitsPerComponent 8 /Filter /FlateDecode",
                                                 w, h),
                                     xref::testing::Deflate(mask))}});
  auto theirs = PdfImages(testing::WriteTemp("oracle_smask.pdf", pdf));
  if (!theirs) GTEST_SKIP() << "pdfimages or python3-pil is missing";
  // pdfimages writes the soft mask as a picture of its own, after the image it belongs to.
  ASSERT_EQ(theirs->size(), 2u);
  auto file = xref::testing::MustOpen(pdf);
  auto ours = testing::PixelsOf(DecodeOn(*file.file, 0));
  ASSERT_TRUE(ours.has_value());
  std::vector<uint8_t> alpha;
  // Each alpha is repeated three times to match the mask's grey, which arrives as RGB. It also
  // lets alpha and rgb share one index below.
  for (size_t i = 3; i < ours->rgba.size(); i += 4) alpha.insert(alpha.end(), 3, ours->rgba[i]);
  EXPECT_EQ(testing::Hex(alpha), testing::Hex((*theirs)[1].rgb));
  // The PNG keeps no colour under full transparency: compare the others.
  const std::vector<uint8_t> rgb = RgbOf(*ours);
  for (size_t i = 0; i < rgb.size(); ++i) {
    if (alpha[i] != 0) {
      EXPECT_EQ(rgb[i], (*theirs)[0].rgb[i]) << "sample " << i;
    }
  }
}

// CCITT data of every scheme, coded by libtiff, drawn as pdfimages draws it.
TEST(ImageOracle, CcittEqualsPdfimages) {
  // Pillow draws one picture and saves it as a TIFF three times: Group 4, then Group 3 with
  // one-dimensional and with two-dimensional coding, chosen by tag 292. Tags 273 and 279 give a
  // strip's offset and length, and the script prints the bytes of the first strip as hex, one line
  // per scheme. The width of 301 leaves 3 padding bits at the end of a 38-byte row.
  const std::string script = R"PY(
import io
from PIL import Image, ImageDraw, TiffImagePlugin
im = Image.new('1', (301, 41), 1)
d = ImageDraw.Draw(im)
d.ellipse((5, 3, 290, 38), outline=0, width=2)
for x in range(0, 301, 9): d.line((x, 0, x + 30, 40), fill=0)
for comp, opts in [("group4", None), ("group3", 0), ("group3", 1)]:
    b = io.BytesIO()
    info = TiffImagePlugin.ImageFileDirectory_v2()
    if opts is not None: info[292] = opts
    im.save(b, 'TIFF', compression=comp, tiffinfo=info)
    t = Image.open(io.BytesIO(b.getvalue()))
    raw = b.getvalue()
    print(raw[t.tag_v2[273][0]:t.tag_v2[273][0] + t.tag_v2[279][0]].hex())
)PY";
  // The script holds quotes and line breaks, so it is quoted to reach Python as one shell
  // argument.
  auto r = pdfrender::testing::RunCommand("/usr/bin/python3 -c " +
                                          pdfrender::testing::ShellQuote(script));
  if (r.status != 0) GTEST_SKIP() << "python3-pil is missing";
  std::istringstream lines(r.out);
  std::vector<PageImage> pages;
  // The K values, in the order the script prints its schemes: negative for Group 4, 0 for
  // one-dimensional Group 3, positive for mixed coding. Changing one list means changing the
  // other.
  const int ks[] = {-1, 0, 1};
  std::string hex;
  for (int k : ks) {
    lines >> hex;
    std::string data;
    // Two hex digits make one byte; the bound i + 1 keeps a stray last digit from being read as a
    // pair.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
      data += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    // The TIFF is black-is-zero: BlackIs1 draws its pixels the right way round.
    pages.push_back(
        {fmt::format("/Width 301 /Height 41 /ColorSpace /DeviceGray /BitsPerComponent 1 "
                     "/Filter /CCITTFaxDecode /DecodeParms << /K {} /Columns 301 "
                     "/BlackIs1 true{} >>",
                     k, k >= 0 ? " /EndOfLine true" : ""),
         data, 301, 41});
  }
  const std::string pdf = PagesOfImages(pages);
  auto theirs = PdfImages(testing::WriteTemp("oracle_ccitt.pdf", pdf));
  if (!theirs) GTEST_SKIP() << "pdfimages is missing";
  ASSERT_EQ(theirs->size(), pages.size());
  auto file = xref::testing::MustOpen(pdf);
  for (size_t i = 0; i < pages.size(); ++i) {
    auto ours = testing::PixelsOf(DecodeOn(*file.file, i));
    ASSERT_TRUE(ours.has_value());
    // No tolerance: bitonal pixels are either right or wrong.
    EXPECT_EQ(RgbOf(*ours), (*theirs)[i].rgb) << "K " << ks[i];
  }
}

// A JBIG2 fixture page as the stencil /Mask of a red picture: its black paints, its white cuts
// out (the bits are decoded, not read raw).
TEST(ImageOracle, Jbig2MaskCutsWhereThePageIsWhite) {
  const char* shared = std::getenv("TAVRY_SHARED");
  // The fixtures live outside the test, under the directory this variable names; without it the
  // test is skipped, not failed.
  if (shared == nullptr) GTEST_SKIP() << "TAVRY_SHARED not set";
  int checked = 0;
  for (const std::string& path :
       jbig2::FilesIn(std::string(shared) + "/fixtures/jbig2/serenity-test-inputs", ".jbig2")) {
    const std::vector<uint8_t> bytes = jbig2::ReadFileBytes(path);
    auto [stream, globals] = jbig2::Embed(bytes);
    // Files that need globals are passed over, because the mask written below has no DecodeParms
    // to name them.
    if (stream.empty() || !globals.empty()) continue;
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    auto dec = jbig2::NewDecoder(&in);
    if (!dec.ok()) continue;
    // The standalone decode is the reference: the embedded mask must cut out exactly what is white
    // on this page.
    auto page = (*dec)->DecodePacked(base::Context{});
    // Small pages keep the pixel-by-pixel comparison and the RGB picture built for it cheap.
    if (!page.ok() || page->width > 400 || page->height > 400) continue;
    SCOPED_TRACE(path);
    const int w = page->width, h = page->height;
    std::string red;
    // The length is given because the zero bytes would otherwise end the string after its first
    // character.
    for (int i = 0; i < w * h; ++i) red += std::string("\xFF\x00\x00", 3);
    const std::string mask = xref::testing::StreamBody(
        fmt::format("/Width {} /Height {} /ImageMask true /Filter /JBIG2Decode", w, h),
        std::string(stream.begin(), stream.end()));
    // The mask is object 900, well clear of object 10, the number of the only image here.
    const std::string pdf = PagesOfImages(
        {{fmt::format("/Width {} /Height {} /ColorSpace /DeviceRGB /BitsPerComponent 8 /Mask "
                      "900 0 R",
                      w, h),
          red, w, h}},
        {{900, mask}});
    auto file = xref::testing::MustOpen(pdf);
    auto ours = testing::PixelsOf(DecodeOn(*file.file, 0));
    ASSERT_TRUE(ours.has_value());
    ASSERT_EQ(ours->width, w);
    int wrong = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        // Pixels are packed from the highest bit down: x = 10 is in byte 1, shifted right by 7 - 2
        // = 5. The stride, not the width, leads from row to row.
        const bool black =
            (page->data[size_t(y) * size_t(page->stride) + size_t(x / 8)] >> (7 - x % 8)) & 1;
        // Mismatches are counted and checked once, so that a wrong mask gives one failure and not
        // one for each pixel.
        wrong += ours->Row(y)[4 * x + 3] != (black ? 255 : 0);
      }
    }
    EXPECT_EQ(wrong, 0);
    // Three files are enough, and the loop ends there.
    if (++checked == 3) break;
  }
  // Reached with nothing compared, the test reports a skip, so that it does not pass on an empty
  // set.
  if (checked == 0) GTEST_SKIP() << "no small JBIG2 fixture without globals";
}

// JBIG2 fixture files embedded as PDF images, with their page-0 segments as shared globals
// where they have any: our pictures equal the standalone decode, and, all files in one document,
// mutool draw's pages and pdfimages' pictures where those peers decode the file correctly. The
// globals of two images are parsed once, on two threads at once.
TEST(ImageOracle, Jbig2EmbeddedWithSharedGlobals) {
  const char* shared = std::getenv("TAVRY_SHARED");
  if (shared == nullptr) GTEST_SKIP() << "TAVRY_SHARED not set";
  std::vector<std::string> files =
      jbig2::FilesIn(std::string(shared) + "/fixtures/jbig2/serenity-test-inputs", ".jbig2");
  for (const std::string& f :
       jbig2::FilesIn(std::string(shared) + "/fixtures/jbig2/power-jbig2-tests", ".jb2")) {
    files.push_back(f);
  }
  if (files.empty()) GTEST_SKIP() << "fixtures absent";
  std::vector<PageImage> pages;
  std::vector<std::pair<uint32_t, std::string>> globals_objects;
  std::vector<std::vector<uint8_t>> wants;
  std::vector<std::string> paths;
  int with_globals = 0;
  for (const std::string& path : files) {
    // Under AddressSanitizer three files are enough, which keeps the slower run short.
    if (jbig2::kUnderAddressSanitizer && pages.size() >= 3) break;
    const std::vector<uint8_t> bytes = jbig2::ReadFileBytes(path);
    auto [stream, globals] = jbig2::Embed(bytes);
    // The large power pages only where they bring globals; the small files all.
    const bool large = path.find("power-jbig2-tests") != std::string::npos;
    if (stream.empty() || (globals.empty() && large)) continue;
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    auto dec = jbig2::NewDecoder(&in);
    if (!dec.ok()) continue;
    auto page = (*dec)->DecodePacked(base::Context{});
    // Undecodable and very large pages are left out before any buffer of three bytes a pixel is
    // built for them.
    if (!page.ok() || page->width > 4000 || page->height > 4000) continue;
    SCOPED_TRACE(path);
    const int w = page->width, h = page->height;
    // Numbered by the count of files accepted so far, so each globals object keeps its own number
    // when all files are put into one document below. Starting at 100000 keeps clear of the
    // images' 10 + 3i.
    const uint32_t globals_num = uint32_t(100000 + pages.size());
    const std::string keys = fmt::format(
        "/Width {} /Height {} /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode{}",
        w, h,
        globals.empty() ? ""
                        : fmt::format(" /DecodeParms << /JBIG2Globals {} 0 R >>", globals_num));
    const std::string data(stream.begin(), stream.end());
    const std::string globals_body =
        xref::testing::StreamBody("", std::string(globals.begin(), globals.end()));
    // The standalone page, 1 = black.
    std::vector<uint8_t> want;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const bool black =
            (page->data[size_t(y) * size_t(page->stride) + size_t(x / 8)] >> (7 - x % 8)) & 1;
        // Written as RGB, the form that RgbOf and the other tools' pictures have, with black as 0.
        want.insert(want.end(), 3, black ? 0 : 255);
      }
    }
    // The same image twice, both naming one globals object, so that the cache has something to
    // share.
    const std::string pdf =
        PagesOfImages({{keys, data, w, h}, {keys, data, w, h}}, {{globals_num, globals_body}});
    auto file = xref::testing::MustOpen(pdf);
    // One Images for both threads: DecodeOn would give each its own cache, and the count of parses
    // would prove nothing.
    Images images(*file.file);
    // Sized before the threads start, and each thread writes only its own element, so no lock is
    // needed.
    std::vector<std::vector<uint8_t>> got(2);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < 2; ++i) {
      // The index is captured by value, since the loop changes it while the thread runs.
      threads.emplace_back([&file, &images, &got, i] {
        auto o = file->Get({uint32_t(10 + 3 * i), 0});
        // A thread that fails leaves its element empty, which the comparison after the join then
        // reports.
        if (!o.ok()) return;
        Source src;
        src.stream = o->SharedStream();
        src.dict = src.stream->dict;
        if (auto ours = testing::PixelsOf(images.Decode(src))) got[i] = RgbOf(*ours);
      });
    }
    // Both threads must be done before got is read, and before file and images go out of scope.
    for (std::thread& t : threads) t.join();
    ASSERT_EQ(got[0], want);
    ASSERT_EQ(got[1], want);
    // Two decodes that share globals must parse them once; a file without globals must not touch
    // the cache.
    EXPECT_EQ(images.jbig2_globals().Parses(), globals.empty() ? 0 : 1);
    with_globals += globals.empty() ? 0 : 1;
    // Only files that passed on their own get this far, so a difference found later concerns the
    // other tools' pictures or the combined document.
    pages.push_back({keys, data, w, h});
    if (!globals.empty()) globals_objects.push_back({globals_num, globals_body});
    wants.push_back(std::move(want));
    paths.push_back(path);
  }
  // Guards the selection above: without a file that has globals, the sharing would go untested.
  EXPECT_GT(with_globals, 0);

  const testing::TempFile all =
      testing::WriteTemp("oracle_jbig2.pdf", PagesOfImages(pages, globals_objects));
  auto drawn = testing::MutoolPages(all);
  auto extracted = PdfImages(all);
  // A skip here loses only the comparison with other tools; the checks against the standalone
  // decode have already run.
  if (!drawn || !extracted) GTEST_SKIP() << "mutool, pdfimages or python3-pil is missing";
  ASSERT_EQ(drawn->size(), pages.size());
  ASSERT_EQ(extracted->size(), pages.size());
  int poppler_differs = 0;
  for (size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE(paths[i]);
    // jbig2dec, inside mutool, is wrong on the files with a known lossless original and refuses
    // some others.
    if (jbig2::KnownOriginal(paths[i]) == nullptr && jbig2::OraclePage(paths[i]) != nullptr) {
      EXPECT_EQ((*drawn)[i].rgb, wants[i]) << "mutool draw";
    }
    // Poppler's own JBIG2 decoder misses several features (halftones, refinement with typical
    // prediction, Huffman symbol dictionaries): counted, not asserted.
    if ((*extracted)[i].rgb != wants[i]) {
      ++poppler_differs;
      std::printf("pdfimages differs: %s\n", paths[i].c_str());
    }
  }
  std::printf("compared %zu embedded JBIG2 files, %d with globals; pdfimages differs on %d\n",
              pages.size(), with_globals, poppler_differs);
}

bool HasColorTransform(const xref::File& f, const obj::Dict* d) {
  obj::Object parms = f.Resolve(obj::Get(d, "DecodeParms"));
  // DecodeParms can be one dictionary or an array with an entry for each filter; the last entry
  // belongs to the last filter, where an image codec stands.
  if (auto [a, is_array] = parms.Array(); is_array && !a.empty()) parms = f.Resolve(a.back());
  return obj::Has(parms.Dict().first, "ColorTransform");
}

// The images of fixture files (CCITT, Flate and RGB JPEG) against pdfimages, matched by object
// number. CMYK pictures are left out: poppler converts inks by its own formula.
TEST(ImageOracle, FixtureImagesEqualPdfimages) {
  const char* shared = std::getenv("TAVRY_SHARED");
  if (shared == nullptr) GTEST_SKIP() << "TAVRY_SHARED not set";
  int compared = 0;
  for (const char* sub :
       {"jbig2/power-jbig2-tests/t89-halftone.pdf", "pdf/poppler-test/tests/image.pdf",
        "pdf/poppler-test/tests/jpeg.pdf", "pdf/qpdf-qtest/bad-jpeg.pdf"}) {
    SCOPED_TRACE(sub);
    const std::string path = std::string(shared) + "/fixtures/" + sub;
    const std::vector<uint8_t> bytes = jbig2::ReadFileBytes(path);
    // A fixture that cannot be read is passed over; the minimum count at the end catches too many
    // of these.
    if (bytes.empty()) continue;
    auto theirs = PdfImages(path);
    if (!theirs) GTEST_SKIP() << "pdfimages or python3-pil is missing";
    const std::vector<testing::ListedImage> listed = testing::PdfImagesList(path);
    // The listing gives object numbers and the extraction gives pixels; equal counts let one index
    // serve both.
    ASSERT_EQ(listed.size(), theirs->size());
    auto file = xref::File::Open(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    ASSERT_TRUE(file.ok());
    for (size_t i = 0; i < listed.size(); ++i) {
      // Without an object number there is nothing to look up in the file.
      if (!listed[i].plain || listed[i].object == 0) continue;
      auto o = (*file)->Get({listed[i].object, 0});
      ASSERT_TRUE(o.ok());
      Source src;
      src.stream = o->SharedStream();
      if (src.stream == nullptr) continue;
      src.dict = src.stream->dict;
      // Catches only a colour space written directly as the name DeviceCMYK, not one behind a
      // reference or inside an array.
      if (obj::Get(src.dict.get(), "ColorSpace").Name().first == "DeviceCMYK") continue;
      // DCTDecode's ColorTransform, which poppler obeys, is no part of our decoding: the JPEG's
      // own markers decide, as for a JPEG passed through to a browser.
      if (HasColorTransform(**file, src.dict.get())) continue;
      auto r = Decode(**file, src);
      // bad-jpeg.pdf's picture is no JPEG at all, which mutool and pdftoppm do not draw either;
      // pdfimages writes out whatever its decoder left.
      if (!r.ok() && base::Is(r.error(), ErrNotDrawn)) continue;
      ASSERT_TRUE(r.ok()) << r.error().Text();
      std::vector<uint8_t> ours;
      if (r->mime == "image/jpeg") {
        // Passed through: its pixels are the JPEG's own.
        auto samples = DecodeJPEG(std::string(r->data.begin(), r->data.end()), r->w, r->h);
        ASSERT_TRUE(samples.ok()) << samples.error().Text();
        // Taken with as many bytes a pixel as the JPEG has components. A grey JPEG passed through
        // would therefore differ in size from the RGB picture beside it, and Distance would return
        // 256.
        ours = samples->pix;
      } else {
        auto px = testing::PixelsOf(r);
        ASSERT_TRUE(px.has_value());
        ours = RgbOf(*px);
      }
      EXPECT_LE(Distance(ours, (*theirs)[i].rgb), 1) << "object " << listed[i].object;
      ++compared;
    }
  }
  // Many cases above are passed over, so this keeps the test from succeeding with little or
  // nothing compared.
  EXPECT_GE(compared, 4);
}

// Masked images composited on white equal mutool draw's page, and pdftoppm's wherever the two
// agree.
TEST(ImageOracle, MaskedImagesOnWhiteEqualPdftoppm) {
  // The 72 greys rise from 0 to 213 while the mask falls from 255 to 42, so each pixel has its own
  // pair of colour and alpha and none is fully transparent.
  const int w = 12, h = 6;
  std::string gray, mask, bits;
  for (int i = 0; i < w * h; ++i) {
    gray += static_cast<char>(i * 3);
    mask += static_cast<char>(255 - i * 3);
  }
  // Twelve of the 16 bits count: 1111 0000 0101, the last four being padding. In a stencil 0
  // paints by default, so pixels 4 to 8 and 10 of each row are painted.
  for (int y = 0; y < h; ++y) bits += std::string("\xF0\x5A", 2);
  const std::string base =
      fmt::format("/Width {} /Height {} /ColorSpace /DeviceGray /BitsPerComponent 8", w, h);
  // One page for each way of masking: a soft mask, a stencil as /Mask, a colour key and an image
  // that is itself a stencil. The key [0 40] cuts out the greys 0 to 39, the first 14 pixels.
  std::vector<PageImage> pages = {
      {base + " /SMask 5 0 R", gray, w, h},
      {base + " /Mask 6 0 R", gray, w, h},
      {base + " /Mask [0 40]", gray, w, h},
      {fmt::format("/Width {} /Height {} /ImageMask true", w, h), bits, w, h},
  };
  const std::string pdf = PagesOfImages(
      pages, {{5, xref::testing::StreamBody(base, mask)},
              {6, xref::testing::StreamBody(
                      fmt::format("/Width {} /Height {} /ImageMask true", w, h), bits)}});
  const testing::TempFile path = testing::WriteTemp("oracle_masks.pdf", pdf);
  auto file = xref::testing::MustOpen(pdf);
  int agreed = 0;
  for (size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE(pages[i].keys);
    // These tools count pages from 1, the images here from 0.
    auto poppler = testing::PdftoppmPage(path, int(i) + 1);
    auto mupdf = testing::MutoolPage(path, int(i) + 1);
    if (!poppler || !mupdf) GTEST_SKIP() << "pdftoppm, mutool or python3-pil is missing";
    auto ours = testing::PixelsOf(DecodeOn(*file.file, i));
    ASSERT_TRUE(ours.has_value());
    ASSERT_EQ(poppler->rgb.size(), size_t(3 * w * h));
    ASSERT_EQ(mupdf->rgb.size(), poppler->rgb.size());
    for (size_t p = 0; p < size_t(w * h); ++p) {
      const uint8_t a = ours->rgba[4 * p + 3];
      for (size_t c = 0; c < 3; ++c) {
        const size_t k = 3 * p + c;
        // Blends over white, rounded to nearest by the added 127. Pixel 1 under the soft mask has
        // grey 3 and alpha 252: (3 × 252 + 255 × 3 + 127) / 255 = 6.
        const int on_white = (ours->rgba[4 * p + c] * a + 255 * (255 - a) + 127) / 255;
        // pdftoppm resamples even at one pixel a point, so it often differs from both of us;
        // where it agrees with mutool, we agree with it too.
        EXPECT_LE(std::abs(on_white - mupdf->rgb[k]), 2) << "pixel " << p << " against mutool";
        // The bound against pdftoppm applies only where the two peers are within 2 of each other.
        if (std::abs(poppler->rgb[k] - mupdf->rgb[k]) > 2) continue;
        EXPECT_LE(std::abs(on_white - poppler->rgb[k]), 3) << "pixel " << p << " against pdftoppm";
        ++agreed;
      }
    }
  }
  // The four pages give 864 channel samples, and more than 216 of them must have been held against
  // both tools. Otherwise the skip above could hide a broken comparison.
  EXPECT_GT(agreed, w * h * 3);
}

}  // namespace
}  // namespace tavry::pdfrender::image

namespace tavry::pdfrender::image {
namespace {

// JPEG 2000 files of the conformance suite embedded as JPXDecode images, with and without a
// colour space in the dictionary: our pictures equal what pdfimages extracts, and, for sYCC,
// which pdfimages leaves unconverted, mutool draw's page within its rounding of 2.
TEST(ImageOracle, JpxEqualsPdfimages) {
  const char* shared = std::getenv("TAVRY_SHARED");
  if (shared == nullptr) GTEST_SKIP() << "TAVRY_SHARED not set";
  const std::string dir = std::string(shared) + "/fixtures/jpeg2000/openjpeg-conformance/";
  struct Case {
    const char* file;
    int w, h;
    const char* keys;
    // Set for the picture that is compared with mutool's page instead of pdfimages' output.
    bool sycc = false;
  } cases[] = {
      {"file1.jp2", 768, 512, ""},
      {"file1.jp2", 768, 512, " /ColorSpace /DeviceRGB"},
      {"file3.jp2", 480, 640, "", true},  // 4:2:0
      {"p0_03.j2k", 256, 256, " /ColorSpace /DeviceGray"},
      {"a2_colr.j2c", 256, 149, ""},
  };
  std::vector<PageImage> pages;
  for (const Case& c : cases) {
    auto bytes = base::ReadFile(dir + c.file);
    if (!bytes.ok()) GTEST_SKIP() << "fixtures absent";
    // The extra keys start with a space of their own because they follow the filter's name
    // directly.
    pages.push_back({fmt::format("/Width {} /Height {} /BitsPerComponent 8 /Filter /JPXDecode{}",
                                 c.w, c.h, c.keys),
                     *bytes, c.w, c.h});
  }
  const std::string pdf = PagesOfImages(pages);
  testing::TempFile path = testing::WriteTemp("oracle_jpx.pdf", pdf);
  auto theirs = PdfImages(path);
  if (!theirs) GTEST_SKIP() << "pdfimages is missing";
  ASSERT_EQ(theirs->size(), pages.size());
  auto file = xref::testing::MustOpen(pdf);
  for (size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE(std::string(cases[i].file) + cases[i].keys);
    auto r = DecodeOn(*file.file, i);
    ASSERT_TRUE(r.ok()) << r.error().Text();
    auto ours = testing::PixelsOf(r);
    ASSERT_TRUE(ours.has_value());
    if (!cases[i].sycc) {
      // Exact equality is asked for here; the tolerance further down is only for the sYCC picture.
      EXPECT_EQ(Distance(RgbOf(*ours), (*theirs)[i].rgb), 0);
      continue;
    }
    auto page = testing::MutoolPage(path, static_cast<int>(i) + 1);
    // Without mutool the sYCC picture is still decoded, only not compared; the other cases do not
    // depend on it.
    if (!page) continue;
    EXPECT_LE(Distance(RgbOf(*ours), page->rgb), 2);
  }
}

}  // namespace
}  // namespace tavry::pdfrender::image

namespace tavry::pdfrender::image {
namespace {

// A JPEG 2000 soft mask (p0_03.j2k, signed 4-bit grey) becomes the image's alpha, its samples at 8
// bits.
TEST(ImageOracle, JpxSoftMask) {
  const char* shared = std::getenv("TAVRY_SHARED");
  if (shared == nullptr) GTEST_SKIP() << "TAVRY_SHARED not set";
  auto bytes =
      base::ReadFile(std::string(shared) + "/fixtures/jpeg2000/openjpeg-conformance/p0_03.j2k");
  if (!bytes.ok()) GTEST_SKIP() << "fixture absent";
  // The same codestream decoded directly, without the PDF around it, gives the samples the alpha
  // is checked against.
  auto want = jpx::DecodeJ2K(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()),
      jpx::Limits{});
  ASSERT_TRUE(want.ok());
  // The object is written out by hand with its Length. The codestream goes in as an argument, so
  // braces among its bytes are not taken for format fields.
  const std::string mask = fmt::format(
      "<< /Type /XObject /Subtype /Image /Width 256 /Height 256 /ColorSpace "
      "/DeviceGray /BitsPerComponent 8 /Filter /JPXDecode /Length {} >>\nstream\n{}"
      "\nendstream",
      bytes->size(), *bytes);
  // The picture itself is one flat grey of 65,536 samples, so the alpha is all that varies.
  const std::string pdf = PagesOfImages(
      {{"/Width 256 /Height 256 /ColorSpace /DeviceGray /BitsPerComponent 8 /SMask 100 0 R",
        std::string(256 * 256, '\x80'), 256, 256}},
      {{100, mask}});
  auto file = xref::testing::MustOpen(pdf);
  auto r = DecodeOn(*file.file, 0);
  ASSERT_TRUE(r.ok()) << r.error().Text();
  auto px = testing::PixelsOf(r);
  ASSERT_TRUE(px.has_value());
  const std::vector<int32_t>& s = want->comps[0].data;
  for (size_t i = 0; i < s.size(); ++i) {
    // Each sample goes through the same conversion to a byte that the expected alpha needs; 4 is
    // the depth of the mask's component.
    ASSERT_EQ(px->rgba[4 * i + 3], SampleToByte(s[i], 4, want->comps[0].sgnd)) << i;
  }
}

}  // namespace
}  // namespace tavry::pdfrender::image

namespace tavry::pdfrender::image {
namespace {

// A codestream more than 4 times its dictionary's area is decoded at the reduction that still
// covers the dictionary: p0_03.j2k (256 × 256, two levels) in a 100 × 100 image is taken at half
// size and cut to its top-left 100 × 100.
TEST(ImageOracle, JpxFarLargerThanItsDictionaryIsReduced) {
  const char* shared = std::getenv("TAVRY_SHARED");
  if (shared == nullptr) GTEST_SKIP() << "TAVRY_SHARED not set";
  auto bytes =
      base::ReadFile(std::string(shared) + "/fixtures/jpeg2000/openjpeg-conformance/p0_03.j2k");
  if (!bytes.ok()) GTEST_SKIP() << "fixture absent";
  jpx::Limits half;
  // The full 65,536 pixels are about 6.5 times the 10,000 of the dictionary. One halving gives 128
  // × 128, which still covers 100 × 100; a second would give 64 × 64, which does not.
  half.reduce = 1;
  auto want = jpx::DecodeJ2K(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()),
      half);
  ASSERT_TRUE(want.ok());
  // Makes sure that the reference really is the half-size picture before pixels are compared with
  // it.
  ASSERT_EQ(want->comps[0].w, 128u);
  const std::string pdf = PagesOfImages(
      {{"/Width 100 /Height 100 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /JPXDecode",
        *bytes, 100, 100}});
  auto file = xref::testing::MustOpen(pdf);
  auto px = testing::PixelsOf(DecodeOn(*file.file, 0));
  ASSERT_TRUE(px.has_value());
  ASSERT_EQ(px->width, 100);
  const jpx::ImageComp& c = want->comps[0];
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 100; ++x) {
      // The reference is indexed by its own width of 128, so the comparison follows the crop at
      // the top left; stepping by 100 would slant the rows. Red alone is read, as the picture is
      // grey.
      ASSERT_EQ(px->Row(y)[4 * x], SampleToByte(c.data[size_t(y) * c.w + x], c.prec, c.sgnd))
          << x << "," << y;
    }
  }
}

}  // namespace
}  // namespace tavry::pdfrender::image

namespace tavry::pdfrender::image {
namespace {

// A bare codestream of four equal components without a PDF colour space is read as RGB from its
// first three components in their own order: 200, 100, 50 (and 25 dropped) give that colour,
// not blue and red exchanged.
TEST(ImageOracle, JpxFourComponentsWithoutSpaceKeepTheirOrder) {
  // opj_compress -F 8,8,4,8,u of planes 200, 100, 50 and 25.
  static const char kCodestream[] =
      "\xff\x4f\xff\x51\x00\x32\x00\x00\x00\x00\x00\x08\x00\x00\x00\x08\x00\x00\x00\x00\x00\x00"
      "\x00\x00\x00\x00\x00\x08\x00\x00\x00\x08\x00\x00\x00\x00\x00\x00\x00\x00\x00\x04\x07\x01"
      "\x01\x07\x01\x01\x07\x01\x01\x07\x01\x01\xff\x52\x00\x0c\x00\x00\x00\x01\x01\x00\x04\x04"
      "\x00\x01\xff\x5c\x00\x04\x40\x40\xff\x64\x00\x25\x00\x01\x43\x72\x65\x61\x74\x65\x64\x20"
      "\x62\x79\x20\x4f\x70\x65\x6e\x4a\x50\x45\x47\x20\x76\x65\x72\x73\x69\x6f\x6e\x20\x32\x2e"
      "\x35\x2e\x30\xff\x90\x00\x0a\x00\x00\x00\x00\x00\x52\x00\x01\xff\x93\xc3\xe7\x0a\x11\x50"
      "\x54\xa3\x6f\xc7\xd4\x24\x11\x50\x54\xaf\xfc\x90\x88\x00\x00\x00\x18\x48\x45\x98\x40\xc2"
      "\x42\x5f\xcf\xb4\x48\x14\x00\x5c\xaf\xfc\x90\x88\x00\x00\x00\x18\x48\x45\x98\x40\xc2\x42"
      "\x5f\xcf\xb4\x3c\x11\x50\x54\xaf\xfc\x90\x88\x00\x00\x00\x18\x48\x4b\xff\x7f\xff\xd9";
  // The length comes from the array, less the terminating zero the compiler adds, because the data
  // holds zero bytes that would cut a plain C string short.
  const std::string cs(kCodestream, sizeof kCodestream - 1);
  // ColorSpace is left out on purpose: the choice of components is under test only when the
  // dictionary names no space.
  const std::string pdf =
      PagesOfImages({{"/Width 8 /Height 8 /BitsPerComponent 8 /Filter /JPXDecode", cs, 8, 8}});
  auto file = xref::testing::MustOpen(pdf);
  auto r = DecodeOn(*file.file, 0);
  ASSERT_TRUE(r.ok()) << r.error().Text();
  auto px = testing::PixelsOf(r);
  ASSERT_TRUE(px.has_value());
  // The planes are uniform, so one pixel stands for the picture. The alpha of 255 also shows that
  // the fourth component, 25, was not taken for transparency.
  EXPECT_EQ(std::vector<uint8_t>(px->rgba.begin(), px->rgba.begin() + 4),
            (std::vector<uint8_t>{200, 100, 50, 255}));
}

}  // namespace
}  // namespace tavry::pdfrender::image
