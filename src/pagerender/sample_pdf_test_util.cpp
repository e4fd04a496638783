/*
 * Builds small PDF files as strings: shared catalog, page tree, font and info objects, then a
 * group of objects for each page. The content helpers write streams whose names /F1 and /Im1 match
 * the resources SamplePdf declares.
 */
#include "pagerender/sample_pdf_test_util.h"

#include <fmt/format.h>

#include "pdfrender/pdf/xref/xref_test_util.h"

namespace tavry::pagerender::testing {

std::string SamplePdf(const std::vector<SamplePage>& pages, std::string_view title,
                      std::string_view font) {
  using pdfrender::xref::testing::PdfBuilder;
  using pdfrender::xref::testing::StreamBody;
  PdfBuilder b;
  b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  // Each page has four object numbers from 10 + 4 * i: the page, its content, its image and the
  // image's globals. Page 0 has 10 to 13 and page 1 has 14 to 17, clear of the shared objects 1 to
  // 4. The loop below must use the same formula, or /Kids would name the wrong objects.
  for (size_t i = 0; i < pages.size(); ++i) kids += fmt::format("{} 0 R ", 10 + 4 * i);
  b.Obj(2, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages.size()));
  b.Obj(3, fmt::format("<< /Type /Font /Subtype /Type1 /BaseFont /{} >>", font));
  b.Obj(4, fmt::format("<< /Title ({}) >>", title));
  for (size_t i = 0; i < pages.size(); ++i) {
    const SamplePage& p = pages[i];
    const size_t page = 10 + 4 * i;
    const std::string xobjects =
        p.image.empty() ? "" : fmt::format("/XObject << /Im1 {} 0 R >>", page + 2);
    b.Obj(page, fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {} {}] /Rotate {} "
                            "/Resources << /Font << /F1 3 0 R >> {} >> /Contents {} 0 R >>",
                            p.width, p.height, p.rotate, xobjects, page + 1));
    b.Obj(page + 1, StreamBody("", p.content));
    if (!p.image.empty()) {
      std::string keys = "/Type /XObject /Subtype /Image " + p.image_keys;
      if (!p.globals.empty()) {
        keys += fmt::format(" /DecodeParms << /JBIG2Globals {} 0 R >>", page + 3);
        b.Obj(page + 3, StreamBody("", p.globals));
      }
      b.Obj(page + 2, StreamBody(keys, p.image));
    }
  }
  // Object 4 is written either way, but without a title the trailer doesn't name it, so the file
  // has no Info dictionary.
  return b.WithTable(title.empty() ? "/Root 1 0 R" : "/Root 1 0 R /Info 4 0 R");
}

std::string FullPageImage(const SamplePage& page) {
  return fmt::format("q {} 0 0 {} 0 0 cm /Im1 Do Q", page.width, page.height);
}

std::string JpegKeys(int w, int h) {
  return fmt::format(
      "/Width {} /Height {} /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode", w, h);
}

std::string TextAt(double x, double y, double size, std::string_view text) {
  return fmt::format("BT /F1 {} Tf {} {} Td ({}) Tj ET", size, x, y, text);
}

}  // namespace tavry::pagerender::testing
