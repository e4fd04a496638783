// Small PDF files for the tests of document import: pages of a given size with content streams
// that may show text in Helvetica.
//
//   std::string pdf = SamplePdf({{612, 792, TextAt(72, 700, 12, "Total")}});
#ifndef TAVRY_PAGERENDER_SAMPLE_PDF_TEST_UTIL_H_
#define TAVRY_PAGERENDER_SAMPLE_PDF_TEST_UTIL_H_

#include <string>
#include <string_view>
#include <vector>

namespace tavry::pagerender::testing {

struct SamplePage {
  double width = 612, height = 792;
  std::string
      content;  // the content stream; the font /F1 is Helvetica unless SamplePdf names another
  int rotate = 0;
  // A picture the content may draw as /Im1: its stream data and the keys of its dictionary (a
  // JPEG by default), and JBIG2 globals that its decode parameters name when there are any.
  std::string image = {};
  std::string image_keys = {};
  std::string globals = {};
};

std::string SamplePdf(const std::vector<SamplePage>& pages, std::string_view title = "",
                      std::string_view font = "Helvetica");

// A content stream drawing /Im1 over the whole page.
std::string FullPageImage(const SamplePage& page);

// The keys of an RGB JPEG of w by h pixels.
std::string JpegKeys(int w, int h);

// A content stream showing `text` (plain ASCII, no parentheses) at x, y in the given size.
std::string TextAt(double x, double y, double size, std::string_view text);

}  // namespace tavry::pagerender::testing

#endif  // TAVRY_PAGERENDER_SAMPLE_PDF_TEST_UTIL_H_
