#include "tavry/shell/capture_window.h"

#include "base/log.h"
#include "i18n/i18n.h"
#include "tavry/service/capture/quick_capture.h"
#include "theme/palette.h"

namespace tavry {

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
  auto hotkey = desktop::GlobalHotkey::Grab(accelerator, [this] { Show(); });
  if (hotkey.ok()) {
    hotkey_ = std::move(*hotkey);
  } else {
    base::Logf("[capture] hotkey {}: {}", accelerator, hotkey.error().Text());
  }
}

CaptureWindow::~CaptureWindow() {
  hotkey_.reset();
  SetCaptureWindow({});
}

void CaptureWindow::Show() {
  app_.RunOnMain([this] {
    if (appshell::Window* w = app_.WindowById(id_)) {
      w->Show();
      w->Focus();
    }
  });
  app_.EmitTo(id_, "capture:show", appshell::Json::array());
}

void CaptureWindow::Hide() {
  app_.RunOnMain([this] {
    if (appshell::Window* w = app_.WindowById(id_)) w->Hide();
  });
}

}  // namespace tavry
