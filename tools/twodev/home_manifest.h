// The home membership document of a vault whose devices all belong to the one person who made
// it, founded in every device's store as the program would read it there: that person's user in
// the vault (from their primary root) is its founder and owner, and every device is recorded and
// certified under it, just as each device's own adoption at opening would record itself, so the
// program finds nothing to add and each device believes the changes the others sign; and the
// vault's bucket-admin key is published in it, as the founder's first open does, so that a
// member's copy finds the buckets the devices sync through.
//
//   TAVRY_RETURN_IF_ERROR(MakeDevices({a, b}));
//   TAVRY_ASSIGN_OR_RETURN(vident::Root person, SharePerson({config_a, config_b}));
//   TAVRY_RETURN_IF_ERROR(FoundHomeManifest({a, b}, person, now));
#ifndef TAVRY_TWODEV_HOME_MANIFEST_H_
#define TAVRY_TWODEV_HOME_MANIFEST_H_

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "vident/roots.h"

namespace tavry::twodev {

// Founds the document at `at` (Unix ms) for `person` in the store of each device folder in
// `folders`, which MakeDevices made, the first the founder's; the first read, sign or store
// error.
base::Result<void> FoundHomeManifest(const std::vector<std::string>& folders,
                                     const vident::Root& person, int64_t at);

}  // namespace tavry::twodev

#endif  // TAVRY_TWODEV_HOME_MANIFEST_H_
