/*
 * Hands reads, writes and reseals on to the wrapped sealer with path, label and mode unchanged,
 * and converts between text and bytes on the way.
 */
#include "localsettings/device_sealer.h"

namespace tavry::localsettings {

base::Result<std::string> DeviceSealer::Read(const std::string& path, std::string_view label) {
  TAVRY_ASSIGN_OR_RETURN(std::vector<uint8_t> bytes, sealer_.Read(path, label));
  // Built from the byte range, so zero bytes inside the content do not cut it short.
  return std::string(bytes.begin(), bytes.end());
}

base::Result<void> DeviceSealer::Reseal(const std::string& path, std::string_view label,
                                        mode_t mode) {
  return sealer_.Reseal(path, label, mode);
}

base::Result<void> DeviceSealer::Write(const std::string& path, std::string_view label,
                                       std::string_view bytes, mode_t mode) {
  return sealer_.Write(path, label, base::Bytes(bytes), mode);
}

}  // namespace tavry::localsettings
