/*
 * Builds small PDFs and encoded image data in memory, and runs outside programs on files to get
 * pictures to compare against. The tool functions share one path: check that the program and PIL
 * are there, run it with a fresh output prefix, read its pictures back through a Python script as
 * hex text, then delete them. A missing tool, a failed command or an unreadable result comes back
 * as null, so a caller can tell "no reference" from "a different picture".
 */
#include "pdfrender/image/image_test_util.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <sstream>

// After <cstdio>: the library's header uses size_t and FILE without declaring them.
#include <jpeglib.h>

#include "pdfrender/image/png_test_util.h"
#include "pdfrender/pdf/filter/oracle_test_util.h"
#include "pdfrender/pdf/obj/parser.h"

namespace tavry::pdfrender::image::testing {

ImageDoc::ImageDoc(const std::vector<std::pair<uint32_t, std::string>>& objects) {
  xref::testing::PdfBuilder b = xref::testing::WithCatalog();
  for (const auto& [num, body] : objects) b.Obj(num, body);
  bytes = b.WithTable("/Root 1 0 R");
  file = xref::testing::MustOpen(bytes);
}

// Looks the object up at generation 0. A missing object or a non-stream is recorded as a test
// failure but does not stop the test: the caller gets an empty Source back.
Source ImageDoc::Src(uint32_t num) const {
  Source s;
  auto got = file->Get({num, 0});
  EXPECT_TRUE(got.ok());
  if (!got.ok()) return s;
  auto [stream, ok] = got->Stream();
  EXPECT_TRUE(ok) << "object " << num << " is not a stream";
  if (!ok) return s;
  s.stream = got->SharedStream();
  s.dict = stream->dict;
  return s;
}

// Wraps the keys in dictionary brackets so that the ordinary object parser can read them: "/W 2 /H
// 1" becomes "<< /W 2 /H 1 >>". The data goes into `raw` as given, still in whatever encoding the
// keys name.
Source ImageDoc::Inline(const std::string& keys, std::string data) const {
  Source s;
  const std::string text = "<< " + keys + " >>";
  obj::Parser p(text, 0);
  auto parsed = p.ParseObject();
  EXPECT_TRUE(parsed.ok());
  if (parsed.ok()) s.dict = parsed->SharedDict();
  s.raw = std::move(data);
  return s;
}

std::optional<Pixels> PixelsOf(const base::Result<Result>& r) {
  if (!r.ok() || r->mime != "image/png") return std::nullopt;
  return DecodePngForTests(r->data);
}

// `samples` is read row by row with components interleaved, so it must hold at least w * h *
// components bytes. The standard error handler installed here ends the process on a fatal libjpeg
// error, so there is no failure return.
std::string EncodeJpeg(const std::vector<uint8_t>& samples, int w, int h, int components,
                       bool ycck) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  c.input_components = components;
  // Must be set before jpeg_set_defaults, which chooses the file's colour space from it.
  c.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
  jpeg_set_defaults(&c);
  // Comes after the defaults, which would otherwise put four-component input back to plain CMYK.
  if (ycck) jpeg_set_colorspace(&c, JCS_YCCK);
  jpeg_set_quality(&c, 95, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(w * components));
  for (int y = 0; y < h; ++y) {
    for (size_t i = 0; i < row.size(); ++i)
      row[i] = samples[static_cast<size_t>(y) * row.size() + i];
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  // jpeg_mem_dest allocates the buffer with malloc, and `out` and `size` are final only after
  // jpeg_finish_compress. Destroying the compressor does not release the buffer, so it is copied
  // and then freed here.
  std::string bytes(reinterpret_cast<char*>(out), size);
  free(out);
  return bytes;
}

std::vector<uint8_t> Gradient(int w, int h, int components) {
  std::vector<uint8_t> v;
  v.reserve(static_cast<size_t>(w * h * components));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < components; ++c) {
        // The largest value is 120 + 60 + 3 * 25 = 255, so up to four components fit in a byte
        // without wrapping. The max(…, 1) avoids dividing by zero when the picture is one pixel
        // wide or high.
        v.push_back(static_cast<uint8_t>(x * 120 / std::max(w - 1, 1) +
                                         y * 60 / std::max(h - 1, 1) + c * 25));
      }
    }
  }
  return v;
}

// Writes each code in 9 bits, high bit first. One zero byte gives the codes 256, 0, 257, which is
// 27 bits, packed as 80 00 20 20.
std::string LzwEncode(std::string_view data) {
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  auto put = [&](uint32_t code) {
    // Old bits may shift out of the top harmlessly: at most 7 are pending before a put, so only
    // the low 16 matter.
    acc = acc << 9 | code;
    bits += 9;
    while (bits >= 8) {
      out += static_cast<char>((acc >> (bits - 8)) & 0xFF);
      bits -= 8;
    }
  };
  for (size_t i = 0; i < data.size(); ++i) {
    // A decoder adds one entry per code after the first, starting at 258. 200 literals take it to
    // 456, below the point where codes grow to 10 bits; clearing much less often would break the
    // fixed width.
    if (i % 200 == 0) put(256);
    put(static_cast<uint8_t>(data[i]));
  }
  put(257);
  if (bits > 0) out += static_cast<char>((acc << (8 - bits)) & 0xFF);
  return out;
}

