#include "identity/person_lock.h"

#include "base/fs.h"
#include "base/os_error.h"
#include "identity/person_file.h"

namespace tavry::identity {

base::Result<UpdatedSet> UpdatePersonSet(reconcile::PersonContext& person, const std::string& dir,
                                         const std::function<bool(vsync::PersonSet&)>& edit) {
  reconcile::PersonContext::Lock lock(person);
  TAVRY_ASSIGN_OR_RETURN(vsync::PersonSet set, LoadPersonSet(dir));
  if (!edit(set)) return UpdatedSet{std::move(set), false};
  TAVRY_RETURN_IF_ERROR(SavePersonSet(dir, set));
  return UpdatedSet{std::move(set), true};
}

base::Result<vsync::PersonSet> LoadPersonSetLocked(reconcile::PersonContext& person,
                                                   const std::string& dir) {
  reconcile::PersonContext::Lock lock(person);
  auto set = LoadPersonSet(dir);
  if (set.ok() && person.hooks().remember_pins) person.hooks().remember_pins(*set);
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
  return SavePersonSet(dir, set);
}

}  // namespace tavry::identity
