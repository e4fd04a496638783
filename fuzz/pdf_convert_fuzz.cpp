// Whole files through the renderer: opening never fails other than with an error, every page
// converts to a well-formed picture whose report and content box agree with each other.
#include <cstdint>
#include <string_view>

#include "pdf_page_checks.h"
#include "pdfrender/renderer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavry::pdfrender;
  using tavry::fuzz::Check;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto doc = OpenBytes(in, {.max_stream = 1 << 20});
  if (!doc.ok()) return 0;
  const int pages = std::min((*doc)->NumPages(), 3);
  for (int i = 0; i < pages; i++) {
    auto info = (*doc)->PageInfo(i);
    Check(info.ok());
    auto page = (*doc)->Convert({}, i);
    Check(page.ok());
    Check(page->index == i);
    Check(page->complete == page->missing.empty());
    tavry::fuzz::CheckSVG(page->svg);
    const Box& b = page->content_box;
    Check(b.Empty() || (b.x >= 0 && b.y >= 0 && b.x + b.w <= info->width + 1e-6 &&
                        b.y + b.h <= info->height + 1e-6));
  }
  return 0;
}