// Emits literal runs only, each a length byte of n - 1 and then n bytes, with 128 as the end mark.
// 300 bytes become runs of 128, 128 and 44 with length bytes 127, 127 and 43.
std::string RunLengthEncode(std::string_view data) {
  std::string out;
  for (size_t i = 0; i < data.size(); i += 128) {
    const size_t n = std::min<size_t>(128, data.size() - i);
    out += static_cast<char>(n - 1);
    out += data.substr(i, n);
  }
  out += static_cast<char>(128);
  return out;
}

std::string PagesOfImages(const std::vector<PageImage>& images,
                          const std::vector<std::pair<uint32_t, std::string>>& more) {
  xref::testing::PdfBuilder b;
  b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  // Pages sit at 11, 14, 17 and so on, matching n + 1 below. Numbers in `more` must stay clear of
  // 1, 2 and the three taken by each image.
  for (size_t i = 0; i < images.size(); ++i) kids += fmt::format("{} 0 R ", 11 + 3 * i);
  b.Obj(2, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, images.size()));
  for (size_t i = 0; i < images.size(); ++i) {
    const PageImage& im = images[i];
    const size_t n = 10 + 3 * i;
    b.Obj(uint32_t(n),
          xref::testing::StreamBody("/Type /XObject /Subtype /Image " + im.keys, im.data));
    b.Obj(uint32_t(n + 1),
          fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {} {}] /Resources << /XObject "
                      "<< /Im {} 0 R >> >> /Contents {} 0 R >>",
                      im.w, im.h, n, n + 2));
    // An image fills the unit square, so the matrix scales it to w by h points, the same size as
    // the page's MediaBox.
    b.Obj(uint32_t(n + 2),
          xref::testing::StreamBody("", fmt::format("q {} 0 0 {} 0 0 cm /Im Do Q", im.w, im.h)));
  }
  for (const auto& [num, body] : more) b.Obj(num, body);
  return b.WithTable("/Root 1 0 R");
}

TempFile::~TempFile() { std::remove(path_.c_str()); }

// The process id keeps parallel test processes apart, but two calls with the same name in one
// process share a path. If the file cannot be opened, the returned path simply names nothing.
TempFile WriteTemp(const std::string& name, std::string_view bytes) {
  const std::string path = fmt::format("{}/{}-{}", ::testing::TempDir(), getpid(), name);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f != nullptr) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  return TempFile(path);
}

namespace {

// Reads the PNG or PNM files named on the command's output with PIL, as RGB.
std::optional<std::vector<ToolPicture>> ReadPictures(const std::string& files_glob) {
  // Prints one line per picture: width, height, hex samples. The natural sort compares digit runs
  // as numbers, so page2 comes before page10. Python expands the pattern itself, since it arrives
  // quoted; no match gives an empty list, not null.
  const std::string script = R"PY(
import glob, sys
from PIL import Image
import re
def natural(p): return [int(t) if t.isdigit() else t for t in re.split(r'([0-9]+)', p)]
for p in sorted(glob.glob(sys.argv[1]), key=natural):
    im = Image.open(p).convert('RGB')
    print(im.width, im.height, im.tobytes().hex())
)PY";
  auto r = pdfrender::testing::RunCommand("/usr/bin/python3 -c " +
                                          pdfrender::testing::ShellQuote(script) + " " +
                                          pdfrender::testing::ShellQuote(files_glob));
  if (r.status != 0) return std::nullopt;
  std::vector<ToolPicture> out;
  std::istringstream lines(r.out);
  ToolPicture p;
  std::string hex;
  while (lines >> p.w >> p.h >> hex) {
    p.rgb.clear();
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
      p.rgb.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    out.push_back(p);
  }
  return out;
}

bool HavePil() {
  return pdfrender::testing::RunCommand("/usr/bin/python3 -c 'import PIL'").status == 0;
}

// Where a tool writes its pictures: a prefix of this run's own in the test's temporary folder,
// never beside the file read, so a fixture folder is never written into and runs side by side
// never remove each other's pictures.
std::string ToolOutput(std::string_view tool) {
  // The counter separates calls within one process, and being atomic it also does so across
  // threads.
  static std::atomic<int> runs{0};
  return fmt::format("{}/{}-{}-{}", ::testing::TempDir(), getpid(), runs++, tool);
}

}  // namespace

