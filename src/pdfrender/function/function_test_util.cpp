/*
 * Builds a PDF in memory around the given objects and loads functions from it by object number, so
 * tests go through the same reference lookup and loading as other callers.
 */
#include "pdfrender/function/function_test_util.h"

namespace tavry::pdfrender::function::testing {

FunctionFile::FunctionFile(const std::vector<std::pair<uint32_t, std::string>>& objects) {
  xref::testing::PdfBuilder b = xref::testing::WithCatalog();
  for (const auto& [num, body] : objects) b.Obj(num, body);
  f_ = xref::testing::MustOpen(b.WithTable("/Root 1 0 R"));
}

base::Result<FunctionPtr> FunctionFile::Load(uint32_t num) const {
  // Qualified because the member Load hides the free function of that name.
  return function::Load(*f_.file, obj::Object::MakeRef(num, 0));
}

std::string FunctionStream(std::string_view keys, std::string_view data) {
  return xref::testing::StreamBody(keys, data);
}

std::optional<std::vector<float>> Eval(const Function& fn, std::vector<float> in) {
  std::vector<float> out(static_cast<size_t>(fn.Outputs()));
  if (!fn.Call(in, out)) return std::nullopt;
  return out;
}

}  // namespace tavry::pdfrender::function::testing
