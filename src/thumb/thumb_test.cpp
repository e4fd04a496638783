/*
 * Tests Make from end to end, first on bare PNG headers and then on pictures generated by a Python
 * script. The script writes each picture together with a .rgb file of the result it expects, and
 * the test compares both the encoded thumbnail and, for sources other than JPEG, the scaled pixels
 * before encoding. The two comparisons have different tolerances, because the encoder adds errors
 * of its own. Without Python and PIL the second test is skipped.
 */
#include "thumb/thumb.h"

#include <absl/cleanup/cleanup.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "pdfrender/pdf/filter/oracle_test_util.h"
#include "thumb/picture.h"
#include "thumb/resample.h"

namespace tavry::thumb {
namespace {

using pdfrender::testing::RunCommand;

std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  // Streams the raw buffer, so no byte is skipped or translated on the way.
  s << in.rdbuf();
  return s.str();
}

std::string BigEndian(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

// A PNG signature and an IHDR stating the size, with nothing decodable after it.
std::string PngHeaderOnly(uint32_t w, uint32_t h) {
  // 13 is the length of the IHDR data: two sizes of 4 bytes and 5 more. The string of those 5
  // needs an explicit length because it contains zeros, and the checksum is left at 0.
  return "\x89PNG\r\n\x1a\n" + BigEndian(13) + "IHDR" + BigEndian(w) + BigEndian(h) +
         std::string("\x08\x06\x00\x00\x00", 5) + BigEndian(0);
}

TEST(Make, RefusesBeforeDecodingByTheStatedSize) {
  // 10000 by 5001 is 50,010,000 pixels, just above the limit; 10000 by 5000 is exactly 50,000,000
  // and still allowed.
  EXPECT_EQ(Make(PngHeaderOnly(10000, 5001)).error(), ErrTooLarge);
  base::Result<std::string> at_limit = Make(PngHeaderOnly(10000, 5000));
  ASSERT_FALSE(at_limit.ok());
  EXPECT_NE(at_limit.error(), ErrTooLarge);  // accepted, then the missing data fails
  // A zero side is reported with the stated size, before the pixel limit or a decoder comes into
  // play.
  EXPECT_EQ(Make(PngHeaderOnly(0, 7)).error().Text(), "thumb: picture is 0x7");
  EXPECT_EQ(Make("plain text").error().Text(), "image: unknown format");
}

// Pictures written by PIL, and what PIL's bilinear resize over white makes of them in the
// thumbnail's size, turned by the orientation tag afterwards: rows of "name w h" and raw RGB.
constexpr const char* kScript = R"PY(
import sys, os
from PIL import Image, ImageDraw, ImageFilter
out = sys.argv[1]
def smooth(w, h, alpha=False):
    im = Image.new('RGBA', (w, h))
    px = im.load()
    for y in range(h):
        for x in range(w):
            a = 255 if not alpha else int(255 * min(1, abs(2.0 * x / w - 1) * 1.5))
            px[x, y] = (int(255 * x / w), int(255 * y / h), int(128 + 100 * ((x + y) % 200) / 200), a)
    d = ImageDraw.Draw(im)
    d.ellipse((w // 4, h // 4, w // 2, h // 2), fill=(250, 40, 30, 255))
    return im.filter(ImageFilter.GaussianBlur(3))
def save(name, im, **kw):
    im.save(os.path.join(out, name), **kw)
save('big.jpg', smooth(1200, 900).convert('RGB'), quality=95)
save('small.jpg', smooth(100, 50).convert('RGB'), quality=95)
save('thin.png', smooth(5000, 1).convert('RGB'))
save('alpha.png', smooth(400, 300, alpha=True))
save('pic.webp', smooth(640, 480).convert('RGB'), lossless=True)
save('frame.gif', smooth(500, 250).convert('RGB').quantize(256))
for v in range(1, 9):
    ex = Image.Exif(); ex[274] = v
    save('orient%d.jpg' % v, smooth(600, 400).convert('RGB'), quality=95, exif=ex.tobytes())
ops = {2: Image.FLIP_LEFT_RIGHT, 3: Image.ROTATE_180, 4: Image.FLIP_TOP_BOTTOM, 5: Image.TRANSPOSE,
       6: Image.ROTATE_270, 7: Image.TRANSVERSE, 8: Image.ROTATE_90}
for name in sorted(os.listdir(out)):
    if name.endswith('.rgb'): continue
    im = Image.open(os.path.join(out, name)); im.load()
    o = im.getexif().get(274, 1) if name.endswith('.jpg') else 1
    rgba = im.convert('RGBA')
    flat = Image.alpha_composite(Image.new('RGBA', rgba.size, (255, 255, 255, 255)), rgba).convert('RGB')
    w, h = flat.size
    dw, dh = (h, w) if o >= 5 else (w, h)
    if dw <= 320 and dh <= 320: tw, th = dw, dh
    elif dw >= dh: tw, th = 320, max(1, dh * 320 // dw)
    else: tw, th = max(1, dw * 320 // dh), 320
    cw, ch = (th, tw) if o >= 5 else (tw, th)
    r = flat.resize((cw, ch), Image.BILINEAR)
    if o in ops: r = r.transpose(ops[o])
    with open(os.path.join(out, name + '.rgb'), 'wb') as f:
        f.write(('%d %d\n' % r.size).encode()); f.write(r.tobytes())
)PY";

TEST(Make, MatchesABilinearResizeOverWhiteTurnedUpright) {
  if (RunCommand("/usr/bin/python3 -c 'import PIL'").status != 0) {
    GTEST_SKIP() << "python3-pil is not installed";
  }
  // The process id keeps runs at the same time from sharing a directory.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("thumb_test_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // Runs on every way out, including the early return of a failed ASSERT.
  absl::Cleanup cleanup = [&dir] { std::filesystem::remove_all(dir); };
  // The temporary stream is closed at the end of this statement, so the script is complete on disk
  // before Python reads it.
  std::ofstream(dir / "make.py") << kScript;
  // A directory of its own keeps make.py out of the loop below, which takes each file there for a
  // picture or its expected result.
  const std::filesystem::path pics = dir / "pics";
  std::filesystem::create_directories(pics);
  ASSERT_EQ(
      RunCommand("/usr/bin/python3 " + (dir / "make.py").string() + " " + pics.string()).status, 0);
  int checked = 0;
  for (const auto& entry : std::filesystem::directory_iterator(pics)) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(".rgb")) continue;
    std::istringstream expected(ReadFile(entry.path().string() + ".rgb"));
    int w = 0, h = 0;
    expected >> w >> h;
    // Consumes the newline after the size; the pixels start right behind it.
    expected.get();
    // The iterator reads raw characters. Extraction with >> would drop pixel bytes that happen to
    // equal white space.
    std::string want((std::istreambuf_iterator<char>(expected)), {});

    base::Result<std::string> jpeg = Make(ReadFile(entry.path()));
    ASSERT_TRUE(jpeg.ok()) << name << ": " << jpeg.error().Text();
    // Sizes of 0 ask for full scale, so the thumbnail is compared pixel by pixel at its own size.
    base::Result<Rgba> got = DecodeJpeg(*jpeg, 0, 0);
    ASSERT_TRUE(got.ok()) << name;
    ASSERT_EQ(got->width, w) << name;
    ASSERT_EQ(got->height, h) << name;
    int64_t total = 0, worst = 0;
    for (int i = 0; i < w * h; ++i) {
      for (int c = 0; c < 3; ++c) {
        // The decoded picture has 4 bytes per pixel and the expected one 3, hence the two strides.
        // The cast matters where char is signed: a byte of 200 would be read as -56.
        const int d = std::abs(got->pixels[4 * i + c] - static_cast<uint8_t>(want[3 * i + c]));
        total += d;
        worst = std::max<int64_t>(worst, d);
      }
    }
    // JPEG at quality 70 adds its own error near edges (up to 30 of 255 on a picture that is
    // not scaled at all); on average it stays well inside 8.
    EXPECT_LE(static_cast<double>(total) / (3.0 * w * h), 8.0) << name << " worst " << worst;
    ++checked;

    // Before the encoding, every pixel of a lossless source is within 8 of PIL's.
    if (name.ends_with(".jpg")) continue;
    const std::string bytes = ReadFile(entry.path());
    base::Result<Header> head = ReadHeader(bytes);
    ASSERT_TRUE(head.ok()) << name;
    // Decodes the source again without Make, so that the scaling can be judged before the JPEG
    // encoder touches it.
    base::Result<Rgba> src = head->format == Format::kPng   ? DecodePng(bytes)
                             : head->format == Format::kGif ? DecodeGif(bytes)
                                                            : DecodeWebp(bytes);
    ASSERT_TRUE(src.ok()) << name;
    // The expected size can be used directly: the sources that get here are not JPEGs and are not
    // turned.
    const Rgb scaled = ScaleOverWhite(*src, w, h);
    int64_t exact_worst = 0;
    for (size_t i = 0; i < scaled.pixels.size(); ++i) {
      exact_worst = std::max<int64_t>(exact_worst,
                                      std::abs(scaled.pixels[i] - static_cast<uint8_t>(want[i])));
    }
    EXPECT_LE(exact_worst, 8) << name;
  }
  // Six pictures of various kinds and eight orientations make 14. Without the count, a script that
  // wrote nothing would let the test pass.
  EXPECT_EQ(checked, 14);
}

}  // namespace
}  // namespace tavry::thumb
