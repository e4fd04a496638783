// The application's identity: the names it shows and files itself under, the key that makes a
// second launch hand its words to the running process, and the hub it talks to.
//
//   ApplyEnvIdentity();                       // TAVRY_APP_NAME and friends, once at start-up
//   std::string title = Identity().app_name;  // "Tavry"
//
// Thread safety: ApplyEnvIdentity runs once at start-up before any other thread; Identity may then
// be read from any thread.
#ifndef TAVRY_TAVRY_CONFIG_IDENTITY_H_
#define TAVRY_TAVRY_CONFIG_IDENTITY_H_

#include <string>

namespace tavry {

// The hub this build talks to when TAVRY_HUB_URL names none: accounts and reports alike.
inline constexpr char kDefaultHub[] = "https://hub.tavry.app";

struct AppIdentity {
  std::string app_name = "Tavry";
  std::string program_name = "tavry";
  // A folder name below the user's configuration directory, never a path.
  std::string config_dir_name = "tavry";
  std::string app_id = "app.tavry.Tavry";
};

const AppIdentity& Identity();

// Replaces each name with TAVRY_APP_NAME, TAVRY_PROGRAM_NAME, TAVRY_CONFIG_DIR or TAVRY_APP_ID when
// that variable is set and not empty. A TAVRY_CONFIG_DIR holding a "/" or naming "." or ".." is
// ignored: it names one folder, and must not move the settings elsewhere.
void ApplyEnvIdentity();

}  // namespace tavry

#endif  // TAVRY_TAVRY_CONFIG_IDENTITY_H_
