/*
 * Keeps a stored choice and the desktop's autostart entry in step. SetStartAtLogin stores the
 * choice before applying it, and EnsureAutostart applies the stored one again at start-up. Both
 * compare the running identifier with the built-in one first, so a run under another identifier
 * leaves the choice alone.
 */
#include "tavry/shell/start_at_login.h"

#include <filesystem>
#include <iostream>
#include <system_error>

#include "desktop/autostart.h"
#include "i18n/catalog.h"
#include "i18n/i18n.h"
#include "tavry/config/app_config.h"
#include "tavry/config/identity.h"

namespace tavry {
namespace {

bool BuiltinIdentity() { return Identity().app_id == AppIdentity().app_id; }

}  // namespace

bool StartAtLogin() {
  if (!BuiltinIdentity()) return false;
  return LoadAppConfig().start_at_login.value_or(true);
}

base::Result<void> SetStartAtLogin(bool on) {
  if (!BuiltinIdentity()) return {};
  UpdateAppConfig([on](AppConfig& c) {
    c.start_at_login = on;
    return true;
  });
  return ApplyStartAtLogin(on);
}

std::string AutostartExec(const std::string& path) {
  std::error_code ec;
  std::filesystem::path resolved = std::filesystem::canonical(path, ec);
  return (ec ? path : resolved.string()) + " --background";
}

base::Result<void> ApplyStartAtLogin(bool on) {
  if (!BuiltinIdentity()) return {};
  desktop::AutostartEntry e;
  e.id = Identity().app_id;
  e.on = on;
  // Turning off needs only the identifier, so a program path that cannot be read does not stop it.
  if (on) {
    std::error_code ec;
    // On Linux this link names the running binary, so after the program has moved, the next
    // EnsureAutostart writes its new path.
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return base::Error::New("the program's path is unknown: " + ec.message());
    e.name = Identity().app_name;
    e.comment = i18n::Tr(i18n::kTagline);
    e.exec = AutostartExec(self.string());
    e.icon = Identity().program_name;
  }
  return desktop::ApplyAutostart(e);
}

void EnsureAutostart() {
  base::Result<void> r;
  if (BuiltinIdentity()) {
    r = ApplyStartAtLogin(StartAtLogin());
  } else {
    // Goes to the desktop directly, because ApplyStartAtLogin returns early here and would leave
    // this identifier's entry in place.
    desktop::AutostartEntry e;
    e.id = Identity().app_id;
    r = desktop::ApplyAutostart(e);
  }
  if (!r.ok()) std::cerr << "[autostart] " << r.error().Text() << "\n";
}

}  // namespace tavry
