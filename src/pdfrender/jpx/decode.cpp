#include "pdfrender/jpx/decode.h"

#include "pdfrender/jpx/errors.h"

namespace tavry::pdfrender::jpx {

base::Result<void> ReadHeader(J2k& j2k, Stream& stream) {
  j2k.header_image = Image{};
  return ReadHeaderProcedure(j2k, stream);
}

base::Result<std::unique_ptr<J2k>> OpenJ2K(std::span<const uint8_t> data, const Limits& limits) {
  if (data.size() > static_cast<uint64_t>(std::max<int64_t>(limits.max_data, 0))) {
    return ErrUnsupported;
  }
  return Guarded<std::unique_ptr<J2k>>([&]() -> base::Result<std::unique_ptr<J2k>> {
    auto j2k = std::make_unique<J2k>(limits);
    Stream stream(data);
    TAVRY_RETURN_IF_ERROR(ReadHeader(*j2k, stream));
    return j2k;
  });
}

}  // namespace tavry::pdfrender::jpx
