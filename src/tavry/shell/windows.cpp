/*
 * Creates the windows that show vaults and ties each one to its vault in the service. Page calls
 * arrive through BindMethods, window events through the handlers set in MakeWindowAt. A note to
 * open is sent at once if the page has reported ready, and otherwise waits in pending_notes_ until
 * PageReady. The maps for notes and openings have no lock and belong to the main thread, so other
 * threads post their results there. Bringing a window forward goes in steps: show and focus, then
 * ask KWin, then remap.
 */
#include "tavry/shell/windows.h"

#include <fmt/format.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "base/log.h"
#include "base/mutex.h"
#include "base/path.h"
#include "tavry/config/identity.h"
#include "tavry/config/settings.h"
#include "tavry/host/asset_import.h"
#include "tavry/host/save_copy.h"
#include "tavry/host/startup_folders.h"
#include "tavry/service/capture/document_import.h"
#include "tavry/service/host_methods.h"
#include "tavry/shell/titlebar.h"
#include "tavry/shell/vault_dialogs.h"
#include "theme/palette.h"

namespace tavry {
namespace {

using appshell::CallContext;
using appshell::Json;
using appshell::ViewId;
using appshell::Window;

// Runs `f` on the main thread `ms` from now. REQUIRES: the main thread's loop runs.
void After(unsigned ms, std::function<void()> f) {
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, ms,
      [](gpointer data) {
        (*static_cast<std::function<void()>*>(data))();
        // Makes the timer fire once; GLib then calls the last function, which frees the closure.
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(f)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace

VaultWindows::VaultWindows(appshell::Application& app, VaultService& svc, bool dark)
    : app_(app), svc_(svc), dark_(dark) {
  // The web view's load signal can come before the page's module script has set its listeners
  // up, so only the page itself can tell when an event sent to it will be heard.
  app.On("page:ready", [this, &app, alive = std::weak_ptr(alive_)](ViewId id, const Json&) {
    // The listener may outlive this object, so it is checked here and again on the main thread,
    // where time has passed.
    if (alive.expired()) return;
    app.RunOnMain([this, alive, id] {
      if (!alive.expired()) PageReady(id);
    });
  });
}

appshell::WindowOptions VaultWindowOptions(double hue, bool dark) {
  appshell::WindowOptions o;
  o.title = Identity().app_name;
  // Rounds to the nearest whole degree: 119.6 gives 120.
  o.url = fmt::format("/?hue={}", static_cast<int>(hue + 0.5));
  o.background = theme::Background(dark, hue);
  return o;
}

// SetDialogs and SetSaveCopyDialog come before BindHostMethods, so the dialogs are in place when
// the methods that use them are bound.
void VaultWindows::BindMethods(appshell::Bindings& b) {
  // The vault host's methods come with the windows, whose dialogs it shows.
  svc_.SetDialogs({[this] { return OpenVaultDialog(app_); },
                   [this] { return CreateVaultDialog(app_); },
                   [this](const std::string& root) { return MoveVaultDialog(app_, root); }});
  SetSaveCopyDialog(
      [this](const appshell::DialogOptions& o) { return appshell::ShowDialog(app_, o); });
  BindHostMethods(b, svc_);
  b.Bind("CanOpenWindows",
         [](const CallContext&, const Json&) -> base::Result<Json> { return Json(true); });
  b.Bind("OpenVaultInWindow", [this](const CallContext&, const Json& a) -> base::Result<Json> {
    if (a.size() != 1 || !a[0].is_string()) return base::Error::New("a folder path is needed");
    TAVRY_ASSIGN_OR_RETURN(VaultInfo info, OpenVaultInWindow(a[0].get<std::string>()));
    return ToJson(info);
  });
  b.Bind("TitleWindow", [this](const CallContext& c, const Json& a) -> base::Result<Json> {
    if (a.size() != 1 || !a[0].is_string()) return base::Error::New("a title is needed");
    TitleWindow(c, a[0].get<std::string>());
    return Json();
  });
}

// The view can be bound only after the window exists, since the window supplies the id.
ViewId VaultWindows::MakeWindow(std::shared_ptr<VaultRuntime> rt) {
  ViewId id = MakeWindowAt(VaultHue(rt->root).hue, /*hidden=*/false);
  svc_.BindView(id, std::move(rt));
  return id;
}

ViewId VaultWindows::MakeWindowAt(double hue, bool hidden) {
  appshell::WindowOptions options = VaultWindowOptions(hue, dark_);
  options.hidden = hidden;
  Window& w = app_.NewWindow(options);
  ViewId id = w.id();
  w.handlers().closing = [this, id] {
    bool cancel = false;
    Closing(id, cancel);
    return cancel;
  };
  w.handlers().focus = [this, id](bool focused) {
    if (focused) svc_.ActivateView(id);
  };
  w.handlers().ready = [this, id] {
    ApplyWebKitCacheModel();
    if (Window* win = app_.WindowById(id)) TagWindow(*win);
  };
  w.handlers().files_dropped = [this, id](const std::vector<std::string>& paths, double x,
                                          double y) {
    if (paths.empty()) return;
    for (const std::string& p : paths) OfferFile(p);
    // A large file or a vault still opening would hold the main thread for as long.
    svc_.tasks().Go([this, id, paths, x, y] {
      RuntimePtr rt = svc_.Rt(CallContext{id});
      std::vector<DroppedAsset> assets =
          ImportAssets(svc_, WithRuntime(CallContext{id}, rt), paths);
      // If no file was imported, the page hears nothing.
      if (!assets.empty())
        svc_.EmitFor(rt, "vault:filesDropped", Json::array({ToJson(assets, x, y)}));
    });
  };
  PrepareWindowFrameColours(w, hue);
  return id;
}

base::Result<VaultInfo> VaultWindows::OpenVaultInWindow(const std::string& folder) {
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, svc_.opening().OpenPath(CallContext{}, folder));
  RememberVault(rt->root);
  // Waits for the main thread, so the window exists on return and `rt` may be captured by
  // reference.
  app_.RunOnMainWait([&] { MakeWindow(rt); });
  return Info(rt->root);
}

void VaultWindows::TitleWindow(const CallContext& ctx, const std::string& title) {
  // View 0 is a call that came from no window, so there is nothing to title.
  if (ctx.view == 0) return;
  std::string full = title.empty() ? Identity().app_name : title + " · " + Identity().app_name;
  app_.RunOnMain([this, id = ctx.view, full] {
    if (Window* w = app_.WindowById(id)) w->SetTitle(full);
  });
}

// Words that are not folders are skipped and do not count as failures. A folder that fails makes
// the result false, but the rest are still tried.
bool VaultWindows::OpenVaultsFromArgs(const std::vector<std::string>& words) {
  bool all = true;
  for (const std::string& word : words) {
    if (!IsFolderWord(word)) continue;
    if (word[0] != '/') {
      base::Logf("[windows] {}: not an absolute path; nothing opened", word);
      all = false;
      continue;
    }
    auto opened = OpenVaultInWindow(word);
    if (!opened.ok()) {
      base::Logf("[windows] {}: {}; nothing opened in its place", word, opened.error().Text());
      all = false;
    }
  }
  return all;
}

int VaultWindows::VaultWindowCount() {
  int n = 0;
  for (Window* w : app_.Windows()) n += w->id() != apart_ ? 1 : 0;
  return n;
}

Window* VaultWindows::AnyVaultWindow() {
  for (Window* w : app_.Windows()) {
    if (w->id() != apart_) return w;
  }
  return nullptr;
}

Window* VaultWindows::WindowShowing(const std::string& root) {
  for (ViewId id : svc_.ViewsOfRoot(root)) {
    if (Window* w = app_.WindowById(id)) return w;
  }
  return nullptr;
}

// Uses the window that shows the vault if there is one, joins an opening already under way, or
// else starts one.
void VaultWindows::OpenNoteInWindow(const std::string& root, const std::string& note) {
  if (Window* w = WindowShowing(root)) {
    BringForward(*w);
    if (!note.empty()) SendNote(w->id(), note);
    return;
  }
  if (auto it = opening_.find(root); it != opening_.end()) {
    // The latest note wins; a request without a note keeps the one already waiting.
    if (!note.empty()) it->second = note;
    return;
  }
  opening_[root] = note;
  // Opening reads the folder and takes its lock, which must not hold up the main thread.
  svc_.tasks().Go([this, alive = std::weak_ptr(alive_), root] {
    auto opened = svc_.opening().OpenPath(CallContext{}, root);
    if (!opened.ok()) {
      base::Logf("[windows] {}: {}; nothing opened in its place", root, opened.error().Text());
    } else {
      RememberVault((*opened)->root);
    }
    // A failed opening is passed on too, as null, so that OpenedForNote removes the entry; if it
    // stayed, later requests for this root would only join an opening that is over.
    RuntimePtr rt = opened.ok() ? *opened : nullptr;
    if (alive.expired()) return;
    app_.RunOnMain([this, alive, root, rt] {
      if (!alive.expired()) OpenedForNote(root, rt);
    });
  });
}

void VaultWindows::OpenedForNote(const std::string& root, std::shared_ptr<VaultRuntime> rt) {
  auto it = opening_.find(root);
  if (it == opening_.end()) return;
  const std::string note = it->second;
  opening_.erase(it);
  if (rt == nullptr) return;
  ViewId id = MakeWindow(std::move(rt));
  // The new window's page has not reported ready yet, so the note normally waits in
  // pending_notes_.
  if (!note.empty()) SendNote(id, note);
}

void VaultWindows::SendNote(ViewId id, const std::string& note) {
  if (loaded_.count(id) != 0) {
    app_.EmitTo(id, "capture:open", Json::array({note}));
  } else {
    pending_notes_[id] = note;
  }
}

void VaultWindows::PageReady(ViewId id) {
  // The window may have closed since the page spoke; its id must not enter loaded_ after Closing
  // has removed it.
  if (app_.WindowById(id) == nullptr) return;
  loaded_.insert(id);
  if (auto it = pending_notes_.find(id); it != pending_notes_.end()) {
    app_.EmitTo(id, "capture:open", Json::array({it->second}));
    pending_notes_.erase(it);
  }
}

void VaultWindows::Closing(ViewId id, bool& cancel) {
  // The closing window is still counted, so below 2 means it is the last one. With a tray it is
  // hidden and stays bound to its vault; with two windows open this one really closes.
  if (tray_shown && tray_shown() && VaultWindowCount() < 2) {
    cancel = true;
    if (Window* w = app_.WindowById(id)) HideNow(*w);
    return;
  }
  svc_.UnbindView(id);
  loaded_.erase(id);
  pending_notes_.erase(id);
  // The window apart would keep the application running with nothing to show.
  if (apart_ != 0 && VaultWindowCount() < 2) app_.RunOnMain([this] { app_.Quit(); });
}

void VaultWindows::HideToTray(ViewId id) {
  app_.RunOnMainWait([&] {
    if (Window* w = app_.WindowById(id)) HideNow(*w);
  });
}

// The maximised state is read before Hide, for BringForward to restore.
void VaultWindows::HideNow(Window& w) {
  {
    base::MutexLock lock(hidden_mu_);
    hidden_maximised_[w.id()] = w.IsMaximised();
  }
  w.Hide();
}

void VaultWindows::BringForward(Window& w) {
  if (w.IsMinimised()) w.Unminimise();
  bool found = false, was_maximised = false;
  {
    base::MutexLock lock(hidden_mu_);
    if (auto it = hidden_maximised_.find(w.id()); it != hidden_maximised_.end()) {
      found = true;
      was_maximised = it->second;
      // Used once; the next hiding records the state anew.
      hidden_maximised_.erase(it);
    }
  }
  bool visible = w.IsVisible(), focused = w.IsFocused(), suspended = WindowSuspended(w);
  base::Logf("[window] bring forward {}: token={} visible={} focused={} suspended={} maximized={}",
             w.id(), std::getenv("XDG_ACTIVATION_TOKEN") != nullptr, visible, focused, suspended,
             w.IsMaximised());
  // Already in front, so no later check is needed.
  if (visible && focused && !suspended) {
    w.Focus();
    return;
  }
  w.Show();
  // Restores only a window that was hidden, never one that was merely behind others.
  if (!visible && found && was_maximised && !w.IsMaximised()) w.Maximise();
  w.Focus();
  std::string title = WindowTitle(w);
  ViewId id = w.id();
  // The closure carries the id and not the window, which may be gone in 300 ms.
  After(300, [this, alive = std::weak_ptr(alive_), id, title] {
    if (!alive.expired()) CheckInFront(id, title, 0);
  });
}

// Attempt 0 comes 300 ms after the showing and asks KWin; attempt 1 comes 600 ms after KWin ran
// and remaps without another check, so the steps always end. A window closed or hidden in the
// meantime is left alone.
void VaultWindows::CheckInFront(ViewId id, std::string title, int attempt) {
  Window* w = app_.WindowById(id);
  if (w == nullptr || !w->IsVisible()) return;
  bool focused = w->IsFocused(), suspended = WindowSuspended(*w);
  if (focused && !suspended) return;
  if (attempt >= 1) {
    base::Logf("[window] bring forward {}: still not in front (focused={} suspended={}); remapping",
               id, focused, suspended);
    Remap(*w);
    w->Focus();
    return;
  }
  base::Logf("[window] bring forward {}: still not in front (focused={} suspended={}); asking KWin",
             id, focused, suspended);
  // Without the hook, go on as if KWin had not run, which remaps at once.
  if (!kwin_activate) {
    KWinAnswered(id, title, false);
    return;
  }
  // KWin's answers can take seconds; the main thread hears of them when they are in.
  std::thread([this, activate = kwin_activate, alive = std::weak_ptr(alive_), id, title] {
    const bool ran = activate(Identity().program_name, title);
    if (alive.expired()) return;
    app_.RunOnMain([this, alive, id, title, ran] {
      if (!alive.expired()) KWinAnswered(id, title, ran);
    });
  }).detach();
}

void VaultWindows::KWinAnswered(ViewId id, const std::string& title, bool ran) {
  if (ran) {
    After(600, [this, alive = std::weak_ptr(alive_), id, title] {
      if (!alive.expired()) CheckInFront(id, title, 1);
    });
    return;
  }
  Window* w = app_.WindowById(id);
  if (w == nullptr) return;
  base::Logf("[window] bring forward {}: no KWin; remapping", id);
  Remap(*w);
  w->Focus();
}

// Hiding and showing has the window mapped anew. The maximised state is read first, because it has
// to be set again afterwards.
void VaultWindows::Remap(Window& w) {
  bool maximised = w.IsMaximised();
  w.Hide();
  w.Show();
  if (maximised) w.Maximise();
}

void VaultWindows::QuitApp() { app_.Quit(); }

}  // namespace tavry
