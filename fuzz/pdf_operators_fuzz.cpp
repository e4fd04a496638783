// Arbitrary content streams through the interpreter and the page writer, over resources that
// offer a form drawing itself, graphics-state dictionaries and colour spaces, with small work
// budgets: the display list keeps its brackets and indices sound and stays within the budgets,
// and the SVG written from it is well formed.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "pdf_file_fuzz.h"
#include "pdf_page_checks.h"
#include "pdfrender/interp/interp.h"
#include "pdfrender/pdf/xref/xref.h"
#include "pdfrender/svg/svg.h"

namespace {

using namespace tavry::pdfrender;

tavry::fuzz::PageResources* MakeFixture() {
  const std::string objs[] = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [] /Count 0 >>",
      "<< /XObject << /X 4 0 R /B 5 0 R >> /ExtGState << /G << /LW 3 /D [[2 1] 0] /ca 0.5 "
      "/BM /Multiply >> >> /ColorSpace << /S [/Separation /Spot /DeviceRGB 6 0 R] /L [/Lab "
      "<< /WhitePoint [0.95 1 1.09] >>] /I [/Indexed /DeviceRGB 1 <00ff00ff0000>] >> "
      "/Properties << /P << /ActualText (x) >> >> >>",
      tavry::fuzz::Stream("/Subtype /Form /Resources 3 0 R /BBox [0 0 50 50]",
                          "q 0 0 9 9 re W n /X Do Q"),
      tavry::fuzz::Stream("/Subtype /Form /Group << /S /Transparency >> /Matrix [2 0 0 2 1 1]",
                          "0 0 1 1 re f"),
      "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 0 1] /N 1 >>",
  };
  return new tavry::fuzz::PageResources(objs);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using tavry::fuzz::Check;
  static tavry::fuzz::PageResources* fx = MakeFixture();
  interp::Options opt;
  opt.limits.open_brackets = 20;
  auto r = fx->Run(data, size, opt);
  Check(r.ok());
  const display::List& l = r->list;
  Check(l.items.size() <= static_cast<size_t>(opt.limits.items) + 21);  // the pops of open clips
  Check(l.points.size() + l.verbs.size() <= static_cast<size_t>(opt.limits.points));
  tavry::fuzz::CheckList(l, opt.limits.open_brackets);
  tavry::fuzz::CheckSVG(svg::Page("", l, {1, 0, 0, -1, 0, 792}, 612, 792, 0));
  return 0;
}
