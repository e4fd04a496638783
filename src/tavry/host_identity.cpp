/*
 * Answers identity questions from the settings folder alone: the folder lookup feeds the test for
 * user.json, while whatever needs a person set gives ErrNoPersonSet or null.
 */
#include "tavry/host_identity.h"

#include <sys/stat.h>

#include "base/path.h"
#include "reconcile/coordinator/person_set.h"
#include "tavry/app_config.h"

namespace tavry {
namespace {

class FolderIdentity : public HostIdentity {
 public:
  base::Result<std::string> IdentityDir() override {
    auto dir = SettingsDir();
    if (!dir.ok()) {
      return base::Error::New("this build cannot locate a configuration folder for identities");
    }
    return dir;
  }
  // A folder that cannot be located and a failed stat both read as no person; the && keeps *dir
  // from being read on an error.
  bool HasPerson() override {
    auto dir = IdentityDir();
    struct stat st;
    return dir.ok() && ::stat(base::JoinPath(*dir, "user.json").c_str(), &st) == 0;
  }
  base::Result<std::vector<PersonVault>> PersonVaults() override {
    return reconcile::ErrNoPersonSet;
  }
  bool HasRecoveryPhrase() override { return false; }
  base::Result<void> ReattachVault(const std::string&, const PersonVault&) override {
    return reconcile::ErrNoPersonSet;
  }
  reconcile::PersonSets* Sets() override { return nullptr; }
};

}  // namespace

std::shared_ptr<HostIdentity> MakeFolderIdentity() { return std::make_shared<FolderIdentity>(); }

}  // namespace tavry
