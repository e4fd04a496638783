// One document of a vandalism comparison, with what the checks read of it built once and only
// when a check needs it.
#ifndef TAVRY_NOTEDOC_MANIFEST_VANDALISM_SIDE_H_
#define TAVRY_NOTEDOC_MANIFEST_VANDALISM_SIDE_H_

#include <optional>
#include <string>

#include "notedoc/manifest/safeguards.h"

namespace tavry::notedoc {

class VandalismSide {
 public:
  explicit VandalismSide(const Reader& r) : r_(r) {}
  VandalismSide(const VandalismSide&) = delete;
  VandalismSide& operator=(const VandalismSide&) = delete;

  const Reader& reader() const { return r_; }
  Checked& checked();
  const MemberMap& raw() { return checked().raw(); }
  // Devices with their revocations verified.
  const DeviceMap& devices();
  // Whether member `id`'s chain leads back to `founder` over this document's raw members,
  // invitations and verified removals.
  bool Admitted(const std::string& id, const ByteString& founder, const std::string& scope_id);

 private:
  const Reader& r_;
  std::optional<Checked> checked_;
  std::optional<DeviceMap> devices_;
  std::optional<ChainWalk> walk_;
};

std::string VandalizedMembers(VandalismSide& before, VandalismSide& after,
                              const std::string& scope_id);
std::string VandalizedDevices(VandalismSide& before, VandalismSide& after);

}  // namespace tavry::notedoc

#endif  // TAVRY_NOTEDOC_MANIFEST_VANDALISM_SIDE_H_
