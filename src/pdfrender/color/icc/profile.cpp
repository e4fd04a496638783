/*
 * Parses the header and tag table of a profile and hands out tag bytes by signature. Parse checks
 * sizes before each read, because the number readers do no bounds checks, and stores a copy of the
 * data with an offset and size per tag. Tag turns those into a view, on which Xyz builds.
 */
#include "pdfrender/color/icc/profile.h"

namespace tavry::pdfrender::icc {

uint16_t U16(std::string_view b, size_t at) {
  // Going through uint8_t keeps bytes of 0x80 and up from being sign-extended where char is
  // signed.
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) << 8 | static_cast<uint8_t>(b[at + 1]));
}

uint32_t U32(std::string_view b, size_t at) { return uint32_t{U16(b, at)} << 16 | U16(b, at + 2); }

double S15Fixed16(std::string_view b, size_t at) {
  // The signed cast gives negative numbers: 0xFFFF0000 reads as -1.
  return static_cast<int32_t>(U32(b, at)) / 65536.0;
}

base::Result<Profile> Profile::Parse(std::string_view bytes) {
  constexpr size_t kHeader = 128, kEntry = 12;
  // The extra 4 bytes are the tag count, read at offset 128 below.
  if (bytes.size() < kHeader + 4 || bytes.size() > kMaxProfileBytes) return ErrInvalidProfile;
  if (bytes.substr(36, 4) != "acsp") return ErrInvalidProfile;
  Profile p;
  p.data_ = std::string(bytes);
  p.version_ = U32(bytes, 8);
  p.class_ = std::string(bytes.substr(12, 4));
  p.space_ = std::string(bytes.substr(16, 4));
  p.pcs_ = std::string(bytes.substr(20, 4));
  size_t declared = U32(bytes, 0);
  if (declared == 0 || declared > bytes.size()) declared = bytes.size();
  const uint32_t count = U32(bytes, kHeader);
  if (count > kMaxTags || kHeader + 4 + count * kEntry > bytes.size()) return ErrInvalidProfile;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t at = kHeader + 4 + i * kEntry;
    const size_t offset = U32(bytes, at + 4), size = U32(bytes, at + 8);
    // Testing the offset first keeps the subtraction from wrapping around.
    if (offset >= declared || size > declared - offset) continue;
    // try_emplace leaves an existing entry alone, so the first of duplicate signatures is kept.
    p.tags_.try_emplace(U32(bytes, at), Span{offset, size});
  }
  return p;
}

int Profile::Channels() const {
  for (std::string_view three :
       {"XYZ ", "YCbr", "Yxy ", "Lab ", "Luv ", "RGB ", "HLS ", "HSV ", "CMY "}) {
    if (space_ == three) return 3;
  }
  if (space_ == "GRAY") return 1;
  if (space_ == "CMYK") return 4;
  return 0;
}

std::optional<std::string_view> Profile::Tag(std::string_view sig) const {
  if (sig.size() != 4) return std::nullopt;
  auto it = tags_.find(U32(sig, 0));
  if (it == tags_.end()) return std::nullopt;
  return std::string_view(data_).substr(it->second.offset, it->second.size);
}

std::optional<std::array<double, 3>> Profile::Xyz(std::string_view sig) const {
  std::optional<std::string_view> t = Tag(sig);
  // 20 bytes are 8 ahead of the numbers plus three of 4 bytes each.
  if (!t || t->size() < 20 || t->substr(0, 4) != "XYZ ") return std::nullopt;
  return std::array<double, 3>{S15Fixed16(*t, 8), S15Fixed16(*t, 12), S15Fixed16(*t, 16)};
}

}  // namespace tavry::pdfrender::icc
