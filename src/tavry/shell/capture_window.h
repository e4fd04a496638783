// The quick-capture window: one small frameless window above the others, made hidden at start and
// kept until the process ends, showing the page "/?capture=1"; the global shortcut that shows it.
//
//   auto capture = std::make_unique<CaptureWindow>(app, windows, dark, hue);   // after the tray
//
// A close request only hides the window. While it lives, the service's capture actions (show,
// hide, open a captured note) reach it.
//
// Thread safety: construct and destroy on the main thread; the actions it hands the service may be
// called from any thread, and queue their work on the main thread.
#ifndef TAVRY_TAVRY_SHELL_CAPTURE_WINDOW_H_
#define TAVRY_TAVRY_SHELL_CAPTURE_WINDOW_H_

#include <memory>
#include <thread>

#include "appshell/application.h"
#include "base/mutex.h"
#include "desktop/global_hotkey.h"
#include "desktop/portal_shortcut.h"
#include "tavry/shell/windows.h"

namespace tavry {

// The window's options at the theme's mode and the start-up vault's hue.
appshell::WindowOptions CaptureWindowOptions(bool dark, double hue);

class CaptureWindow {
 public:
  // Makes the window and registers the shortcut of the settings ("[capture] hotkey %s: %v" when
  // that fails; the tray still shows the window): a key grab on X11, the desktop portal's global
  // shortcut on Wayland, bound on a thread of its own as the desktop may ask the person first.
  CaptureWindow(appshell::Application& app, VaultWindows& windows, bool dark, double hue);
  ~CaptureWindow();
  CaptureWindow(const CaptureWindow&) = delete;
  CaptureWindow& operator=(const CaptureWindow&) = delete;

  appshell::ViewId id() const { return id_; }

 private:
  void Show();
  void Hide();

  appshell::Application& app_;
  appshell::ViewId id_ = 0;
  std::unique_ptr<desktop::GlobalHotkey> hotkey_;
  base::Mutex mu_;
  std::unique_ptr<desktop::PortalShortcut> portal_ ABSL_GUARDED_BY(mu_);
  std::jthread binding_;  // binds `portal_`; stopped and joined first on destruction
};

}  // namespace tavry

#endif  // TAVRY_TAVRY_SHELL_CAPTURE_WINDOW_H_
