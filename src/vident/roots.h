// A person's identity roots and the identity file ("user.json") that keeps them on a device,
// outside every vault: in the clear in protection mode "none", otherwise sealed under the
// process's at-rest key with only the fields that carry no secret readable.
//
//   auto loaded = LoadOrCreate(dir + "/user.json");     // mints a root on a fresh device
//   auto parsed = ParseRoots(bytes);
//   auto merged = parsed->roots.Merge(roots_from_another_device);
//   if (merged.changed) write(Marshal(FileFor(merged.roots)));
#ifndef TAVRY_VIDENT_ROOTS_H_
#define TAVRY_VIDENT_ROOTS_H_

#include <string>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "base/secret.h"
#include "vident/identity.h"
#include "vident/protection.h"

namespace tavry::vident {

inline const base::Error ErrUnreadable =
    base::Error::New("vident: the identity file is unreadable");
inline const base::Error ErrProtected =
    base::Error::New("vident: the identity file is protected and cannot be opened here");

inline constexpr std::string_view kWarning =
    "This file is your Tavry identity. It is NOT stored in any vault, so a vault backup does not "
    "contain it. Losing it does not lose your notes, but it does lose who you are to the people "
    "you share with.";

struct RootEntry {
  base::SecretBytes root;  // 32 bytes when well formed
  int64_t created_at = 0;  // Unix milliseconds
};

// The merged roots of a person, oldest first (equal times by the roots' bytes). Never changed in
// place.
class Roots {
 public:
  Roots() = default;
  bool empty() const { return entries_.empty(); }
  // REQUIRES: !empty().
  Root Primary() const;
  std::vector<Root> Others() const;
  std::vector<Root> All() const;
  std::vector<RootEntry> Entries() const { return entries_; }

  // The roots with `incoming` added: entries whose root is not 32 bytes or already known (even
  // with another time) are skipped.
  struct Merged;
  Merged Merge(const std::vector<RootEntry>& incoming) const;

 private:
  friend Roots RootsOf(std::vector<RootEntry> entries);
  std::vector<RootEntry> entries_;
};

struct Roots::Merged {
  Roots roots;
  bool changed = false;
};

// The roots of a non-empty list, sorted.
Roots RootsOf(std::vector<RootEntry> entries);

struct UserFile {
  int64_t version = 0;
  vident::Protection protection;
  base::SecretBytes root;  // empty when sealed
  int64_t created_at = 0;
  std::vector<RootEntry> roots;  // empty when sealed
  std::string warning;
  std::vector<uint8_t> sealed;  // empty in mode "none"
};

// 32 bytes from the secure random source.
base::Result<Root> NewRoot();
// A new file for one root, in the process's current mode and salt, created now.
UserFile NewUserFile(const Root& root);
// A new file for a merged set. REQUIRES: !roots.empty().
UserFile FileFor(const Roots& roots);
// The stored form. In a protected mode the roots are sealed under the at-rest key; with no key
// set that fails (wrapping ErrProtected) rather than write the roots in the clear. Unknown modes
// fail too.
base::Result<std::string> Marshal(const UserFile& file);

struct ParsedRoots {
  Roots roots;
  UserFile file;
};
// Reads a stored file. Errors wrap ErrUnreadable (bad JSON, a root of the wrong length) or
// ErrProtected (no key, a key that does not open it — wrapping the at-rest error too — or an
// unknown mode).
base::Result<ParsedRoots> ParseRoots(std::string_view bytes);
// ParseRoots, keeping only the primary root.
base::Result<Root> Parse(std::string_view bytes);

struct Loaded {
  Root root;
  bool created = false;
};
// The primary root of the file at `path`; a missing file is created (atomically, 0600) with a new
// root. A file that exists but cannot be read or parsed is never overwritten.
base::Result<Loaded> LoadOrCreate(const std::string& path);

}  // namespace tavry::vident

#endif  // TAVRY_VIDENT_ROOTS_H_
