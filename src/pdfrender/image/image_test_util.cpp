#include "pdfrender/image/image_test_util.h"

#include <gtest/gtest.h>

#include <cstdio>

// After <cstdio>: the library's header uses size_t and FILE without declaring them.
#include <jpeglib.h>

#include "pdfrender/image/png_test_util.h"
#include "pdfrender/pdf/obj/parser.h"

namespace tavry::pdfrender::image::testing {

ImageDoc::ImageDoc(const std::vector<std::pair<uint32_t, std::string>>& objects) {
  xref::testing::PdfBuilder b = xref::testing::WithCatalog();
  for (const auto& [num, body] : objects) b.Obj(num, body);
  bytes = b.WithTable("/Root 1 0 R");
  file = xref::testing::MustOpen(bytes);
}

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
  c.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
  jpeg_set_defaults(&c);
  if (ycck) jpeg_set_colorspace(&c, JCS_YCCK);
  jpeg_set_quality(&c, 95, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(w * components));
  for (int y = 0; y < h; ++y) {
    for (size_t i = 0; i < row.size(); ++i) {
      uint8_t v = samples[static_cast<size_t>(y) * row.size() + i];
      row[i] = components == 4 ? static_cast<uint8_t>(255 - v) : v;
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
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
        v.push_back(static_cast<uint8_t>(x * 120 / std::max(w - 1, 1) +
                                         y * 60 / std::max(h - 1, 1) + c * 25));
      }
    }
  }
  return v;
}

}  // namespace tavry::pdfrender::image::testing
