// libjpeg reports failures by longjmp. Each libjpeg call runs inside a function whose frame
// holds nothing with a destructor between its setjmp and the calls, so the jump never skips one;
// the buffers are made by the caller before and after.
#include <setjmp.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

// After <cstdio>: the library's header uses size_t and FILE without declaring them.
#include <jpeglib.h>
// After <jpeglib.h>, whose types the message codes use.
#include <jerror.h>

#include "base/error.h"
#include "pdfrender/image/codecs.h"
#include "pdfrender/image/image.h"

namespace tavry::pdfrender::image {
namespace {

struct ErrorManager {
  jpeg_error_mgr pub;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  char damage[JMSG_LENGTH_MAX];  // the first warning about lost data; empty while none came
  int damage_code;               // its message code
};

[[noreturn]] void ExitWithJump(j_common_ptr c) {
  auto* e = reinterpret_cast<ErrorManager*>(c->err);
  (*c->err->format_message)(c, e->message);
  longjmp(e->jump, 1);
}

// The warnings after which libjpeg fills in what it could not read.
bool LosesData(int code) {
  return code == JWRN_HIT_MARKER || code == JWRN_HUFF_BAD_CODE || code == JWRN_JPEG_EOF ||
         code == JWRN_MUST_RESYNC;
}

// Damaged data is libjpeg's to recover from; nothing is printed, but the first warning about
// lost data is kept, so that the picture can be named as drawn only in part.
void Quiet(j_common_ptr c, int level) {
  auto* e = reinterpret_cast<ErrorManager*>(c->err);
  if (level < 0 && e->damage[0] == '\0' && LosesData(c->err->msg_code)) {
    (*c->err->format_message)(c, e->damage);
    e->damage_code = c->err->msg_code;
  }
}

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

base::Error Failed(const Session& s) { return NotDrawn(std::string("jpeg: ") + s.err.message); }
base::Error Refused(const std::string& why) { return NotDrawn("jpeg: " + why); }

// The length of the marker segment at `at` (its two length bytes included), or 0 past the end.
size_t SegmentLength(std::string_view d, size_t at) {
  if (at + 2 > d.size()) return 0;
  return size_t(uint8_t(d[at])) << 8 | uint8_t(d[at + 1]);
}

// The first marker after the entropy-coded data that starts at `at`: the position of its 0xFF,
// or npos. Inside that data 0xFF is followed by a zero byte or a restart marker.
size_t NextMarker(std::string_view d, size_t at) {
  for (;;) {
    at = d.find('\xFF', at);
    if (at == std::string_view::npos || at + 1 >= d.size()) return std::string_view::npos;
    const uint8_t next = uint8_t(d[at + 1]);
    if (next != 0x00 && next != 0xFF && (next < 0xD0 || next > 0xD7)) return at;
    at += next == 0xFF ? 1 : 2;
  }
}

// One decode; `*lost` is the message code of the first warning about lost data, 0 for none.
base::Result<JpegSamples> DecodeOnce(std::string_view data, int64_t w, int64_t h, int* lost);

}  // namespace

bool JpegIsWhole(std::string_view d) {
  if (d.size() < 4 || uint8_t(d[0]) != 0xFF || uint8_t(d[1]) != 0xD8) return false;
  bool frame = false, scan = false;
  size_t at = 2;
  while (at + 1 < d.size()) {
    if (uint8_t(d[at]) != 0xFF) return false;
    const uint8_t marker = uint8_t(d[at + 1]);
    at += 2;
    if (marker == 0xFF) {  // fill bytes before a marker
      --at;
      continue;
    }
    if (marker == 0xD9) return frame && scan;
    if (marker >= 0xD0 && marker <= 0xD7) continue;
    const size_t len = SegmentLength(d, at);
    if (len < 2 || at + len > d.size()) return false;
    frame = frame || (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                      marker != 0xCC);
    at += len;
    if (marker == 0xDA) {
      scan = true;
      at = NextMarker(d, at);
      if (at == std::string_view::npos) return false;
    }
  }
  return false;
}

base::Result<JpegSamples> DecodeJPEG(std::string_view data, int64_t w, int64_t h) {
  int lost = 0;
  auto got = DecodeOnce(data, w, h, &lost);
  // Scans that are whole but lack the end marker read on past the data, as a cut one does; with
  // the marker put back, only the cut one still loses data.
  if (got.ok() && lost == JWRN_JPEG_EOF) {
    std::string ended(data);
    ended += "\xFF\xD9";
    auto again = DecodeOnce(ended, w, h, &lost);
    if (again.ok() && lost == 0) return again;
  }
  return got;
}

namespace {

base::Result<JpegSamples> DecodeOnce(std::string_view data, int64_t w, int64_t h, int* lost) {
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
  *lost = s.err.damage[0] != '\0' ? s.err.damage_code : 0;
  if (*lost != 0) out.damage = std::string("jpeg: ") + s.err.damage;
  // CMYK samples are inks as they stand, with or without YCCK: the inverted inks that some
  // programs write come with a PDF /Decode of [1 0 ...], as the other readers expect too.
  return out;
}

}  // namespace
}  // namespace tavry::pdfrender::image
