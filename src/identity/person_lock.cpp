#include "identity/person_lock.h"

#include <optional>

#include "atrest/atrest.h"
#include "base/fs.h"
#include "base/os_error.h"
#include "identity/person_file.h"

namespace tavry::identity {
namespace {

using Cache = reconcile::PersonContext::SetCache;

// What the set in "person.json" of `dir` would be read under now; nothing when the file is
// missing or cannot be looked at.
std::optional<Cache> CacheKey(const std::string& dir) {
  auto st = base::Lstat(PersonFilePath(dir));
  if (!st.ok()) return std::nullopt;
  Cache key;
  key.dir = dir;
  key.dev = st->st_dev;
  key.ino = st->st_ino;
  key.size = st->st_size;
  key.mtime_ns = int64_t{st->st_mtim.tv_sec} * 1'000'000'000 + st->st_mtim.tv_nsec;
  key.mode = atrest::Mode();
  if (auto k = atrest::Key()) key.key.assign(k->begin(), k->end());
  return key;
}

// LoadPersonSet, answered from the last read or write while the file and protection are the
// same: a large set is decoded once, not at every edit.
base::Result<std::shared_ptr<const vsync::PersonSet>> SharedThroughCache(
    reconcile::PersonContext& person, const std::string& dir)
    ABSL_EXCLUSIVE_LOCKS_REQUIRED(person.mutex()) {
  Cache& cache = person.set_cache();
  std::optional<Cache> key = CacheKey(dir);
  if (key && cache.set && cache.Same(*key)) return cache.set;
  TAVRY_ASSIGN_OR_RETURN(vsync::PersonSet set, LoadPersonSet(dir));
  auto shared = std::make_shared<const vsync::PersonSet>(std::move(set));
  if (key) {
    *key = CacheKey(dir).value_or(Cache{});  // the file may have changed while it was read
    key->set = shared;
    cache = std::move(*key);
  }
  return shared;
}

base::Result<vsync::PersonSet> LoadThroughCache(reconcile::PersonContext& person,
                                                const std::string& dir)
    ABSL_EXCLUSIVE_LOCKS_REQUIRED(person.mutex()) {
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<const vsync::PersonSet> set,
                         SharedThroughCache(person, dir));
  return *set;
}

void RememberSaved(reconcile::PersonContext& person, const std::string& dir,
                   const vsync::PersonSet& set) ABSL_EXCLUSIVE_LOCKS_REQUIRED(person.mutex()) {
  std::optional<Cache> key = CacheKey(dir);
  if (!key) {
    person.set_cache() = Cache{};
    return;
  }
  key->set = std::make_shared<const vsync::PersonSet>(set);
  person.set_cache() = std::move(*key);
}

}  // namespace

base::Result<UpdatedSet> UpdatePersonSet(reconcile::PersonContext& person, const std::string& dir,
                                         const std::function<bool(vsync::PersonSet&)>& edit) {
  reconcile::PersonContext::Lock lock(person);
  TAVRY_ASSIGN_OR_RETURN(vsync::PersonSet set, LoadThroughCache(person, dir));
  if (!edit(set)) return UpdatedSet{std::move(set), false};
  auto saved = SavePersonSet(dir, set);
  if (!saved.ok()) {
    person.set_cache() = Cache{};
    return saved.error();
  }
  RememberSaved(person, dir, set);
  return UpdatedSet{std::move(set), true};
}

base::Result<vsync::PersonSet> LoadPersonSetLocked(reconcile::PersonContext& person,
                                                   const std::string& dir) {
  reconcile::PersonContext::Lock lock(person);
  auto set = LoadThroughCache(person, dir);
  if (set.ok() && person.hooks().remember_pins) person.hooks().remember_pins(*set);
  return set;
}

base::Result<std::shared_ptr<const vsync::PersonSet>> PeekPersonSetLocked(
    reconcile::PersonContext& person, const std::string& dir) {
  reconcile::PersonContext::Lock lock(person);
  auto set = SharedThroughCache(person, dir);
  if (set.ok() && person.hooks().remember_pins) person.hooks().remember_pins(**set);
  return set;
}

base::Result<ResealRead> ReadPersonSetForReseal(reconcile::PersonContext& person) {
  TAVRY_ASSIGN_OR_RETURN(std::string dir, person.IdentityDir());
  reconcile::PersonContext::Lock lock(person);
  auto there = base::Lstat(PersonFilePath(dir));
  if (!there.ok() && base::Is(there.error(), base::ErrNotExist)) {
    return ResealRead{EmptyPersonSet()};
  }
  TAVRY_ASSIGN_OR_RETURN(vsync::PersonSet set, LoadPersonSet(dir));
  return ResealRead{std::move(set), true};
}

base::Result<void> WritePersonSetForReseal(reconcile::PersonContext& person,
                                           const vsync::PersonSet& set) {
  TAVRY_ASSIGN_OR_RETURN(std::string dir, person.IdentityDir());
  reconcile::PersonContext::Lock lock(person);
  person.set_cache() = Cache{};
  return SavePersonSet(dir, set);
}

}  // namespace tavry::identity
