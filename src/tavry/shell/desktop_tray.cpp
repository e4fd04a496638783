/*
 * Connects the tray to the vault service and the windows: the tray asks for vaults and acts
 * through the callbacks set here, and the service reports changes back through two hooks. Work on
 * windows is posted to the main thread, while judging notices and opening a vault run elsewhere.
 * The hooks use the tray, so it is built before they are set, and they are cleared before it goes.
 */
#include "tavry/shell/desktop_tray.h"

#include <thread>

#include "base/log.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "tavry/config/app_config.h"
#include "tavry/config/events.h"
#include "tavry/config/identity.h"
#include "tavry/notices/notice_inbox.h"
#include "tavry/service/capture/quick_capture.h"
#include "tavry/shell/appearance.h"
#include "tavry/shell/start_at_login.h"

namespace tavry {

// Lists closed vaults too, with open false and neither an inbox nor a path lookup.
std::vector<TrayVault> TrayVaultsOf(const VaultService& svc) {
  std::vector<TrayVault> out;
  for (const RuntimePtr& rt : svc.AllRuntimes()) {
    TrayVault v;
    v.root = rt->root;
    std::shared_ptr<reconcile::Coordinator> coord = rt->Coordinator();
    v.open = coord != nullptr;
    if (v.open) {
      v.inbox = InboxOf(rt->root);
      // A weak pointer, so a list the tray holds does not keep a closed vault's coordinator alive;
      // once it is gone the lookup answers an empty path.
      std::weak_ptr<reconcile::Coordinator> weak = coord;
      v.path_of = [weak](const std::string& note) {
        auto c = weak.lock();
        return c ? c->notes().PathForID(note).value_or("") : std::string();
      };
    }
    out.push_back(std::move(v));
  }
  return out;
}

DesktopTray::DesktopTray(appshell::Application& app, VaultService& svc, VaultWindows& windows,
                         std::function<void()> runtimes_changed)
    : app_(app), svc_(svc), windows_(windows), icon_(Identity().program_name, Identity().app_name) {
  TrayActions a;
  a.app_name = Identity().app_name;
  a.vaults = [this] { return TrayVaultsOf(svc_); };
  a.show = [this](const std::string& root) { Show(root); };
  a.open_note = [this](const std::string& root, const std::string& path) {
    app_.RunOnMain([this, root, path] { windows_.OpenNoteInWindow(root, path); });
  };
  a.quit = [this] { windows_.QuitApp(); };
  a.show_capture = ShowCapture;
  // Under any other identity both login actions stay unset.
  if (Identity().app_id == AppIdentity().app_id) {
    a.start_at_login = StartAtLogin;
    a.set_start_at_login = SetStartAtLogin;
  }
  a.hide_titles = [] { return LoadAppConfig().notify_hide_titles; };
  a.health_changed = [] { EmitEvent("health:changed", appshell::Json::array()); };
  tray_ = std::make_unique<Tray>(icon_, std::move(a));
  svc_.SetRuntimesChanged([this, runtimes_changed = std::move(runtimes_changed)] {
    tray_->RebuildMenu();
    // The time is taken when the change happens, not when the judge gets to run.
    judges_.Go([this, at = TrayClock::now()] { tray_->Judge(at); });
    if (runtimes_changed) runtimes_changed();
  });
  svc_.SetShutdownBegins([this] { tray_->BlinkUntilExit(); });
  tray_->StartHealthWatch();
  SetProcessTray(tray_.get());
}

DesktopTray::~DesktopTray() {
  SetProcessTray(nullptr);
  svc_.SetRuntimesChanged({});
  svc_.SetShutdownBegins({});
  // Running judges use tray_, so they must finish before the members are destroyed; the hook is
  // cleared first so that later changes add none.
  judges_.Wait();
}

// An empty root stands for a click on the tray itself and means the active vault; without one, the
// current window comes forward, or any vault window if that one is missing or apart.
void DesktopTray::Show(const std::string& root) {
  app_.RunOnMain([this, root] {
    std::string target = root;
    if (target.empty()) {
      RuntimePtr rt = ActiveRuntime(svc_);
      if (rt == nullptr) {
        appshell::Window* w = app_.CurrentWindow();
        if (w == nullptr || windows_.IsApart(w->id())) w = windows_.AnyVaultWindow();
        if (w != nullptr) windows_.BringForward(*w);
        return;
      }
      target = rt->root;
    }
    if (appshell::Window* w = windows_.WindowShowing(target)) {
      if (root.empty()) base::Logf("[tray] click: window {} on {}", w->id(), target);
      windows_.BringForward(*w);
      return;
    }
    if (root.empty()) base::Logf("[tray] click: no window on {}; opening one", target);
    // Opening waits for the main thread, which runs this.
    std::thread([this, target] {
      // Called on the main thread, this would wait for itself and never return.
      if (auto r = windows_.OpenVaultInWindow(target); !r.ok()) {
        base::Logf("[tray] opening {}: {}", target, r.error().Text());
      }
    }).detach();
  });
}

}  // namespace tavry
