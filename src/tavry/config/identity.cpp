/*
 * Keeps one identity record for the process, starting from the struct's defaults, and lays
 * environment values over it at start-up.
 */
#include "tavry/config/identity.h"

#include <cstdlib>

#include "base/path.h"

namespace tavry {
namespace {

AppIdentity& Mutable() {
  // Never deleted, so references from Identity stay valid even while static objects are destroyed
  // at exit.
  static AppIdentity* identity = new AppIdentity;
  return *identity;
}

void Override(std::string& value, const char* variable) {
  const char* v = std::getenv(variable);
  if (v != nullptr && *v != '\0') value = v;
}

}  // namespace

const AppIdentity& Identity() { return Mutable(); }

void ApplyEnvIdentity() {
  AppIdentity& id = Mutable();
  Override(id.app_name, "TAVRY_APP_NAME");
  Override(id.program_name, "TAVRY_PROGRAM_NAME");
  const char* dir = std::getenv("TAVRY_CONFIG_DIR");
  if (dir != nullptr && base::IsOneElement(dir)) id.config_dir_name = dir;
  Override(id.app_id, "TAVRY_APP_ID");
}

}  // namespace tavry
