/*
 * Gets pictures from outside renderers and compares them. Each Draw function builds a shell
 * command, InScratch runs it in a temporary folder, and ReadPNG or ReadPPM decodes the output file
 * into packed RGB rows, top row first. A failure at any of these stages comes back as an empty
 * optional. Agreement and InkBox then work on the decoded pixels alone, whichever tool drew them.
 */
#include "pdfrender/picture_test_util.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "pdfrender/pdf/filter/oracle_test_util.h"

namespace tavry::pdfrender::testing {

namespace {

uint32_t Be32(std::string_view b, size_t at) {
  // The step through unsigned char keeps bytes of 0x80 and up from being sign-extended into the
  // higher bits. The caller makes sure that four bytes are there.
  auto u = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(b[at + i])); };
  return u(0) << 24 | u(1) << 16 | u(2) << 8 | u(3);
}

int Paeth(int a, int b, int c) {
  // Picks the neighbour nearest to a + b - c, with ties going to a, then b. For a = 10, b = 20, c
  // = 12 the estimate is 18, the distances are 8, 2 and 6, and b wins.
  int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
}

// Runs `command` on the file `input` (its bytes `data`) in a folder of its own, and gives the
// bytes of `output` in that folder.
std::optional<std::string> InScratch(std::string_view data, const std::string& input,
                                     const std::string& output, const std::string& command) {
  std::string dir = (std::filesystem::temp_directory_path() / "tavry-draw-XXXXXX").string();
  // mkdtemp writes the folder's real name over the X's in `dir`, so the paths below must be built
  // after it.
  if (mkdtemp(dir.data()) == nullptr) return std::nullopt;
  std::optional<std::string> out;
  std::ofstream(dir + "/" + input, std::ios::binary)
      .write(data.data(), static_cast<std::streamsize>(data.size()));
  // The cd lets commands use bare file names. The time limit ends a hung tool with a non-zero
  // status, which is handled like any other failure, and the folder is removed either way.
  if (RunCommand("cd " + ShellQuote(dir) + " && timeout 60 " + command).status == 0) {
    out = ReadFile(dir + "/" + output);
  }
  std::filesystem::remove_all(dir);
  return out;
}

}  // namespace

std::optional<Picture> RsvgDraw(std::string_view svg, int dpi) {
  const std::string d = std::to_string(dpi);
  auto png =
      InScratch(svg, "in.svg", "out.png",
                "rsvg-convert -b white --dpi-x " + d + " --dpi-y " + d + " -o out.png in.svg");
  return png ? ReadPNG(*png) : std::nullopt;
}

std::optional<Picture> PdftoppmDraw(std::string_view pdf, int page, int dpi) {
  const std::string p = std::to_string(page);
  auto ppm = InScratch(
      pdf, "in.pdf", "out.ppm",
      "pdftoppm -r " + std::to_string(dpi) + " -f " + p + " -l " + p + " -singlefile in.pdf out");
  return ppm ? ReadPPM(*ppm) : std::nullopt;
}

std::optional<Picture> ChromeDraw(std::string_view svg, int w, int h) {
  // The file URL needs an absolute path, which $PWD supplies once InScratch has changed folder.
  // With the scale factor of 2, a window of 200 by 100 gives a picture of 400 by 200 pixels.
  auto png = InScratch(svg, "in.svg", "out.png",
                       "chromium-headless-shell --no-sandbox --hide-scrollbars "
                       "--force-device-scale-factor=2 --default-background-color=ffffffff "
                       "--window-size=" +
                           std::to_string(w) + "," + std::to_string(h) +
                           " --screenshot=\"$PWD/out.png\" \"file://$PWD/in.svg\" >/dev/null 2>&1");
  return png ? ReadPNG(*png) : std::nullopt;
}

std::optional<Picture> MutoolDraw(std::string_view pdf, int page, int dpi) {
  auto ppm = InScratch(pdf, "in.pdf", "out.ppm",
                       "mutool draw -q -r " + std::to_string(dpi) + " -o out.ppm in.pdf " +
                           std::to_string(page) + " 2>/dev/null");
  return ppm ? ReadPPM(*ppm) : std::nullopt;
}

