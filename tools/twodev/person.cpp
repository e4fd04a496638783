/*
 * Gives several settings folders one common identity in two passes: the first collects the roots
 * they already hold, the second writes the collection into each folder.
 */
#include "twodev/person.h"

#include "base/fs.h"
#include "base/path.h"
#include "base/secret.h"
#include "identity/identity.h"

namespace tavry::twodev {
namespace {

std::string FileIn(const std::string& dir) { return base::JoinPath(dir, "user.json"); }

}  // namespace

base::Result<vident::Root> SharePerson(const std::vector<std::string>& dirs) {
  if (dirs.empty()) return base::Error::New("twodev: no identity folder");
  std::vector<vident::RootEntry> entries;
  for (const std::string& dir : dirs) {
    const std::vector<vident::RootEntry> held = identity::LocalRootsAt(FileIn(dir));
    entries.insert(entries.end(), held.begin(), held.end());
  }
  for (const std::string& dir : dirs) {
    TAVRY_RETURN_IF_ERROR(base::MakeDirs(dir, 0700));
    // True at most for the first folder. With two empty folders, the first creates a root and the
    // second adopts that same one.
    if (entries.empty()) {
      TAVRY_RETURN_IF_ERROR(vident::LoadOrCreate(FileIn(dir)));
      entries = identity::LocalRootsAt(FileIn(dir));
    }
    TAVRY_RETURN_IF_ERROR(identity::AdoptRootsAt(FileIn(dir), entries));
  }
  TAVRY_ASSIGN_OR_RETURN(std::string bytes, base::ReadFile(FileIn(dirs[0])));
  TAVRY_ASSIGN_OR_RETURN(vident::ParsedRoots parsed, vident::ParseRoots(bytes));
  // The raw text of the identity file is overwritten once it has been parsed.
  base::Wipe(bytes.data(), bytes.size());
  return parsed.roots.Primary();
}

}  // namespace tavry::twodev
