/*
 * Turns the light or dark choice, the hues and the transition length into one CSS text and passes
 * it to GTK. The functions that apply a hue change the shared state under its lock, build the full
 * sheet in the same critical section and send the text on once the lock is released. A reloaded
 * sheet replaces the one before, so it has to carry the rules of all recorded windows, not just
 * the changed one. Per-window rules match through the class that TagWindow adds, so selector and
 * class must keep the same spelling.
 */
#include "tavry/shell/titlebar.h"

#include <fmt/format.h>

#include <cstdlib>
#include <map>

#include "appshell/application.h"
#include "base/log.h"
#include "base/mutex.h"
#include "tavry/config/settings.h"
#include "tavry/shell/titlebar_native.h"

namespace tavry {
namespace {

struct TitlebarState {
  base::Mutex mu;
  // One choice for all windows: an entry in window_hues overrides the hue alone.
  bool dark ABSL_GUARDED_BY(mu) = false;
  double hue ABSL_GUARDED_BY(mu) = kDefaultHue;
  std::map<appshell::ViewId, double> window_hues ABSL_GUARDED_BY(mu);  // closed windows' stay
  int shift_ms ABSL_GUARDED_BY(mu) = 0;                                // never negative
};

TitlebarState& State() {
  // Never deleted, so the lock and the map stay usable for threads that still run while static
  // objects are destroyed at exit.
  static TitlebarState* state = new TitlebarState;
  return *state;
}

std::string FullLocked(const TitlebarState& s) ABSL_EXCLUSIVE_LOCKS_REQUIRED(s.mu) {
  std::string sheet = TitlebarRules("", theme::TitlebarFor(s.dark, s.hue), s.shift_ms);
  for (const auto& [id, hue] : s.window_hues) {
    // Window 7 gets the selector "window.zov-win-7 headerbar.zov-titlebar", which is more specific
    // than the base selector and so wins for that window. The space ending the prefix makes the
    // header bar a descendant; without it the two names would run together.
    sheet += TitlebarRules(fmt::format("window.zov-win-{} ", id), theme::TitlebarFor(s.dark, hue),
                           s.shift_ms);
  }
  return sheet;
}

}  // namespace

std::string TitlebarRules(std::string_view prefix, const theme::Titlebar& t, int shift_ms) {
  // Doubled braces come out as single CSS braces, while single ones name the arguments below.
  return fmt::format(
      "\n{prefix}headerbar.zov-titlebar {{\n"
      "  background: linear-gradient(90deg, {edge} 0%, {middle} 50%, {edge} 100%);\n"
      "  color: {text};\n"
      "  border-top: none;\n"
      "  border-bottom: 1px solid {border};\n"
      "  box-shadow: none;\n"
      "  min-height: 27px;\n"
      "  padding: 0 4px;\n"
      "  /* The page crossfades its palette (theme.css, --theme-shift and\n"
      "     --theme-shift-vault); the bar is repainted by reloading this sheet, and\n"
      "     GTK transitions the change over the same length, which the page names\n"
      "     when it paints (PaintVodadi), so the two move together. */\n"
      "  transition: background-image {shift}ms ease, color {shift}ms ease, "
      "border-bottom-color {shift}ms ease;\n"
      "}}\n"
      "{prefix}headerbar.zov-titlebar:backdrop {{\n"
      "  background: linear-gradient(90deg, {idle_edge} 0%, {idle_middle} 50%, {idle_edge} "
      "100%);\n"
      "  color: {idle_text};\n"
      "}}\n"
      "{prefix}headerbar.zov-titlebar .title {{\n"
      "  font-size: 1em;\n"
      "  padding: 0 6px;\n"
      "}}\n"
      "{prefix}headerbar.zov-titlebar windowcontrols button {{\n"
      "  min-height: 20px;\n"
      "  min-width: 20px;\n"
      "  padding: 0;\n"
      "  margin: 0 2px;\n"
      "}}",
      fmt::arg("prefix", prefix), fmt::arg("edge", theme::HexColour(t.edge)),
      fmt::arg("middle", theme::HexColour(t.middle)), fmt::arg("text", theme::HexColour(t.text)),
      fmt::arg("idle_edge", theme::HexColour(t.idle_edge)),
      fmt::arg("idle_middle", theme::HexColour(t.idle_middle)),
      fmt::arg("idle_text", theme::HexColour(t.idle_text)), fmt::arg("border", t.border),
      fmt::arg("shift", shift_ms));
}

std::string NewTitlebarCss(bool dark, double hue) {
  TitlebarState& s = State();
  base::MutexLock lock(s.mu);
  // Choice and hue come from the arguments and are not recorded; the state supplies just the
  // transition length.
  return TitlebarRules("", theme::TitlebarFor(dark, hue), s.shift_ms);
}

std::string FullTitlebarCss() {
  TitlebarState& s = State();
  base::MutexLock lock(s.mu);
  return FullLocked(s);
}

void SetFrameColoursShift(int ms) {
  TitlebarState& s = State();
  base::MutexLock lock(s.mu);
  // Nothing is reloaded here, so a new length waits for the next sheet that is built.
  s.shift_ms = ms < 0 ? 0 : ms;
}

void ApplyWindowHue(appshell::ViewId id, bool own, bool dark, double hue) {
  TitlebarState& s = State();
  std::string sheet;
  {
    base::MutexLock lock(s.mu);
    s.dark = dark;
    if (own) {
      s.window_hues[id] = hue;
    } else {
      // Without an entry the window falls back to the base rules, even if it still has its class.
      s.window_hues.erase(id);
    }
    sheet = FullLocked(s);
  }
  ReloadTitlebarCss(sheet);
}

void ApplyNativeTheme(bool dark, double hue) {
  TitlebarState& s = State();
  std::string sheet;
  {
    base::MutexLock lock(s.mu);
    s.hue = hue;
    s.dark = dark;
    sheet = FullLocked(s);
  }
  ReloadTitlebarCss(sheet);
}

void ReloadTitlebarCss(const std::string& sheet) {
  appshell::Application* app = appshell::Application::Current();
  if (app == nullptr) return;
  // The lambda holds its own copy because it may run after the caller has returned. The g_strdup
  // copy is the one the native side keeps and later frees.
  app->RunOnMain([sheet] { zov_set_titlebar_css(g_strdup(sheet.c_str())); });
}

void PrepareWindowFrameColours(appshell::Window& window, double hue) {
  double theme_hue = ThemePrefs().hue;
  TitlebarState& s = State();
  std::string sheet;
  {
    base::MutexLock lock(s.mu);
    // The comparison is exact: with a theme hue of 260, a window at 260 uses the base rules and
    // one at 30 gets an entry.
    if (hue != theme_hue) {
      s.window_hues[window.id()] = hue;
    } else {
      s.window_hues.erase(window.id());
    }
    sheet = FullLocked(s);
  }
  TagWindow(window);
  // The caller is on the main thread already, so the sheet is set directly and is in place on
  // return.
  zov_set_titlebar_css(g_strdup(sheet.c_str()));
}

void ServiceStartup() {
  ThemeChoice t = ThemePrefs();
  InstallCustomTitlebar(t.dark, t.hue);
}

void InstallCustomTitlebar(bool dark, double hue) {
  {
    // This lock ends with the block because NewTitlebarCss takes the same one.
    TitlebarState& s = State();
    base::MutexLock lock(s.mu);
    s.hue = hue;
    s.dark = dark;
  }
  // On 0 the native side has already freed the text, so nothing is left to release here.
  if (zov_hook_titlebar(g_strdup(NewTitlebarCss(dark, hue).c_str())) == 0) {
    base::Log("[titlebar] no GtkApplication yet; the window keeps the compositor's titlebar");
  }
}

void TagWindow(appshell::Window& window) {
  if (window.NativeHandle() == nullptr) return;
  std::string css_class = fmt::format("zov-win-{}", window.id());
  zov_tag_window(window.NativeHandle(), css_class.c_str());
}

bool WindowSuspended(appshell::Window& window) {
  return window.NativeHandle() != nullptr && zov_window_suspended(window.NativeHandle()) != 0;
}

std::string WindowTitle(appshell::Window& window) {
  return window.NativeHandle() != nullptr ? zov_window_title(window.NativeHandle()) : "";
}

void ApplyWebKitCacheModel() { zov_set_cache_model(); }

void ApplyWebKitRenderer() { setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", /*overwrite=*/0); }

}  // namespace tavry