std::optional<Picture> ReadPNG(std::string_view b) {
  if (b.size() < 8 || b.substr(0, 8) != "\x89PNG\r\n\x1a\n") return std::nullopt;
  Picture p;
  int channels = 0;
  std::string idat;
  // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte checksum, hence the 12 + len
  // below. The checksum is skipped, not compared.
  for (size_t at = 8; at + 8 <= b.size();) {
    uint32_t len = Be32(b, at);
    std::string_view type = b.substr(at + 4, 4);
    if (at + 12 + len > b.size()) return std::nullopt;
    std::string_view data = b.substr(at + 8, len);
    if (type == "IHDR") {
      p.w = static_cast<int>(Be32(data, 0));
      p.h = static_cast<int>(Be32(data, 4));
      const int depth = data[8], color = data[9], interlace = data[12];
      if (depth != 8 || interlace != 0) return std::nullopt;
      // Channels by colour type: grey 1, grey with alpha 2, RGB 3, RGBA 4. A palette picture gets
      // 0 and is refused.
      channels = color == 0 ? 1 : color == 4 ? 2 : color == 2 ? 3 : color == 6 ? 4 : 0;
      if (channels == 0) return std::nullopt;
    } else if (type == "IDAT") {
      // One zlib stream may be split over several IDAT chunks, so they are joined before
      // inflating.
      idat += data;
    }
    at += 12 + len;
  }
  const size_t stride = static_cast<size_t>(p.w) * channels;
  // Each row carries a filter byte in front of its pixels: an RGB picture 100 wide has a stride of
  // 300 and takes 301 bytes a row.
  std::vector<uint8_t> raw((stride + 1) * p.h);
  uLongf got = raw.size();
  // `channels` is still 0 if no IHDR was met. Data that inflates to fewer bytes than the header
  // promises is refused too.
  if (channels == 0 ||
      uncompress(raw.data(), &got, reinterpret_cast<const Bytef*>(idat.data()), idat.size()) !=
          Z_OK ||
      got != raw.size()) {
    return std::nullopt;
  }
  std::vector<uint8_t> px(stride * p.h), prev(stride, 0);
  for (int y = 0; y < p.h; y++) {
    const uint8_t* in = raw.data() + y * (stride + 1);
    uint8_t* row = px.data() + y * stride;
    for (size_t x = 0; x < stride; x++) {
      // The same channel in the pixel to the left, then above, then above left, with 0 outside the
      // picture. They come from rows already restored, because the filters predict from final
      // values, not from the stored differences.
      int a = x >= static_cast<size_t>(channels) ? row[x - channels] : 0;
      int up = prev[x];
      int c = x >= static_cast<size_t>(channels) ? prev[x - channels] : 0;
      int v = in[1 + x];
      switch (in[0]) {
        case 1:
          v += a;
          break;
        case 2:
          v += up;
          break;
        case 3:
          v += (a + up) / 2;
          break;
        case 4:
          v += Paeth(a, up, c);
          break;
        default:
          break;
      }
      // Filter sums wrap modulo 256, which the cast does: 200 + 100 is stored as 44.
      row[x] = static_cast<uint8_t>(v);
    }
    std::copy(row, row + stride, prev.begin());
  }
  p.rgb.resize(3 * static_cast<size_t>(p.w) * p.h);
  for (size_t i = 0; i < static_cast<size_t>(p.w) * p.h; i++) {
    const uint8_t* s = px.data() + i * channels;
    int alpha = channels == 2 ? s[1] : channels == 4 ? s[3] : 255;
    for (int k = 0; k < 3; k++) {
      int v = channels <= 2 ? s[0] : s[k];
      // Blends over white, and the 127 rounds to nearest. Black at alpha 128 gives (0 + 255 * 127
      // + 127) / 255 = 127. Grey pictures repeat their one value in all three channels.
      p.rgb[3 * i + k] = static_cast<uint8_t>((v * alpha + 255 * (255 - alpha) + 127) / 255);
    }
  }
  return p;
}

std::optional<Picture> ReadPPM(std::string_view b) {
  // Only the first bytes are copied for parsing, to spare copying the pixels. A header with a
  // comment in it fails the number reads and gives nothing.
  std::istringstream in{std::string(b.substr(0, 64))};
  std::string magic;
  int max = 0;
  Picture p;
  if (!(in >> magic >> p.w >> p.h >> max) || magic != "P6" || max != 255) return std::nullopt;
  // Exactly one whitespace byte parts the maximum from the pixels. Skipping more could swallow
  // pixel bytes that look like whitespace.
  const size_t start = static_cast<size_t>(in.tellg()) + 1;
  const size_t n = 3 * static_cast<size_t>(p.w) * p.h;
  if (b.size() < start + n) return std::nullopt;
  p.rgb.assign(b.begin() + start, b.begin() + start + n);
  return p;
}

double Agreement(const Picture& a, const Picture& b, int tolerance) {
  if (std::abs(a.w - b.w) > 1 || std::abs(a.h - b.h) > 1) return 0;
  const int w = std::min(a.w, b.w), h = std::min(a.h, b.h);
  if (w <= 0 || h <= 0) return 0;
  int64_t ok = 0;
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      // Each picture is indexed by its own width, since the rows may differ in length by a pixel.
      const uint8_t* p = &a.rgb[3 * (static_cast<size_t>(y) * a.w + x)];
      const uint8_t* q = &b.rgb[3 * (static_cast<size_t>(y) * b.w + x)];
      ok += std::abs(p[0] - q[0]) <= tolerance && std::abs(p[1] - q[1]) <= tolerance &&
            std::abs(p[2] - q[2]) <= tolerance;
    }
  }
  return static_cast<double>(ok) / (static_cast<double>(w) * h);
}

std::optional<std::array<int, 4>> InkBox(const Picture& p) {
  if (p.w <= 0 || p.h <= 0) return std::nullopt;
  auto at = [&](int x, int y) { return &p.rgb[3 * (static_cast<size_t>(y) * p.w + x)]; };
  // A page-wide background shows in all four corners; it is the paper, not ink.
  std::array<uint8_t, 3> paper{255, 255, 255};
  const uint8_t* c = at(0, 0);
  auto same = [&](const uint8_t* s) { return s[0] == c[0] && s[1] == c[1] && s[2] == c[2]; };
  if (same(at(p.w - 1, 0)) && same(at(0, p.h - 1)) && same(at(p.w - 1, p.h - 1))) {
    paper = {c[0], c[1], c[2]};
  }
  // Starts inside out so that the first ink pixel sets all four sides: one at (3, 4) gives 3, 4,
  // 4, 5. Any ink makes the right side at least 1, so 0 afterwards means none was found.
  std::array<int, 4> box{p.w, p.h, 0, 0};
  for (int y = 0; y < p.h; y++) {
    for (int x = 0; x < p.w; x++) {
      const uint8_t* s = at(x, y);
      if (s[0] == paper[0] && s[1] == paper[1] && s[2] == paper[2]) continue;
      box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x + 1),
             std::max(box[3], y + 1)};
    }
  }
  if (box[2] == 0) return std::nullopt;
  return box;
}

}  // namespace tavry::pdfrender::testing
