/*
 * Turns starting at login on or off by writing or deleting one desktop entry: ApplyAutostart takes
 * the place from AutostartPath and, when switching on, the contents from AutostartText.
 */
#include "desktop/autostart.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>

#include "atomicfile/atomicfile.h"
#include "base/fs.h"
#include "base/os_error.h"
#include "base/user_dirs.h"

namespace tavry::desktop {
base::Result<std::string> AutostartPath(const std::string& app_id) {
  TAVRY_ASSIGN_OR_RETURN(std::string config, base::UserConfigDir());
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
    // Cutting at the last slash leaves the autostart folder, which has to exist before the file
    // can be written into it.
    TAVRY_RETURN_IF_ERROR(base::MakeDirs(path.substr(0, path.rfind('/')), 0755));
    return atomicfile::WriteFile(path, AutostartText(e), 0644);
  }
  if (std::remove(path.c_str()) != 0 && errno != ENOENT) {
    return base::OsError("remove", path, errno);
  }
  return {};
}

}  // namespace tavry::desktop
