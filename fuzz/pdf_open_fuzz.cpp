// Arbitrary bytes opened as a PDF file, every object read and the page tree walked. Input that
// does not start with "%PDF" is first made into a file whose cross-reference table is right, so
// that mutations reach the objects instead of stopping at the table: its blank-line-separated
// parts become objects 1, 2, ... and object 1 is the catalog.
//
// Checks: every read agrees with the one before it (the cache hands out one object per number),
// stream bytes lie inside the file, decoding stays under the caps, and pages are well formed.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pdfrender/pdf/doc/doc.h"
#include "pdfrender/pdf/xref/xref.h"

namespace {

using namespace tavry::pdfrender;
using obj::Object;

constexpr int64_t kMaxStream = 256 << 10;

void Check(bool ok) {
  if (!ok) std::abort();
}

std::string WithTable(std::string_view in) {
  std::string out = "%PDF-1.7\n";
  std::vector<size_t> offsets;
  for (size_t start = 0; start <= in.size() && offsets.size() < 64;) {
    size_t end = in.find("\n\n", start);
    if (end == in.npos) end = in.size();
    offsets.push_back(out.size());
    out += std::to_string(offsets.size()) + " 0 obj\n";
    out.append(in.substr(start, end - start));
    out += "\nendobj\n";
    start = end + 2;
  }
  const size_t xref = out.size();
  out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    std::string digits = std::to_string(off);
    out += std::string(10 - digits.size(), '0') + digits + " 00000 n \n";
  }
  out += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

bool SameObject(const Object& a, const Object& b) {
  if (a.kind() != b.kind()) return false;
  if (a.kind() == obj::Kind::kDict || a.kind() == obj::Kind::kStream) {
    return a.Dict().first == b.Dict().first;
  }
  if (a.kind() == obj::Kind::kArray) return a.Array().first.data() == b.Array().first.data();
  return a.Int() == b.Int() && a.Name() == b.Name() && a.Ref() == b.Ref();
}

void CheckStream(const xref::File& f, std::string_view data, const obj::Stream& s) {
  std::string_view raw = f.Raw(s);
  if (s.data.empty() && !raw.empty()) {
    Check(raw.data() >= data.data() && raw.data() + raw.size() <= data.data() + data.size());
  }
  filter::Decoded d = f.Decode(s);
  Check(static_cast<int64_t>(d.bytes.size()) <= std::max<int64_t>(kMaxStream, raw.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(bytes), size);
  const std::string data = in.starts_with("%PDF") ? std::string(in) : WithTable(in);
  xref::Options opt;
  opt.max_stream = kMaxStream;
  opt.max_decoded = 16 * kMaxStream;
  tavry::base::Result<std::unique_ptr<xref::File>> opened = xref::File::Open(data, opt);
  if (!opened.ok()) return 0;
  xref::File& f = **opened;
  Check(f.Trailer() != nullptr);
  for (uint32_t n : f.KnownNumbers()) {
    tavry::base::Result<Object> a = f.Get({n, 0});
    if (!a.ok()) continue;
    // Read again under another generation: the cached object itself.
    tavry::base::Result<Object> b = f.Get({n, 1});
    Check(b.ok() && SameObject(*a, *b));
    if (auto [s, ok] = a->Stream(); ok) CheckStream(f, data, *s);
  }
  tavry::base::Result<std::unique_ptr<doc::Doc>> d = doc::Doc::Open(f);
  if (!d.ok()) return 0;
  for (const doc::Page& p : (*d)->Pages()) {
    Check(!p.media_box.Empty() && !p.crop_box.Empty());
    Check(p.crop_box.x0 >= p.media_box.x0 && p.crop_box.x1 <= p.media_box.x1);
    Check(p.rotate % 90 == 0 && p.rotate >= 0 && p.rotate < 360);
    Check(p.user_unit > 0);
    Check(static_cast<int64_t>((*d)->Content(p).size()) <= kMaxStream);
  }
  return 0;
}
