// The home membership document of a vault whose devices all belong to the one person who made
// it, founded in every device's store as the program would read it there: the first device's
// signing key is the founder's and an owner's, and each device is listed, and certified, under a
// member of its own id, since until person identities exist a device signs its changes as a user
// of its own id.
//
//   TAVRY_RETURN_IF_ERROR(MakeDevices({a, b}));
//   TAVRY_RETURN_IF_ERROR(FoundHomeManifest({a, b}));
#ifndef TAVRY_TWODEV_HOME_MANIFEST_H_
#define TAVRY_TWODEV_HOME_MANIFEST_H_

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"

namespace tavry::twodev {

// Founds the document at `at` (Unix ms) in the store of each device folder in `folders`, which
// MakeDevices made, the first the founder's; the first read, sign or store error.
base::Result<void> FoundHomeManifest(const std::vector<std::string>& folders, int64_t at);

}  // namespace tavry::twodev

#endif  // TAVRY_TWODEV_HOME_MANIFEST_H_
