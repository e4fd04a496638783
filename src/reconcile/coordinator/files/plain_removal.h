// What removing the plain files once that mode is off did, and the pure rules it goes by.
#ifndef TAVRY_RECONCILE_COORDINATOR_FILES_PLAIN_REMOVAL_H_
#define TAVRY_RECONCILE_COORDINATOR_FILES_PLAIN_REMOVAL_H_

#include <string>
#include <string_view>

#include "base/result.h"

namespace tavry::reconcile {

struct PlainFileRemoval {
  int notes = 0;             // note files removed from the vault folder
  int trashed = 0;           // files removed from the trash folder
  int assets = 0;            // attachment files removed from the top-level "assets" folder
  int set_aside = 0;         // files whose text was first set aside in the salvage folder
  int kept = 0;              // attachment and other trash files the store does not hold whole
  int untouched = 0;         // note files this device never wrote
  base::Result<void> error;  // every failure, one per line; the counts say what was done
  int Total() const { return notes + trashed + assets; }
};

// The name a trashed copy stands for: trailing ".<digits>" suffixes of the last element dropped
// ("Notes/a.md.2" -> "Notes/a.md", "b.md.1.3" -> "b.md"); "summary.old" stays.
std::string TrashedName(std::string_view name);

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_FILES_PLAIN_REMOVAL_H_
