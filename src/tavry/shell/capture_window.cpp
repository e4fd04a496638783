/*
 * Creates the capture window hidden and connects what shows and hides it: the global shortcut, the
 * window's close request and the actions handed to the service. These end in Show or Hide, which
 * queue their work on the main thread and find the window by its id. The session decides between a
 * key grab made at once and a portal binding made on a thread, which the destructor has to stop.
 */
#include "tavry/shell/capture_window.h"

#include <cstdlib>
#include <string_view>

#include "base/log.h"
#include "i18n/i18n.h"
#include "tavry/service/capture/quick_capture.h"
#include "theme/palette.h"

namespace tavry {
namespace {

// Keys cannot be grabbed in a Wayland session, where the desktop's portal gives shortcuts.
bool OnWayland() {
  const char* session = std::getenv("XDG_SESSION_TYPE");
  // Either variable is enough, and WAYLAND_DISPLAY counts even when it is set to nothing.
  return (session != nullptr && std::string_view(session) == "wayland") ||
         std::getenv("WAYLAND_DISPLAY") != nullptr;
}

}  // namespace

appshell::WindowOptions CaptureWindowOptions(bool dark, double hue) {
  appshell::WindowOptions o;
  o.title = i18n::Tr("Quick note");
  o.width = 600;
  o.height = 190;
  o.min_width = 360;
  o.min_height = 120;
  o.maximised = false;
  o.url = "/?capture=1";
  o.background = theme::Background(dark, hue);
  o.frameless = true;
  o.above = true;
  o.transparent = true;
  o.hidden = true;
  return o;
}

CaptureWindow::CaptureWindow(appshell::Application& app, VaultWindows& windows, bool dark,
                             double hue)
    : app_(app) {
  appshell::Window& w = app.NewWindow(CaptureWindowOptions(dark, hue));
  id_ = w.id();
  windows.SetApart(id_);
  w.handlers().closing = [this] {
    Hide();
    return true;
  };
  SetCaptureWindow({.show = [this] { Show(); },
                    .hide = [this] { Hide(); },
                    .open_captured =
                        [this, &windows](const std::string& root, const std::string& rel) {
                          app_.RunOnMain(
                              [&windows, root, rel] { windows.OpenNoteInWindow(root, rel); });
                        }});
  const std::string accelerator = ReadCapturePrefs().hotkey;
  if (OnWayland()) {
    binding_ = std::jthread([this, accelerator](std::stop_token stop) {
      auto s = desktop::PortalShortcut::Bind(accelerator, "quick-capture", i18n::Tr("Quick note"),
                                             [this] { Show(); }, {stop});
      if (!s.ok()) {
        // A stop requested by the destructor is an expected end of the binding, so it is not
        // logged as a failure.
        if (!stop.stop_requested()) {
          base::Logf("[capture] hotkey {}: {}", accelerator, s.error().Text());
        }
        return;
      }
      base::MutexLock l(mu_);
      portal_ = std::move(*s);
    });
    return;
  }
  auto hotkey = desktop::GlobalHotkey::Grab(accelerator, [this] { Show(); });
  if (hotkey.ok()) {
    hotkey_ = std::move(*hotkey);
  } else {
    base::Logf("[capture] hotkey {}: {}", accelerator, hotkey.error().Text());
  }
}

CaptureWindow::~CaptureWindow() {
  // Joined first, so that the thread cannot fill `portal_` after it has been reset. The shortcuts
  // and the service's actions go next, as they call into this object.
  if (binding_.joinable()) {
    binding_.request_stop();
    binding_.join();
  }
  {
    base::MutexLock l(mu_);
    portal_.reset();
  }
  hotkey_.reset();
  SetCaptureWindow({});
}

void CaptureWindow::Show() {
  app_.RunOnMain([this] {
    // Looked up when the queued work runs, since the window may be gone by then.
    if (appshell::Window* w = app_.WindowById(id_)) {
      w->Show();
      w->Focus();
    }
  });
  // Sent without waiting for the queued work above, so the page may get it before the window is
  // visible.
  app_.EmitTo(id_, "capture:show", appshell::Json::array());
}

void CaptureWindow::Hide() {
  app_.RunOnMain([this] {
    if (appshell::Window* w = app_.WindowById(id_)) w->Hide();
  });
}

}  // namespace tavry
