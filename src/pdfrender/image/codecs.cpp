#include "pdfrender/image/codecs.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <istream>
#include <streambuf>

#include "pdfrender/ccitt/ccitt.h"
#include "pdfrender/image/image.h"
#include "pdfrender/jbig2/decoder.h"

namespace tavry::pdfrender::image {
namespace {

// An input stream over bytes the caller keeps, read once by the JBIG2 decoder.
class MemoryBuf : public std::streambuf {
 public:
  explicit MemoryBuf(std::string_view data) {
    char* p = const_cast<char*>(data.data());
    setg(p, p, p + data.size());
  }
};

// A parameter as it stands: booleans as 0 or 1, numbers truncated, anything else (a reference
// included) the default.
int64_t Param(const obj::Dict* params, std::string_view key, int64_t dflt) {
  obj::Object v = obj::Get(params, key);
  if (v.kind() == obj::Kind::kBool) return v.Bool().first ? 1 : 0;
  auto [n, ok] = v.Int();
  return ok ? n : dflt;
}

// Not drawn, and still the decoder's own sentinel.
base::Error Jbig2Error(const base::Error& e) {
  return base::Error::WrapText(fmt::format("{}: jbig2: {}", ErrNotDrawn.Text(), e.Text()),
                               ErrNotDrawn, e);
}

}  // namespace

base::Result<BitonalRows> DecodeJBIG2(const xref::File& file, const Jbig2GlobalsCache& globals,
                                      std::string_view data, const obj::Dict* params, int64_t w,
                                      int64_t h) {
  const obj::Object named = obj::Get(params, "JBIG2Globals");
  const obj::Object stream = file.Resolve(named);
  Jbig2GlobalsCache::Globals shared;
  if (const obj::Stream* s = stream.Stream().first; s != nullptr) {
    // A failed decode still hands over what it produced.
    auto got = globals.Get(named.Ref().first, [&] { return file.Decode(*s).bytes; });
    if (!got.ok()) return Jbig2Error(got.error());
    shared = *got;
  }
  MemoryBuf buf(data);
  std::istream in(&buf);
  auto dec = jbig2::NewDecoderEmbedded(&in, shared);
  if (!dec.ok()) return Jbig2Error(dec.error());
  auto page = (*dec)->DecodePacked(base::Context{});
  if (!page.ok()) return Jbig2Error(page.error());

  const size_t row = size_t((w + 7) / 8);
  BitonalRows got;
  std::vector<uint8_t>& out = got.rows;
  out.resize(row * size_t(h));
  const size_t take = std::min(size_t(std::max(page->stride, 0)), row);
  const int64_t rows = std::min<int64_t>(h, page->height);
  for (int64_t y = 0; y < rows; ++y) {
    const size_t from = size_t(y) * size_t(page->stride);
    if (from >= page->data.size()) break;
    std::memcpy(out.data() + size_t(y) * row, page->data.data() + from,
                std::min(take, page->data.size() - from));
  }
  // JBIG2's 1 is black; a 1-bit grey image's 0 is.
  for (uint8_t& b : out) b = static_cast<uint8_t>(~b);
  return got;
}

base::Result<BitonalRows> DecodeCCITT(std::string_view data, const obj::Dict* params, int64_t h) {
  ccitt::Params p;
  p.k = Param(params, "K", 0);
  p.columns = Param(params, "Columns", 1728);
  const int64_t rows = Param(params, "Rows", 0);
  // Rows is not tied to the image; decoding more rows than it has only costs memory.
  p.rows = rows >= 1 && rows <= ccitt::kMaxSize ? std::min(rows, h) : h;
  p.end_of_line = Param(params, "EndOfLine", 0) != 0;
  p.encoded_byte_align = Param(params, "EncodedByteAlign", 0) != 0;
  p.black_is1 = Param(params, "BlackIs1", 0) != 0;
  bool damaged = false;
  auto out = ccitt::Decode(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data.data()), data.size()), p,
      &damaged);
  if (!out) return base::Error::New(fmt::format("ccitt: bad size {}×{}", p.columns, p.rows));
  BitonalRows got;
  got.rows = std::move(*out);
  if (damaged) got.damage = "ccitt: damaged data";
  return got;
}

}  // namespace tavry::pdfrender::image
