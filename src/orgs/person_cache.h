// The person-wide material the organisation code reads again and again: the person set and the
// identity root of an identity folder, each served from a process-wide cache while its file
// ("person.json", "user.json") keeps its modification time and size.
//
//   TAVRY_ASSIGN_OR_RETURN(auto set, PersonSnapshot(person, dir));   // read-only
//   std::optional<base::Key32> root = RootSecret(dir);
//
// A file replaced by one of the same size and modification time is not noticed; every change
// the program makes itself moves the stamp.
//
// Thread safety: any thread. One mutex guards both caches' look-ups and stores, and is never held
// while a file is read, so two callers may both read on a miss (the later store wins).
#ifndef TAVRY_ORGS_PERSON_CACHE_H_
#define TAVRY_ORGS_PERSON_CACHE_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "base/secret.h"
#include "reconcile/coordinator/person_context.h"
#include "vsync/person/person_set.h"

namespace tavry::orgs {

struct FileStamp {
  int64_t mtime_ns = 0;
  int64_t size = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The stamp of the file at `path`; nothing when it cannot be examined.
std::optional<FileStamp> StampOf(const std::string& path);

// The person set of `dir`. When "person.json" cannot be examined it is still loaded, uncached;
// a failed load caches nothing.
base::Result<std::shared_ptr<const vsync::PersonSet>> PersonSnapshot(
    reconcile::PersonContext& person, const std::string& dir);

// The current identity root of "user.json" in `dir`; nothing when the file is missing,
// unreadable, or protected and closed on this device.
std::optional<base::Key32> RootSecret(const std::string& dir);

}  // namespace tavry::orgs

#endif  // TAVRY_ORGS_PERSON_CACHE_H_
