// The autostart entry: the desktop entry in the user's "autostart" folder that starts the program
// at login.
//
//   auto path = AutostartPath("app.tavry.Tavry");   // ~/.config/autostart/app.tavry.Tavry.desktop
//   ApplyAutostart({.id = id, .on = true, .name = "Tavry", .exec = "/usr/bin/tavry --background"});
//
// Thread safety: any thread; two writers of the same entry leave one of their texts whole.
#ifndef TAVRY_DESKTOP_AUTOSTART_H_
#define TAVRY_DESKTOP_AUTOSTART_H_

#include <string>

#include "base/result.h"

namespace tavry::desktop {

// "<config>/autostart/<id>.desktop", the configuration directory being XDG_CONFIG_HOME, else
// ".config" in HOME. Fails when neither is set.
base::Result<std::string> AutostartPath(const std::string& app_id);

struct AutostartEntry {
  std::string id;  // the application identifier
  bool on = false;
  std::string name, comment, exec, icon;
};

// The entry's text.
std::string AutostartText(const AutostartEntry& e);

// On: makes the folder (0755) and replaces the entry atomically (0644). Off: deletes it; a
// missing entry is no error.
base::Result<void> ApplyAutostart(const AutostartEntry& e);

}  // namespace tavry::desktop

#endif  // TAVRY_DESKTOP_AUTOSTART_H_
