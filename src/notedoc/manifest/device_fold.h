// What the folding of device records keeps beside the folded record: every box pair and every
// recorded revocation of the concurrent copies, for the checks that choose among them.
#ifndef TAVRY_NOTEDOC_MANIFEST_DEVICE_FOLD_H_
#define TAVRY_NOTEDOC_MANIFEST_DEVICE_FOLD_H_

#include <string>
#include <vector>

#include "notedoc/manifest/devices.h"
#include "notedoc/manifest/statement_tries.h"

namespace tavry::notedoc {

struct DeviceDraft {
  Device device{};                       // folded; its box chosen among `boxes`
  std::vector<Statement> revocations{};  // every copy's, in visiting order
};

// The folded devices, each box chosen against `members` (verifying pairs first, then the
// byte-wise smaller key).
std::map<std::string, DeviceDraft> FoldDevices(const Reader& r, const MemberMap& members,
                                               const std::string& scope_id);

}  // namespace tavry::notedoc

#endif  // TAVRY_NOTEDOC_MANIFEST_DEVICE_FOLD_H_
