// Shadings loaded from small PDF files written in the tests, and the packed bits of mesh data.
//
//   MeshBits bits;
//   bits.Put(0, 8).Put(255, 8).Put(0, 8).Align();
//   ShadingFile f({{10, MeshStream("/ShadingType 4 ...", bits.Bytes())}});
//   base::Result<ShadingPtr> sh = f.Load(10);
#ifndef TAVRY_PDFRENDER_SHADING_SHADING_TEST_UTIL_H_
#define TAVRY_PDFRENDER_SHADING_SHADING_TEST_UTIL_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdfrender/pdf/xref/xref_test_util.h"
#include "pdfrender/shading/shading.h"

namespace tavry::pdfrender::shading::testing {

class ShadingFile {
 public:
  // A file with a catalog, an empty page tree and `objects` (numbered from 3 up).
  explicit ShadingFile(const std::vector<std::pair<uint32_t, std::string>>& objects);

  base::Result<ShadingPtr> Load(uint32_t num) const;
  const xref::File& file() const { return *f_.file; }

 private:
  xref::testing::Opened f_;
};

// Values packed most significant bit first.
class MeshBits {
 public:
  MeshBits& Put(uint32_t value, int bits);
  MeshBits& Align();
  std::string Bytes() const;

 private:
  std::vector<bool> bits_;
};

// A shading stream object's body: `keys` inside << >>, then `data` with its /Length.
std::string MeshStream(std::string_view keys, std::string_view data);

}  // namespace tavry::pdfrender::shading::testing

#endif  // TAVRY_PDFRENDER_SHADING_SHADING_TEST_UTIL_H_
