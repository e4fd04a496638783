/*
 * Serves person sets and identity roots from memory while the file's stamp equals the one stored
 * beside them. Both look-ups go the same way: stamp the file, compare under the mutex, read
 * without it, then store under the stamp taken first. A file that changes during the read is
 * therefore kept under its old stamp, and the next call reads it again.
 */
#include "orgs/person_cache.h"

#include <map>

#include "base/fs.h"
#include "base/mutex.h"
#include "identity/person_file.h"
#include "identity/person_lock.h"
#include "vident/roots.h"

namespace tavry::orgs {
namespace {

struct Caches {
  struct Set {
    FileStamp stamp;
    std::shared_ptr<const vsync::PersonSet> set;
  };
  struct Root {
    FileStamp stamp;
    base::Key32 root;
  };
  base::Mutex mu;
  std::map<std::string, Set> sets ABSL_GUARDED_BY(mu);
  std::map<std::string, Root> roots ABSL_GUARDED_BY(mu);
};

Caches& TheCaches() {
  static auto* caches = new Caches;  // lives for the process
  return *caches;
}

std::string UserFile(const std::string& dir) { return dir + "/user.json"; }

}  // namespace

// Lstat examines a symbolic link itself, not its target. The time is joined into nanoseconds: 2 s
// and 5 ns give 2'000'000'005.
std::optional<FileStamp> StampOf(const std::string& path) {
  auto st = base::Lstat(path);
  if (!st.ok()) return std::nullopt;
  return FileStamp{int64_t{st->st_mtim.tv_sec} * 1'000'000'000 + st->st_mtim.tv_nsec,
                   static_cast<int64_t>(st->st_size)};
}

base::Result<std::shared_ptr<const vsync::PersonSet>> PersonSnapshot(
    reconcile::PersonContext& person, const std::string& dir) {
  Caches& c = TheCaches();
  std::optional<FileStamp> stamp = StampOf(identity::PersonFilePath(dir));
  if (stamp) {
    base::MutexLock lock(c.mu);
    auto it = c.sets.find(dir);
    // The caller shares ownership of the set, so it stays valid after a later store replaces the
    // cache entry.
    if (it != c.sets.end() && it->second.stamp == *stamp) return it->second.set;
  }
  TAVRY_ASSIGN_OR_RETURN(vsync::PersonSet loaded, identity::LoadPersonSetLocked(person, dir));
  auto set = std::make_shared<const vsync::PersonSet>(std::move(loaded));
  if (stamp) {
    base::MutexLock lock(c.mu);
    c.sets[dir] = Caches::Set{*stamp, set};
  }
  return set;
}

std::optional<base::Key32> RootSecret(const std::string& dir) {
  Caches& c = TheCaches();
  const std::string path = UserFile(dir);
  std::optional<FileStamp> stamp = StampOf(path);
  if (!stamp) return std::nullopt;
  {
    base::MutexLock lock(c.mu);
    auto it = c.roots.find(dir);
    if (it != c.roots.end() && it->second.stamp == *stamp) return it->second.root;
  }
  auto bytes = base::ReadFile(path);
  if (!bytes.ok()) return std::nullopt;
  auto root = vident::Parse(*bytes);
  // Wiped before the parse result is looked at, so the raw bytes are cleared on the failure path
  // too.
  base::Wipe(bytes->data(), bytes->size());
  if (!root.ok()) return std::nullopt;
  base::MutexLock lock(c.mu);
  c.roots[dir] = Caches::Root{*stamp, *root};
  return *root;
}

}  // namespace tavry::orgs
