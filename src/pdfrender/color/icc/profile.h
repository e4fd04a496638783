// ICC profiles (versions 2 and 4 read alike) as embedded in PDF colour spaces: the header and
// the tag table, with each tag's bytes found by its signature.
//
//   base::Result<Profile> p = Profile::Parse(bytes);
//   if (!p.ok() && base::Is(p.error(), ErrUnsupportedProfile)) use_the_alternate();
//   std::optional<std::string_view> a2b0 = p->Tag("A2B0");
#ifndef TAVRY_PDFRENDER_COLOR_ICC_PROFILE_H_
#define TAVRY_PDFRENDER_COLOR_ICC_PROFILE_H_

#include <absl/container/flat_hash_map.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/result.h"

namespace tavry::pdfrender::icc {

// Malformed data, or data that cannot describe a transform to sRGB.
inline const base::Error ErrInvalidProfile = base::Error::New("icc: invalid profile");
// Well-formed, but of a kind the engine does not convert.
inline const base::Error ErrUnsupportedProfile = base::Error::New("icc: unsupported profile");

// Larger profiles are refused as invalid: embedded profiles are a few hundred kilobytes at most.
inline constexpr size_t kMaxProfileBytes = size_t{8} << 20;
inline constexpr uint32_t kMaxTags = 100;

// Immutable after Parse; safe to read from any thread.
class Profile {
 public:
  // Error: ErrInvalidProfile for data under 132 bytes or over kMaxProfileBytes, without the
  // "acsp" signature, or with more than 100 tags or a tag table past the data. Tags pointing
  // outside the declared size are dropped, not refused.
  static base::Result<Profile> Parse(std::string_view bytes);

  // Four characters each, trailing spaces kept ("RGB ", "Lab ").
  const std::string& device_class() const { return class_; }
  const std::string& space() const { return space_; }
  const std::string& pcs() const { return pcs_; }
  uint32_t version() const { return version_; }

  // 3 for the three-component data spaces, 1 for "GRAY", 4 for "CMYK", 0 for any other.
  int Channels() const;
  bool Has(std::string_view sig) const { return Tag(sig).has_value(); }
  // The stored tag's bytes, which live as long as the profile.
  std::optional<std::string_view> Tag(std::string_view sig) const;
  // An "XYZ " tag's three numbers; nothing when the tag is absent, short or of another type.
  std::optional<std::array<double, 3>> Xyz(std::string_view sig) const;

 private:
  struct Span {
    size_t offset = 0, size = 0;
  };

  std::string data_;
  std::string class_, space_, pcs_;
  uint32_t version_ = 0;
  absl::flat_hash_map<uint32_t, Span> tags_;  // by the signature read big-endian
};

// Big-endian numbers of tag data. REQUIRES: the bytes lie within `b`.
uint16_t U16(std::string_view b, size_t at);
uint32_t U32(std::string_view b, size_t at);
double S15Fixed16(std::string_view b, size_t at);

}  // namespace tavry::pdfrender::icc

#endif  // TAVRY_PDFRENDER_COLOR_ICC_PROFILE_H_
