/*
 * Builds a PDF from the given object bodies, opens it once and loads shadings from it, with mesh
 * samples packed bit by bit for its streams.
 */
#include "pdfrender/shading/shading_test_util.h"

namespace tavry::pdfrender::shading::testing {

ShadingFile::ShadingFile(const std::vector<std::pair<uint32_t, std::string>>& objects) {
  xref::testing::PdfBuilder b = xref::testing::WithCatalog();
  for (const auto& [num, body] : objects) b.Obj(num, body);
  f_ = xref::testing::MustOpen(b.WithTable("/Root 1 0 R"));
}

base::Result<ShadingPtr> ShadingFile::Load(uint32_t num) const {
  return shading::Load(*f_.file, obj::Object::MakeRef(num, 0), nullptr);
}

MeshBits& MeshBits::Put(uint32_t value, int bits) {
  // Widening to 64 bits keeps the shift defined when bits exceeds 32; Put(5, 4) appends 0101.
  for (int i = bits - 1; i >= 0; --i) bits_.push_back((uint64_t{value} >> i) & 1);
  return *this;
}

MeshBits& MeshBits::Align() {
  while (bits_.size() % 8 != 0) bits_.push_back(false);
  return *this;
}

std::string MeshBits::Bytes() const {
  // Rounded up, so 12 bits give 2 bytes and the last 4 bits stay 0 even without Align.
  std::string out((bits_.size() + 7) / 8, '\0');
  for (size_t i = 0; i < bits_.size(); ++i) {
    if (bits_[i]) out[i / 8] = char(uint8_t(out[i / 8]) | (0x80 >> (i % 8)));
  }
  return out;
}

std::string MeshStream(std::string_view keys, std::string_view data) {
  return xref::testing::StreamBody(keys, data);
}

}  // namespace tavry::pdfrender::shading::testing
