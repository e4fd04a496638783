// The desktop application as the program's entry runs it: the one bound service, the window shell
// with single-instance hand-over, the first window at the start-up vault's hue, the start-up
// vault opened in the background, and shut-down run once whichever way the process ends.
//
//   DesktopApp app(/*background=*/false);
//   return app.Run(argv[0]);
//
// A second launch hands its words to the running process before anything here has a side
// effect: the crash file, the service's tasks and the vaults are touched only by the first.
//
// Thread safety: construct and Run on the main thread.
#ifndef TAVRY_TAVRY_SHELL_DESKTOP_APP_H_
#define TAVRY_TAVRY_SHELL_DESKTOP_APP_H_

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "appshell/application.h"
#include "tavry/host/vault_service.h"
#include "tavry/notices/notice_sources.h"
#include "tavry/shell/app_icons.h"
#include "tavry/shell/capture_window.h"
#include "tavry/shell/desktop_tray.h"
#include "tavry/shell/windows.h"

namespace tavry {

class DesktopApp {
 public:
  explicit DesktopApp(bool background);
  DesktopApp(const DesktopApp&) = delete;
  DesktopApp& operator=(const DesktopApp&) = delete;

  // Runs the shell's loop; the process's exit code.
  int Run(const std::string& program_path);

 private:
  // The first launch only, once the toolkit is up.
  void Startup(appshell::Application& app);
  void Activate(appshell::Application& app);
  void SecondInstance(const std::vector<std::string>& words);
  // The vaults shut down at most once; later callers wait for the first (the service's own
  // guard). Ends the process when a vault did not close within the limit.
  void ShutdownOnce();

  const bool background_;
  VaultService svc_;
  appshell::Bindings bindings_;
  appshell::Application* app_ = nullptr;
  std::unique_ptr<VaultWindows> windows_;
  std::unique_ptr<NoticeSources> notices_;
  std::unique_ptr<DesktopTray> tray_;  // uses windows_, svc_ and notices_
  std::unique_ptr<AppIcons> icons_;    // sets the tray's face
  std::unique_ptr<CaptureWindow> capture_;
  appshell::ViewId first_ = 0;  // main thread
  std::once_flag delay_once_;
};

}  // namespace tavry

#endif  // TAVRY_TAVRY_SHELL_DESKTOP_APP_H_
