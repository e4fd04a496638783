// The bound methods through which the page reads and changes the look of the application and a
// few interface preferences kept in the settings file: the theme, each vault's own hue, the
// colours of the native parts, panes, text zoom, language, the insert menu, a one-time hint and
// the relay node's address. Colours reach the title bars at once.
//
//   BindAppearanceMethods(bindings, svc);
//
// Thread safety: the methods may be called from any thread; settings change only through the
// settings file's accessors, and painting happens after the service's lock is released.
#ifndef TAVRY_TAVRY_SHELL_APPEARANCE_H_
#define TAVRY_TAVRY_SHELL_APPEARANCE_H_

#include <string>
#include <vector>

#include "appshell/bindings.h"
#include "base/result.h"
#include "tavry/host/vault_service.h"

namespace tavry {

struct ThemeSetting {
  double hue = 260;
  std::string mode = "system";
  double tint = 1;
};
// The values held to their ranges: a hue outside [0, 360) (or no number) is 260, a mode other
// than "light" or "dark" is "system", a tint outside [0, 2] is 1.
ThemeSetting HeldTheme(ThemeSetting t);

// The runtime of the active window, else the primary one; null when none.
RuntimePtr ActiveRuntime(const VaultService& svc);
// True when no window is active or the id is the active one.
bool IsActiveView(const VaultService& svc, appshell::ViewId id);
// Recolours the title bar of every window bound to the runtime in its vault's hue.
void PaintViewsOf(const VaultService& svc, const RuntimePtr& rt);

// The entries of the insert menu: 1 to 64 of letters, digits and ": _ + # . -".
bool IsInsertMenuEntry(const std::string& entry);

void BindAppearanceMethods(appshell::Bindings& bindings, VaultService& svc);

}  // namespace tavry

#endif  // TAVRY_TAVRY_SHELL_APPEARANCE_H_
