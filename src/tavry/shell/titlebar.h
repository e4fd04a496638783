// The title bar of every vault window, painted in its vault's colours: one CSS sheet for the
// display with a base rule set in the theme's hue and one more for each window whose vault has a
// hue of its own, selected by the class "zov-win-<id>". When the page crossfades its palette the
// sheet carries the same length as a GTK transition, so bar and page change together.
//
//   InstallCustomTitlebar(dark, hue);          // when the application starts
//   PrepareWindowFrameColours(window, vault_hue);    // right after a vault window is made
//   ApplyWindowHue(window.id(), true, dark, 30);
//
// Thread safety: the sheet's state is guarded by one lock, and sheets are built under it and
// handed on after it is released. Functions that take a Window REQUIRE the main thread; the others
// may be called from any thread and reach the native side on the main thread.
#ifndef TAVRY_TAVRY_SHELL_TITLEBAR_H_
#define TAVRY_TAVRY_SHELL_TITLEBAR_H_

#include <string>
#include <string_view>

#include "appshell/window.h"
#include "theme/palette.h"

namespace tavry {

// One rule set of the sheet: begins with a line feed and ends with its last brace.
std::string TitlebarRules(std::string_view prefix, const theme::Titlebar& colours, int shift_ms);
// The base rule set alone, in the given choice and hue.
std::string NewTitlebarCss(bool dark, double hue);
// The whole sheet as it stands.
std::string FullTitlebarCss();

// The transition length of the next sheets; a negative length is 0.
void SetFrameColoursShift(int ms);
// Records whether the window has a hue of its own (and which) and reloads the sheet.
void ApplyWindowHue(appshell::ViewId id, bool own, bool dark, double hue);
// The default choice and hue; reloads the sheet.
void ApplyNativeTheme(bool dark, double hue);
// Hands the sheet to the native side on the main thread; nothing before the application exists.
void ReloadTitlebarCss(const std::string& sheet);

// A new vault window's hue: a hue other than the theme's gets rules of its own; the window is
// tagged and the sheet installed. Windows are made only once the application runs, so the
// header bar hook is always in place by then.
void PrepareWindowFrameColours(appshell::Window& window, double hue);
// The application's start: hooks a header bar into every window, in the theme's choice and hue.
void ServiceStartup();
void InstallCustomTitlebar(bool dark, double hue);

// Adds "zov-win-<id>" to the native window.
void TagWindow(appshell::Window& window);
bool WindowSuspended(appshell::Window& window);
std::string WindowTitle(appshell::Window& window);

void ApplyWebKitCacheModel();
// Sets WEBKIT_DISABLE_DMABUF_RENDERER to "1" unless the environment already has it.
void ApplyWebKitRenderer();

}  // namespace tavry

#endif  // TAVRY_TAVRY_SHELL_TITLEBAR_H_
