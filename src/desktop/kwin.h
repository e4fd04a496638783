// Raising one of the program's windows through KDE's window manager, where the toolkit alone
// cannot bring it forward: a one-line script that finds the window of this process with the
// caption and activates it, loaded, run, unloaded and deleted within one call.
//
//   if (!KWinActivate("tavry", "Plans · Tavry")) Remap(window);
//
// The script is written in a folder only this user can read (XDG_RUNTIME_DIR, else a fresh
// folder of its own in the temporary folder, removed afterwards), created exclusively and never
// through a link, so no other local user can swap the script KWin runs. Every bus call has a
// 2 s deadline; the call blocks for at most three of them, so callers keep it off the main
// thread.
//
// Thread safety: any thread, also several at once (each script has a name of its own).
#ifndef TAVRY_DESKTOP_KWIN_H_
#define TAVRY_DESKTOP_KWIN_H_

#include <string>

namespace tavry::desktop {

// True when KWin ran the script (also when no window matched); false without a session bus,
// without KWin, when scripting is refused or the script cannot be written.
bool KWinActivate(const std::string& name, const std::string& caption);

// The script's text for this process and the caption, the caption written as a JSON string.
std::string KWinScript(int pid, const std::string& caption);

}  // namespace tavry::desktop

#endif  // TAVRY_DESKTOP_KWIN_H_
