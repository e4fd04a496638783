// The device's state sealer (statefile) in the shape this package and the vault take.
//
//   localsettings::DeviceSealer sealer(statefile::Sealer::New(pub, priv));
//   auto settings = localsettings::Load(root, &sealer);
#ifndef TAVRY_LOCALSETTINGS_DEVICE_SEALER_H_
#define TAVRY_LOCALSETTINGS_DEVICE_SEALER_H_

#include <utility>

#include "localsettings/localsettings.h"
#include "statefile/statefile.h"

namespace tavry::localsettings {

class DeviceSealer : public Sealer {
 public:
  explicit DeviceSealer(statefile::Sealer sealer) : sealer_(std::move(sealer)) {}

  base::Result<std::string> Read(const std::string& path, std::string_view label) override;
  base::Result<void> Reseal(const std::string& path, std::string_view label, mode_t mode) override;
  base::Result<void> Write(const std::string& path, std::string_view label, std::string_view bytes,
                           mode_t mode) override;

 private:
  statefile::Sealer sealer_;
};

}  // namespace tavry::localsettings

#endif  // TAVRY_LOCALSETTINGS_DEVICE_SEALER_H_
