// The icon files of a face in the user's hicolor theme and the application's desktop entry
// pointing at them, so that launchers, task bars and window switchers wear the vault's colours.
//
//   TAVRY_RETURN_IF_ERROR(InstallDesktopIcon({.hue = 120, .dark = true}));
//
// Only an application that has a desktop entry in the user's data home gets icons: without the
// entry nothing is written. Every file is replaced whole (a temporary file renamed over it).
// Thread safety: the functions touch only the files named; two installs at once may interleave
// their sizes, so callers run one at a time (see AppIcons).
#ifndef TAVRY_TAVRY_SHELL_DESKTOP_ICON_H_
#define TAVRY_TAVRY_SHELL_DESKTOP_ICON_H_

#include <array>
#include <string>

#include "base/result.h"
#include "tavry/service/icon_face.h"

namespace tavry {

inline constexpr std::array<int, 9> kDesktopIconSizes = {16, 22, 24, 32, 48, 64, 128, 256, 512};

// "applications/<application id>.desktop" under the data home.
base::Result<std::string> DesktopEntryPath();
// "icons/hicolor" under the data home.
base::Result<std::string> IconThemeRoot();

// Whether the entry's first "Icon=" line names the icon exactly; false for an empty name or an
// entry that is unknown or unreadable.
bool EntryNames(const std::string& icon_name);

// Makes every "Icon=" line of the entry name the icon, or appends one when there is none.
// Answers whether the file changed; the read's or the write's error.
base::Result<bool> PointDesktopEntry(const std::string& path, const std::string& icon_name);

// Deletes, from every size's "apps" folder, the PNG files named like a face key or an older
// neutral face (the program name and "-t" or "-neutral-") other than the icon itself. Errors
// are passed over.
void RemoveSupersededIcons(const std::string& root, const std::string& icon_name);

// Asks the desktop to reload: "kbuildsycoca6" (found on PATH; once more after 1.5 s when it
// fails) when the entry changed, and KDE's icon-changed signal on the session bus. Failures
// and a missing bus are passed over.
void RefreshDesktopCaches(bool entry_changed);

// Writes the nine icon files of the face, drops the theme's cache file, repoints the entry,
// logs the install, tidies older face files and refreshes the desktop. The first file error
// ends it and is returned (earlier sizes keep their new pictures); no entry: nothing, no error.
base::Result<void> InstallDesktopIcon(const IconFace& face);

}  // namespace tavry

#endif  // TAVRY_TAVRY_SHELL_DESKTOP_ICON_H_
