/*
 * Builds a whole PNG file from a callback that yields unfiltered rows. The picture is cut into
 * strips of rows, which a parallel loop filters, checksums and deflates one by one; the pieces are
 * then joined in order into one zlib stream inside a single IDAT chunk. Strips do not pass rows to
 * each other, so the callback must be able to give a row more than once and in no fixed order.
 */
#include "pdfrender/image/png_write.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "base/panic.h"
#include "base/worker_pool.h"

namespace tavry::pdfrender::image::png {
namespace {

constexpr int kLevel = 4;
constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// The zlib header that names a deflate window of 32 KiB and level 4's "fast" hint.
constexpr uint8_t kZlibHeader[2] = {0x78, 0x5e};

// `adler` and `size` describe the filtered bytes before compression, which is what adler32_combine
// needs to join the checksums.
struct Strip {
  std::vector<uint8_t> data;  // raw DEFLATE
  uint32_t adler = 1;
  int64_t size = 0;
};

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 24));
  out.push_back(static_cast<uint8_t>(v >> 16));
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

void Chunk(std::vector<uint8_t>& out, std::string_view type, std::span<const uint8_t> data) {
  if (data.size() > 0x7fffffffu) throw base::Panic("png: chunk larger than 2^31 - 1 bytes");
  Put32(out, static_cast<uint32_t>(data.size()));
  size_t type_at = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  // The CRC covers the type and the data but not the length. zlib takes the byte count as a uInt,
  // hence the steps of at most 2^30.
  uLong crc = crc32(0L, Z_NULL, 0);
  const uint8_t* at = out.data() + type_at;
  for (size_t left = out.size() - type_at; left > 0;) {
    uInt step = static_cast<uInt>(std::min<size_t>(left, 1u << 30));
    crc = crc32(crc, at, step);
    at += step;
    left -= step;
  }
  Put32(out, static_cast<uint32_t>(crc));
}

// Deflates `in` into a buffer of its own: a final block for the last strip, a sync flush for
// every other, so that the outputs laid end to end are one DEFLATE stream.
std::vector<uint8_t> Deflate(std::span<const uint8_t> in, bool last) {
  if (in.size() > 0xffffffffu) throw base::Panic("png: strip larger than 4 GiB");
  z_stream z{};
  // Negative window bits give raw DEFLATE with no header or checksum; Write adds both once around
  // the joined strips.
  if (deflateInit2(&z, kLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw base::Panic("png: deflate could not start");
  }
  // The extra bytes leave room for the empty stored block that a sync flush appends.
  std::vector<uint8_t> out(deflateBound(&z, in.size()) + 16);
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
  size_t used = out.size() - z.avail_out;
  // Ended before the check, so that the panic does not leak zlib's state.
  deflateEnd(&z);
  if (rc != (last ? Z_STREAM_END : Z_OK) || z.avail_in != 0) {
    throw base::Panic("png: deflate ran out of room");
  }
  out.resize(used);
  return out;
}

Strip MakeStrip(const Header& h, const RowFunc& rows, size_t j, size_t per_strip) {
  size_t y0 = j * per_strip;
  size_t y1 = std::min(y0 + per_strip, size_t(h.height));
  std::vector<uint8_t> prev(h.row_bytes), cur(h.row_bytes), scratch;
  // Filters refer to the row above even across a strip's edge, so its unfiltered bytes are fetched
  // again here.
  if (y0 > 0) rows(static_cast<int>(y0 - 1), prev);
  std::vector<uint8_t> filtered((y1 - y0) * (h.row_bytes + 1));
  for (size_t y = y0; y < y1; ++y) {
    rows(static_cast<int>(y), cur);
    std::span<uint8_t> out(filtered.data() + (y - y0) * (h.row_bytes + 1), h.row_bytes + 1);
    ChooseFilter(cur, prev, h.pixel_bytes, y == 0, out, scratch);
    std::swap(prev, cur);
  }
  Strip s;
  s.size = static_cast<int64_t>(filtered.size());
  s.adler = static_cast<uint32_t>(adler32_z(1L, filtered.data(), filtered.size()));
  // Only the strip that reaches the last row may close the DEFLATE stream.
  s.data = Deflate(filtered, y1 == size_t(h.height));
  return s;
}

}  // namespace

// For row_bytes = 2400 this is 262144 / 2401 = 109 rows, so a picture 500 rows high makes five
// strips, the last of 64 rows.
size_t StripRows(size_t row_bytes) { return std::max<size_t>(1, kStripBudget / (row_bytes + 1)); }

std::vector<uint8_t> Write(const Header& h, const RowFunc& rows) {
  if (h.width < 1 || h.height < 1) throw base::Panic("png: a picture needs at least one pixel");
  std::vector<uint8_t> out(std::begin(kSignature), std::end(kSignature));
  std::vector<uint8_t> ihdr;
  Put32(ihdr, static_cast<uint32_t>(h.width));
  Put32(ihdr, static_cast<uint32_t>(h.height));
  ihdr.insert(ihdr.end(),
              {static_cast<uint8_t>(h.bit_depth), static_cast<uint8_t>(h.color_type), 0, 0, 0});
  Chunk(out, "IHDR", ihdr);
  if (h.color_type == 3) {
    std::vector<uint8_t> plte, trns;
    bool translucent = false;
    for (const auto& c : h.palette) {
      plte.insert(plte.end(), c.begin(), c.begin() + 3);
      trns.push_back(c[3]);
      translucent |= c[3] != 255;
    }
    Chunk(out, "PLTE", plte);
    if (translucent) Chunk(out, "tRNS", trns);
  }

  size_t per_strip = StripRows(h.row_bytes);
  size_t count = (size_t(h.height) + per_strip - 1) / per_strip;
  std::vector<Strip> strips(count);
  // Each call writes only strips[j] of a vector already at its full size, so no lock is needed.
  base::ParallelFor(count, [&](size_t j) { strips[j] = MakeStrip(h, rows, j, per_strip); });

  uint32_t adler = 1;
  size_t body = 0;
  for (const Strip& s : strips) {
    // Combining in picture order gives the checksum of all the filtered rows without reading them
    // again.
    adler = static_cast<uint32_t>(adler32_combine(adler, s.adler, s.size));
    body += s.data.size();
  }
  std::vector<uint8_t> idat;
  idat.reserve(2 + body + 4);
  idat.insert(idat.end(), std::begin(kZlibHeader), std::end(kZlibHeader));
  for (const Strip& s : strips) idat.insert(idat.end(), s.data.begin(), s.data.end());
  Put32(idat, adler);
  // 24 is the length, type and CRC of two chunks, 12 bytes each.
  out.reserve(out.size() + idat.size() + 24);
  Chunk(out, "IDAT", idat);
  Chunk(out, "IEND", {});
  return out;
}

}  // namespace tavry::pdfrender::image::png
