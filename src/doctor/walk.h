// The note files of a vault folder as the doctor counts them: every ".md" and ".svg" file (in any
// case) outside hidden folders and the root's attachment folder "assets". Links are not followed:
// a linked folder is not entered and a linked file is not counted, so the walk stays inside the
// vault and ends.
//
//   auto walked = WalkVaultNotes(root, [&](const std::string& rel) { return index.contains(rel);
//   });
//
// Thread safety: reads the file system only.
#ifndef TAVRY_DOCTOR_WALK_H_
#define TAVRY_DOCTOR_WALK_H_

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace tavry::doctor {

struct Walked {
  int files = 0;                       // note files walked
  std::vector<std::string> untracked;  // vault-relative paths `known` did not know, sorted
  std::optional<base::Error> error;    // the walk's own error: the vault folder did not list
};

// Each directory's entries in lexical order; an entry that cannot be examined is skipped, a
// directory with its contents.
Walked WalkVaultNotes(const std::string& root,
                      const std::function<bool(const std::string&)>& known);

}  // namespace tavry::doctor

#endif  // TAVRY_DOCTOR_WALK_H_
