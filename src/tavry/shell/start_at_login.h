// Starting the program at login: the choice in the settings (on unless turned off) and the
// autostart entry that carries it out, kept only under the built-in application identifier.
//
//   if (StartAtLogin()) ...;
//   SetStartAtLogin(false);   // stores the choice, removes the entry
//   EnsureAutostart();        // at start-up: the entry follows the choice and the program
//
// Thread safety: any thread; the settings go through their one lock.
#ifndef TAVRY_TAVRY_SHELL_START_AT_LOGIN_H_
#define TAVRY_TAVRY_SHELL_START_AT_LOGIN_H_

#include <string>

#include "base/result.h"

namespace tavry {

// False under a foreign application identifier; else the setting, on when missing.
bool StartAtLogin();
// Under a foreign identifier nothing happens. Otherwise stores the choice, then writes or
// removes the entry (its error is returned; the choice stays stored).
base::Result<void> SetStartAtLogin(bool on);
// The entry brought in line at start-up: under a foreign identifier that identifier's entry is
// removed. An error is written to standard error as one "[autostart]" line.
void EnsureAutostart();
// Writes (on) or removes the entry of the built-in identifier; nothing under a foreign one.
base::Result<void> ApplyStartAtLogin(bool on);

// The entry's command for the program at `path`: its symbolic links resolved (the path as given
// when that fails) and " --background".
std::string AutostartExec(const std::string& path);

}  // namespace tavry

#endif  // TAVRY_TAVRY_SHELL_START_AT_LOGIN_H_