std::optional<std::vector<ToolPicture>> PdfImages(const std::string& path) {
  if (!pdfrender::testing::HaveTool("pdfimages") || !HavePil()) return std::nullopt;
  const std::string prefix = ToolOutput("pdfimages");
  if (pdfrender::testing::RunCommand("pdfimages -png " + pdfrender::testing::ShellQuote(path) +
                                     " " + pdfrender::testing::ShellQuote(prefix))
          .status != 0) {
    return std::nullopt;
  }
  auto got = ReadPictures(prefix + "-*.png");
  // The wildcard stays outside the quotes so that the shell expands it.
  pdfrender::testing::RunCommand("rm -f " + pdfrender::testing::ShellQuote(prefix) + "-*.png");
  return got;
}

std::vector<ListedImage> PdfImagesList(const std::string& path) {
  std::vector<ListedImage> out;
  auto r =
      pdfrender::testing::RunCommand("pdfimages -list " + pdfrender::testing::ShellQuote(path));
  std::istringstream lines(r.out);
  std::string line;
  // Skips the column titles and the ruled line beneath them.
  for (int skip = 0; skip < 2 && std::getline(lines, line); ++skip) {
  }
  while (std::getline(lines, line)) {
    std::istringstream f(line);
    std::string page, num, type, w, h, color, comp, bpc, enc, interp, object;
    if (!(f >> page >> num >> type >> w >> h >> color >> comp >> bpc >> enc >> interp >> object)) {
      continue;
    }
    ListedImage li;
    li.plain = type == "image";
    // Inline images have text rather than a number in this column, so they keep object 0.
    if (!object.empty() && object[0] >= '0' && object[0] <= '9')
      li.object = uint32_t(std::stoul(object));
    out.push_back(li);
  }
  return out;
}

std::optional<ToolPicture> PdftoppmPage(const std::string& path, int page) {
  if (!pdfrender::testing::HaveTool("pdftoppm") || !HavePil()) return std::nullopt;
  const std::string out = ToolOutput("pdftoppm");
  // -singlefile leaves the page number out of the name, so the output is exactly the prefix plus
  // ".ppm".
  if (pdfrender::testing::RunCommand(fmt::format("pdftoppm -r 72 -f {0} -l {0} -singlefile {1} {2}",
                                                 page, pdfrender::testing::ShellQuote(path),
                                                 pdfrender::testing::ShellQuote(out)))
          .status != 0) {
    return std::nullopt;
  }
  auto got = ReadPictures(out + ".ppm");
  std::remove((out + ".ppm").c_str());
  if (!got || got->size() != 1) return std::nullopt;
  return (*got)[0];
}

std::optional<ToolPicture> MutoolPage(const std::string& path, int page) {
  if (!pdfrender::testing::HaveTool("mutool") || !HavePil()) return std::nullopt;
  // mutool chooses its output format from the extension.
  const std::string out = ToolOutput("mutool") + ".png";
  if (pdfrender::testing::RunCommand(fmt::format("mutool draw -q -A 0 -r 72 -o {} {} {}",
                                                 pdfrender::testing::ShellQuote(out),
                                                 pdfrender::testing::ShellQuote(path), page))
          .status != 0) {
    return std::nullopt;
  }
  auto got = ReadPictures(out);
  std::remove(out.c_str());
  if (!got || got->size() != 1) return std::nullopt;
  return (*got)[0];
}

std::optional<std::vector<ToolPicture>> MutoolPages(const std::string& path) {
  if (!pdfrender::testing::HaveTool("mutool") || !HavePil()) return std::nullopt;
  const std::string base = ToolOutput("mutool-pages");
  // mutool replaces %d with the page number, giving one file per page; the pattern below collects
  // them.
  const std::string out = base + ".page%d.png";
  if (pdfrender::testing::RunCommand(fmt::format("mutool draw -q -A 0 -r 72 -o {} {}",
                                                 pdfrender::testing::ShellQuote(out),
                                                 pdfrender::testing::ShellQuote(path)))
          .status != 0) {
    return std::nullopt;
  }
  auto got = ReadPictures(base + ".page*.png");
  pdfrender::testing::RunCommand("rm -f " + pdfrender::testing::ShellQuote(base) + ".page*.png");
  return got;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string out;
  for (uint8_t b : bytes) out += fmt::format("{:02x}", b);
  return out;
}

// Drops alpha without blending, so a transparent pixel keeps its stored colour.
std::vector<uint8_t> RgbOf(const Pixels& p) {
  std::vector<uint8_t> out;
  out.reserve(p.rgba.size() / 4 * 3);
  for (size_t i = 0; i < p.rgba.size(); i += 4)
    out.insert(out.end(), {p.rgba[i], p.rgba[i + 1], p.rgba[i + 2]});
  return out;
}

}  // namespace tavry::pdfrender::image::testing
