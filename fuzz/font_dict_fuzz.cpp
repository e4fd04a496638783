// A font dictionary's text from any bytes, inside a small file that also holds a TrueType-like
// stream (object 4) and a CMap-like stream (object 5) the dictionary may name. Loading never
// fails with anything but an error, and every answer of the loaded font stays in range: codes
// consume the string, glyph ids lie within the program and its fallback face, boxes are ordered.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "pdfrender/font/font.h"
#include "pdfrender/font/subst_program.h"

namespace font = tavry::pdfrender::font;
namespace xref = tavry::pdfrender::xref;
namespace obj = tavry::pdfrender::obj;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

std::string Object(int num, const std::string& body) {
  return std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string dict(reinterpret_cast<const char*>(data), size);
  std::string cmap =
      "1 begincodespacerange <00> <FF> endcodespacerange 1 begincidrange <00> <FF> 3 endcidrange";
  std::string pdf = "%PDF-1.7\n" + Object(1, "<< /Type /Catalog /Pages 2 0 R >>") +
                    Object(2, "<< /Type /Pages /Kids [] /Count 0 >>") + Object(3, dict) +
                    Object(4, "<< /Length 4 >>\nstream\n\x80\x01\x00\x00\nendstream") +
                    Object(5, "<< /Length " + std::to_string(cmap.size()) + " >>\nstream\n" + cmap +
                                  "\nendstream") +
                    "trailer\n<< /Root 1 0 R >>\n%%EOF\n";
  auto file = xref::File::Open(pdf);
  if (!file.ok()) return 0;
  font::Cache cache;
  auto loaded = cache.Get(**file, obj::Object::MakeRef(3, 0));
  if (!loaded.ok()) return 0;
  const font::Font& f = **loaded;
  // A substituted font's fallback face numbers its glyphs after those of the first.
  int glyphs = (f.prog ? f.prog->NumGlyphs() : 0) + (f.fallback ? f.fallback->NumGlyphs() : 0);
  std::string shown;
  for (int c = 0; c < 256; ++c) shown += static_cast<char>(c);
  for (std::string_view rest = shown; !rest.empty();) {
    auto [code, n] = f.Next(rest);
    Check(n >= 1 && static_cast<size_t>(n) <= rest.size());
    rest.remove_prefix(n);
    auto [gid, drawable] = f.Glyph(code);
    if (f.prog && drawable && !f.composite) Check(gid < glyphs);
    (void)f.Width(code);
    (void)f.CharWidth(code);
    font::Box b = f.CharBBox(code);
    Check(b.left <= b.right);
    (void)f.Unicode(code);
    (void)f.Outline(gid);
  }
  return 0;
}
