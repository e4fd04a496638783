// The tray as the desktop application installs it, once, before the first vault opens: the icon
// on the session bus, the tray over the open vaults of the service, a judgement whenever the set
// of open vaults changes and every 20 s, and the blink once shut-down begins.
//
//   DesktopTray tray(app, svc, windows);
//   windows.tray_shown = [&] { return tray.Shown(); };
//
// Thread safety: every member may be called from any thread. The destructor clears the
// service's hooks and waits for the judgements it started; it must run before the service,
// the windows and the application go.
#ifndef TAVRY_TAVRY_SHELL_DESKTOP_TRAY_H_
#define TAVRY_TAVRY_SHELL_DESKTOP_TRAY_H_

#include <functional>
#include <memory>

#include "appshell/application.h"
#include "desktop/status_notifier.h"
#include "tavry/config/task_signal.h"
#include "tavry/host/vault_service.h"
#include "tavry/shell/tray.h"
#include "tavry/shell/windows.h"

namespace tavry {

// The open vaults of the service as the tray sees them. Vaults here sync through no relay node,
// so each counts as local.
std::vector<TrayVault> TrayVaultsOf(const VaultService& svc);

class DesktopTray {
 public:
  // `runtimes_changed` is called, after the tray's own work, whenever the service's set of open
  // vaults changes; empty for nothing.
  DesktopTray(appshell::Application& app, VaultService& svc, VaultWindows& windows,
              std::function<void()> runtimes_changed = {});
  ~DesktopTray();
  DesktopTray(const DesktopTray&) = delete;
  DesktopTray& operator=(const DesktopTray&) = delete;

  Tray& tray() { return *tray_; }
  // Whether the desktop's tray has taken the icon.
  bool Shown() const { return icon_.Shown(); }

 private:
  void Show(const std::string& root);

  appshell::Application& app_;
  VaultService& svc_;
  VaultWindows& windows_;
  desktop::StatusNotifier icon_;
  std::unique_ptr<Tray> tray_;
  TaskCount judges_;
};

}  // namespace tavry

#endif  // TAVRY_TAVRY_SHELL_DESKTOP_TRAY_H_
