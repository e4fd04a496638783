#include "desktop/autostart.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "atomicfile/atomicfile.h"
#include "base/fs.h"
#include "base/os_error.h"

namespace tavry::desktop {
namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

}  // namespace

base::Result<std::string> AutostartPath(const std::string& app_id) {
  std::string config = Env("XDG_CONFIG_HOME");
  if (config.empty()) {
    std::string home = Env("HOME");
    if (home.empty()) return base::Error::New("the user's configuration directory is unknown");
    config = home + "/.config";
  }
  return config + "/autostart/" + app_id + ".desktop";
}

std::string AutostartText(const AutostartEntry& e) {
  return fmt::format(
      "[Desktop Entry]\nType=Application\nName={}\nComment={}\nExec={}\nIcon={}\n"
      "Terminal=false\nX-GNOME-Autostart-enabled=true\n",
      e.name, e.comment, e.exec, e.icon);
}

base::Result<void> ApplyAutostart(const AutostartEntry& e) {
  TAVRY_ASSIGN_OR_RETURN(std::string path, AutostartPath(e.id));
  if (e.on) {
    TAVRY_RETURN_IF_ERROR(base::MakeDirs(path.substr(0, path.rfind('/')), 0755));
    return atomicfile::WriteFile(path, AutostartText(e), 0644);
  }
  if (std::remove(path.c_str()) != 0 && errno != ENOENT) {
    return base::OsError("remove", path, errno);
  }
  return {};
}

}  // namespace tavry::desktop
