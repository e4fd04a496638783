#include "orgs/realm_rotation.h"

#include <mutex>

#include "base/log.h"

namespace tavry::orgs {
namespace {

std::mutex& AskedMu() {
  static std::mutex mu;
  return mu;
}

std::vector<std::string>& Asked() {
  static std::vector<std::string> asked;
  return asked;
}

}  // namespace

base::Result<void> RotateRealm(reconcile::PersonContext&, const std::string&,
                               const std::string& org) {
  std::lock_guard lock(AskedMu());
  Asked().push_back(org);
  return base::Ok();
}

void RotateRealmAfter(reconcile::PersonContext& person, const std::string& dir,
                      const std::string& org, std::string_view after) {
  auto moved = RotateRealm(person, dir, org);
  if (moved.ok() || base::Is(moved.error(), ErrAnotherOwner)) return;
  base::Logf("[sync] realm: the plan's next generation after {} (the upkeep tries again): {}",
             after, moved.error().Text());
}

std::vector<std::string> RealmRotationsAsked() {
  std::lock_guard lock(AskedMu());
  return Asked();
}

}  // namespace tavry::orgs
