// Arbitrary content streams through the interpreter and the page writer, over resources that
// offer a form drawing itself, graphics-state dictionaries and colour spaces, with small work
// budgets: the display list keeps its brackets and indices sound and stays within the budgets,
// and the SVG written from it is well formed.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "pdf_page_checks.h"
#include "pdfrender/interp/interp.h"
#include "pdfrender/pdf/xref/xref.h"
#include "pdfrender/svg/svg.h"

namespace {

using namespace tavry::pdfrender;

std::string Stream(std::string_view keys, std::string_view data) {
  return "<< " + std::string(keys) + " /Length " + std::to_string(data.size()) + " >>\nstream\n" +
         std::string(data) + "\nendstream";
}

// A file whose object 3 is the resources; it lives for the whole run.
struct Fixture {
  Fixture() {
    const std::string objs[] = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [] /Count 0 >>",
        "<< /XObject << /X 4 0 R /B 5 0 R >> /ExtGState << /G << /LW 3 /D [[2 1] 0] /ca 0.5 "
        "/BM /Multiply >> >> /ColorSpace << /S [/Separation /Spot /DeviceRGB 6 0 R] /L [/Lab "
        "<< /WhitePoint [0.95 1 1.09] >>] /I [/Indexed /DeviceRGB 1 <00ff00ff0000>] >> "
        "/Properties << /P << /ActualText (x) >> >> >>",
        Stream("/Subtype /Form /Resources 3 0 R /BBox [0 0 50 50]", "q 0 0 9 9 re W n /X Do Q"),
        Stream("/Subtype /Form /Group << /S /Transparency >> /Matrix [2 0 0 2 1 1]",
               "0 0 1 1 re f"),
        "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 0 1] /N 1 >>",
    };
    bytes = "%PDF-1.7\n";
    std::string xref = "xref\n0 7\n0000000000 65535 f \n";
    for (int i = 0; i < 6; i++) {
      char line[32];
      std::snprintf(line, sizeof line, "%010zu 00000 n \n", bytes.size());
      xref += line;
      bytes += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
    }
    const size_t at = bytes.size();
    bytes +=
        xref + "trailer\n<< /Size 7 /Root 1 0 R >>\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
    file = std::move(*xref::File::Open(bytes));
    resources = file->Resolve(obj::Object::MakeRef(3, 0));
    spaces = std::make_unique<color::Spaces>(*file);
  }
  std::string bytes;
  std::unique_ptr<xref::File> file;
  obj::Object resources;
  font::Cache fonts;
  std::unique_ptr<color::Spaces> spaces;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using tavry::fuzz::Check;
  static Fixture* fx = new Fixture();
  interp::Options opt;
  opt.limits.operators = 1 << 14;
  opt.limits.items = 1 << 12;
  opt.limits.points = 1 << 14;
  opt.limits.open_brackets = 20;
  interp::Services svc{.file = fx->file.get(), .fonts = &fx->fonts, .spaces = fx->spaces.get()};
  auto r = interp::Run({}, svc, std::string_view(reinterpret_cast<const char*>(data), size),
                       fx->resources.Dict().first, {0, 0, 612, 792}, opt);
  Check(r.ok());
  const display::List& l = r->list;
  Check(l.items.size() <= static_cast<size_t>(opt.limits.items) + 21);  // the pops of open clips
  Check(l.points.size() + l.verbs.size() <= static_cast<size_t>(opt.limits.points));
  tavry::fuzz::CheckList(l, opt.limits.open_brackets);
  tavry::fuzz::CheckSVG(svg::Page("", l, {1, 0, 0, -1, 0, 792}, 612, 792, 0));
  return 0;
}
