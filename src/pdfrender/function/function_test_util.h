// Functions loaded from small PDF files written in the tests.
//
//   FunctionFile f({{10, "<< /FunctionType 2 /Domain [0 1] /N 1 >>"}});
//   base::Result<FunctionPtr> fn = f.Load(10);
//   std::optional<std::vector<float>> out = Eval(**fn, {0.5f});
#ifndef TAVRY_PDFRENDER_FUNCTION_FUNCTION_TEST_UTIL_H_
#define TAVRY_PDFRENDER_FUNCTION_FUNCTION_TEST_UTIL_H_

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pdfrender/function/function.h"
#include "pdfrender/pdf/xref/xref_test_util.h"

namespace tavry::pdfrender::function::testing {

class FunctionFile {
 public:
  // A file with a catalog, an empty page tree and `objects` (numbered from 3 up).
  explicit FunctionFile(const std::vector<std::pair<uint32_t, std::string>>& objects);

  base::Result<FunctionPtr> Load(uint32_t num) const;
  const xref::File& file() const { return *f_.file; }

 private:
  xref::testing::Opened f_;
};

// A stream object's body for a function: `keys` and then `data` with its /Length.
std::string FunctionStream(std::string_view keys, std::string_view data);

// The outputs of a call, or nullopt when it fails.
std::optional<std::vector<float>> Eval(const Function& fn, std::vector<float> in);

}  // namespace tavry::pdfrender::function::testing

#endif  // TAVRY_PDFRENDER_FUNCTION_FUNCTION_TEST_UTIL_H_
