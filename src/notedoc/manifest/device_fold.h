// What the folding of device records keeps beside the folded record: every box pair and every
// recorded revocation of the concurrent copies, for the checks that choose among them.
#ifndef TAVRY_NOTEDOC_MANIFEST_DEVICE_FOLD_H_
#define TAVRY_NOTEDOC_MANIFEST_DEVICE_FOLD_H_

#include <string>
#include <vector>

#include "notedoc/manifest/devices.h"

namespace tavry::notedoc {

struct CopyRevocation {
  int64_t at = 0;
  std::string by{};
  ByteString sig{};
  int64_t gen = 0;
};

struct DeviceDraft {
  Device device{};                            // folded; its box chosen among `boxes`
  std::vector<CopyRevocation> revocations{};  // each copy's with `at` above 0, in visiting order
};

// The folded devices, each box chosen against `members` (verifying pairs first, then the
// byte-wise smaller key).
std::map<std::string, DeviceDraft> FoldDevices(const Reader& r, const MemberMap& members,
                                               const std::string& scope_id);

}  // namespace tavry::notedoc

#endif  // TAVRY_NOTEDOC_MANIFEST_DEVICE_FOLD_H_
