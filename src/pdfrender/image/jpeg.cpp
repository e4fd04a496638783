// libjpeg reports failures by longjmp. Each libjpeg call runs inside a function whose frame
// holds nothing with a destructor between its setjmp and the calls, so the jump never skips one;
// the buffers are made by the caller before and after.
#include <setjmp.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

// After <cstdio>: the library's header uses size_t and FILE without declaring them.
#include <jpeglib.h>

#include "base/error.h"
#include "pdfrender/image/codecs.h"
#include "pdfrender/image/image.h"

namespace tavry::pdfrender::image {
namespace {

struct ErrorManager {
  jpeg_error_mgr pub;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void ExitWithJump(j_common_ptr c) {
  auto* e = reinterpret_cast<ErrorManager*>(c->err);
  (*c->err->format_message)(c, e->message);
  longjmp(e->jump, 1);
}

// Warnings about damaged data are libjpeg's to recover from; nothing is printed.
void Quiet(j_common_ptr, int) {}

struct Session {
  jpeg_decompress_struct cinfo{};
  ErrorManager err{};
  bool created = false;

  Session() = default;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

bool ReadHeader(Session* s, const uint8_t* data, size_t size) {
  s->cinfo.err = jpeg_std_error(&s->err.pub);
  s->err.pub.error_exit = ExitWithJump;
  s->err.pub.emit_message = Quiet;
  if (setjmp(s->err.jump)) return false;
  jpeg_create_decompress(&s->cinfo);
  s->created = true;
  jpeg_mem_src(&s->cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&s->cinfo, TRUE);
  return true;
}

// Starts decoding, cropped to the first `width` columns when the picture is wider.
bool Start(Session* s, J_COLOR_SPACE out, JDIMENSION width) {
  if (setjmp(s->err.jump)) return false;
  s->cinfo.out_color_space = out;
  jpeg_start_decompress(&s->cinfo);
  if (width < s->cinfo.output_width) {
    JDIMENSION x = 0, w = width;
    jpeg_crop_scanline(&s->cinfo, &x, &w);
  }
  return true;
}

// Reads one row into `row` (output_width × components bytes); false on failure, and `*got` 0
// when the data gave no row.
bool ReadRow(Session* s, uint8_t* row, JDIMENSION* got) {
  if (setjmp(s->err.jump)) return false;
  JSAMPROW rows[1] = {row};
  *got = jpeg_read_scanlines(&s->cinfo, rows, 1);
  return true;
}

bool Stop(Session* s) {
  if (setjmp(s->err.jump)) return false;
  jpeg_abort_decompress(&s->cinfo);
  return true;
}

base::Error Failed(const Session& s) {
  return base::Error::New(std::string("image: jpeg: ") + s.err.message);
}
base::Error Refused(const std::string& why) { return base::Error::New("image: jpeg: " + why); }

}  // namespace

base::Result<JpegSamples> DecodeJPEG(std::string_view data, int64_t w, int64_t h) {
  Session s;
  if (!ReadHeader(&s, reinterpret_cast<const uint8_t*>(data.data()), data.size())) {
    return Failed(s);
  }
  const int64_t jw = s.cinfo.image_width, jh = s.cinfo.image_height;
  // The header alone sizes libjpeg's buffers: a tiny image may claim a gigantic picture.
  if (jw < 1 || jh < 1 || jw * jh > kMaxPixels || jw * jh > 4 * w * h) {
    return Refused(std::to_string(jw) + "×" + std::to_string(jh) + " picture for a " +
                   std::to_string(w) + "×" + std::to_string(h) + " image");
  }
  JpegSamples out;
  J_COLOR_SPACE space = JCS_RGB;
  out.components = 3;
  if (s.cinfo.num_components == 1) {
    space = JCS_GRAYSCALE;
    out.components = 1;
  } else if (s.cinfo.num_components == 4) {
    if (!s.cinfo.saw_Adobe_marker) return Refused("four-component picture without Adobe marker");
    space = JCS_CMYK;
    out.components = 4;
  }
  const JDIMENSION keep_w = static_cast<JDIMENSION>(std::min(w, jw));
  if (!Start(&s, space, keep_w)) return Failed(s);
  const int c = out.components;
  if (s.cinfo.output_components != c) return Refused("unexpected component count");
  out.pix.resize(size_t(w) * size_t(h) * size_t(c));
  const size_t out_row = size_t(w) * size_t(c);
  // Rows go straight into the picture when the decoder's rows are exactly its rows.
  const bool direct = s.cinfo.output_width == JDIMENSION(w);
  std::vector<uint8_t> row(direct ? 0 : size_t(s.cinfo.output_width) * size_t(c));
  const int64_t rows = std::min(h, jh);
  int64_t y = 0;
  for (; y < rows; ++y) {
    uint8_t* dst = out.pix.data() + size_t(y) * out_row;
    JDIMENSION got = 0;
    if (!ReadRow(&s, direct ? dst : row.data(), &got)) return Failed(s);
    if (got == 0) break;
    if (direct) continue;
    std::memcpy(dst, row.data(), size_t(keep_w) * size_t(c));
    for (int64_t x = keep_w; x < w; ++x) {
      std::memcpy(dst + size_t(x) * size_t(c), dst + size_t(keep_w - 1) * size_t(c), size_t(c));
    }
  }
  if (!Stop(&s)) return Failed(s);
  for (int64_t r = std::max<int64_t>(y, 1); r < h; ++r) {
    std::memcpy(out.pix.data() + size_t(r) * out_row, out.pix.data() + size_t(r - 1) * out_row,
                out_row);
  }
  // CMYK samples are inks as they stand, with or without YCCK: the inverted inks that some
  // programs write come with a PDF /Decode of [1 0 ...], as the other readers expect too.
  return out;
}

}  // namespace tavry::pdfrender::image
