// The directory of an organisation this person manages, from the page: the manager's release of
// removals the connector held back, and admitting the directory users it proposed.
#include <string>
#include <vector>

#include "orgs/directory_setup.h"
#include "orgs/front_entries.h"
#include "tavry/service/host_method_args.h"
#include "tavry/service/method_table.h"

namespace tavry {
namespace {

using appshell::Json;

// Arguments: organisation, the digest of the held removals as they were shown.
base::Result<Json> ApproveHeldRemovalsMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string org, TextArg(m.args, 0));
  TAVRY_ASSIGN_OR_RETURN(std::string digest, TextArg(m.args, 1));
  TAVRY_RETURN_IF_ERROR(
      orgs::ApproveHeldRemovals(*m.svc.person(), orgs::PersonDir(*m.svc.person()), org, digest));
  return Json();
}

// Arguments: organisation, the directory ids admitted.
base::Result<Json> AdmitDirectoryUsersMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string org, TextArg(m.args, 0));
  TAVRY_RETURN_IF_ERROR(orgs::AdmitDirectoryUsers(*m.svc.person(), orgs::PersonDir(*m.svc.person()),
                                                  org, host_args::Texts(m.args, 1)));
  return Json();
}

constexpr MethodEntry kRealmDirectoryMethods[] = {
    {"ApproveHeldRemovals", ApproveHeldRemovalsMethod, {}},
    {"AdmitDirectoryUsers", AdmitDirectoryUsersMethod, {}},
};

}  // namespace

std::span<const MethodEntry> RealmDirectoryMethods() { return kRealmDirectoryMethods; }

}  // namespace tavry
