// Running content streams in tests: a small file holding the resources and the objects they
// name, and a readable digest of the display list that comes out.
//
//   PageFixture fx("<< /XObject << /X 4 0 R >> >>", {{4, StreamBody("/Subtype /Form", "0 0 1 1 re
//   f")}}); interp::Result r = fx.Run("/X Do"); EXPECT_EQ(Kinds(r.list), "clip fill pop");
#ifndef TAVRY_PDFRENDER_INTERP_INTERP_TEST_UTIL_H_
#define TAVRY_PDFRENDER_INTERP_INTERP_TEST_UTIL_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdfrender/color/space.h"
#include "pdfrender/font/font.h"
#include "pdfrender/interp/interp.h"
#include "pdfrender/pdf/xref/xref_test_util.h"

namespace tavry::pdfrender::interp::testing {

using xref::testing::StreamBody;

class PageFixture {
 public:
  // `resources` is the text of the resource dictionary (object 3); `objects` are further
  // objects by number (4 and up).
  explicit PageFixture(std::string_view resources = "<< >>",
                       const std::vector<std::pair<uint32_t, std::string>>& objects = {});

  // Runs `content` over the resources with the crop box 0 0 612 792; a cancelled run fails the
  // test.
  Result Run(std::string_view content, const Options& opt = {});
  base::Result<Result> RunWith(const base::Context& ctx, std::string_view content,
                               const Options& opt = {});
  const xref::File& file() const { return *opened_.file; }

 private:
  xref::testing::Opened opened_;
  obj::Object resources_;
  font::Cache fonts_;
  std::unique_ptr<color::Spaces> spaces_;
};

// The item kinds in order: "fill", "stroke", "fillstroke", "clip", "pop", "glyph", "image",
// "group", "end", separated by blanks.
std::string Kinds(const display::List& l);

// The painting items (fill, stroke, both) of the list.
std::vector<display::Item> Paints(const display::List& l);

}  // namespace tavry::pdfrender::interp::testing

#endif  // TAVRY_PDFRENDER_INTERP_INTERP_TEST_UTIL_H_
