// The one person whose devices the program's runs are: each run reads its identity from
// "user.json" of its settings folder, and a vault's devices sign as the user that identity
// gives there, so every run's folder must hold the same roots before the vault is founded for
// them.
//
//   TAVRY_ASSIGN_OR_RETURN(vident::Root person, SharePerson({config_a, config_b}));
#ifndef TAVRY_TWODEV_PERSON_H_
#define TAVRY_TWODEV_PERSON_H_

#include <string>
#include <vector>

#include "base/result.h"
#include "vident/roots.h"

namespace tavry::twodev {

// Brings the roots that any of `dirs` already holds into every one of them (a new root when none
// holds any), making a missing folder (0700) and file (0600); the primary root they then share.
// A file that cannot be read is never rewritten: its error, as is any make or write error, and
// "twodev: no identity folder" for none.
base::Result<vident::Root> SharePerson(const std::vector<std::string>& dirs);

}  // namespace tavry::twodev

#endif  // TAVRY_TWODEV_PERSON_H_
