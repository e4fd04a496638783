#include "tavry/shell/desktop_app.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "base/log.h"
#include "cli/cli.h"
#include "desktop/kwin.h"
#include "tavry/config/app_config.h"
#include "tavry/config/desktop_utils.h"
#include "tavry/config/events.h"
#include "tavry/config/feature_marks.h"
#include "tavry/config/identity.h"
#include "tavry/config/settings.h"
#include "tavry/host/device_load.h"
#include "tavry/host/dictation_delivery.h"
#include "tavry/host/process.h"
#include "tavry/host/startup_folders.h"
#include "tavry/notices/desktop_notices.h"
#include "tavry/reports/slow_calls.h"
#include "tavry/reports/telemetry.h"
#include "tavry/service/agents/agent_door.h"
#include "tavry/service/asset_handler.h"
#include "tavry/service/capture/capture_endpoint.h"
#include "tavry/service/capture/website_capture.h"
#include "tavry/service/deep_links.h"
#include "tavry/service/host_methods.h"
#include "tavry/service/method_table.h"
#include "tavry/shell/appearance.h"
#include "tavry/shell/start_at_login.h"
#include "tavry/shell/termination.h"
#include "tavry/shell/titlebar.h"

namespace tavry {
namespace {

using appshell::Application;
using appshell::CallContext;
using appshell::Json;

// For tests of a second signal during shut-down: holds the shut-down for that many milliseconds.
std::chrono::milliseconds TestShutdownDelay() {
  const char* v = std::getenv("TAVRY_TEST_SHUTDOWN_DELAY_MS");
  return std::chrono::milliseconds(v != nullptr ? std::atol(v) : 0);
}

// The hue of the vault the first window shows: the one named on the command line, else the most
// recent one; the theme's without either.
VaultHueChoice StartupHue() {
  std::string folder = StartupVaultArg();
  if (folder.empty()) {
    std::vector<std::string> recent = RecentVaults();
    if (!recent.empty()) folder = recent.front();
  }
  return folder.empty() ? VaultHueChoice{} : VaultHue(folder);
}

}  // namespace

DesktopApp::DesktopApp(bool background) : background_(background) {
  BindDesktopMethods(bindings_, [this](const std::function<void()>& f) {
    if (app_ != nullptr) app_->RunOnMainWait(f);
  });
  BindFeatureMarks(bindings_);
  BindAppearanceMethods(bindings_, svc_);
  BindHostMethods(bindings_, svc_);
  BindMethodTable(bindings_, svc_);
  bindings_.Bind("TakePendingDeepLink", [](const CallContext&, const Json&) -> base::Result<Json> {
    return Json(TakePendingDeepLink());
  });
}

int DesktopApp::Run(const std::string& program_path) {
  svc_.deletion().ReapDeletedVaults();
  appshell::AppOptions o;
  o.name = Identity().app_name;
  o.id = Identity().app_id;
  o.service = &bindings_;
  o.assets = VaultAssetHandler(svc_);
  o.sandboxed_prefixes = {kVaultAssetPrefix};
  o.startup = [this](Application& app) { Startup(app); };
  o.activate = [this](Application& app) { Activate(app); };
  o.second_instance = [this](const std::vector<std::string>& words, const std::string&) {
    SecondInstance(words);
  };
  o.shutdown = [this] { ShutdownOnce(); };
  o.panic = [](const std::string& what) {
    base::Logf("panic recovered: {}\n", what);
    RecordPanic(what, "");
  };
  o.watch_call = [](const std::string& method) { return WatchCall(method); };
  Application app(o);
  app_ = &app;
  // A second launch hands these words to the running process.
  std::vector<std::string> words{program_path};
  words.insert(words.end(), CommandLine().begin(), CommandLine().end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int status = app.Run(static_cast<int>(words.size()), argv.data());
  StopCapture();
  // These reach the application, which ends with this call.
  capture_.reset();
  SetPageCaptureQueue({});
  icons_.reset();
  tray_.reset();
  notices_.reset();
  if (status != 0) {
    base::Logf("main: the window shell ended with status {}", status);
    EndProcess(1);
  }
  app_ = nullptr;
  return 0;
}

void DesktopApp::Startup(Application& app) {
  AllowOcr();
  SetLiveService(&svc_);
  StartTelemetry(svc_);
  // The page is built into this program, so the program's own version is the one reports name.
  if (Telemetry* t = ProcessTelemetry()) t->SetBuildVersion(cli::AppVersion());
  svc_.SetEmitters(EmitEvent, EmitTo);
  svc_.identity().StartPersonMailbox();
  ServiceStartup();
  InstallDictationLoader();
  svc_.SetDictator(std::make_shared<Dictator>(svc_.DictatorParts()));
  windows_ = std::make_unique<VaultWindows>(app, svc_, ThemePrefs().dark);
  windows_->BindMethods(bindings_);
  SetNoticeActions({.open_note =
                        [this](const std::string& root, const std::string& path) {
                          if (app_ == nullptr) return;
                          app_->RunOnMain(
                              [this, root, path] { windows_->OpenNoteInWindow(root, path); });
                        },
                    .deliver_link = DeliverDeepLink,
                    .inbox_changed = RebuildTrayMenu});
  notices_ = std::make_unique<NoticeSources>(svc_);
  tray_ =
      std::make_unique<DesktopTray>(app, svc_, *windows_, [this] { notices_->RuntimesChanged(); });
  windows_->tray_shown = [this] { return tray_ != nullptr && tray_->Shown(); };
  windows_->kwin_activate = desktop::KWinActivate;
  icons_ = std::make_unique<AppIcons>([this](const IconFace& face) {
    if (tray_ != nullptr) tray_->tray().SetFace(face);
  });
  EnsureAutostart();
  capture_ = std::make_unique<CaptureWindow>(app, *windows_, ThemePrefs().dark, StartupHue().hue);
  SetPageCaptureQueue([&app](std::function<void()> f) { app.RunOnMain(std::move(f)); });
  StartCapture(svc_);
  // Opening the socket may wait a second for another program's; start-up does not.
  svc_.tasks().Go([this] { AgentDoorsOf(svc_).Start(); });
  // The first answer may take NetworkManager up to 2 s; start-up does not wait for it.
  svc_.tasks().Go([this] {
    WatchMeteredNetwork({.wake_dictation =
                             [this] {
                               if (std::shared_ptr<Dictator> d = svc_.dictator()) d->Wake();
                             },
                         .follow_network = [this](bool m) { svc_.passes().FollowNetwork(m); }});
  });
}

void DesktopApp::Activate(Application& app) {
  app.On("deeplink:urlIntent", [](appshell::ViewId, const Json& data) {
    if (!data.is_object()) return;
    auto url = data.find("url");
    if (url != data.end() && url->is_string()) DeliverDeepLink(url->get<std::string>());
  });
  VaultHueChoice hue_choice = StartupHue();
  const double hue = hue_choice.hue;
  icons_->Apply({.hue = hue, .dark = ThemePrefs().dark, .own = hue_choice.own});
  first_ = windows_->MakeWindowAt(hue, background_);
  InstallTerminationHandler([this] { ShutdownOnce(); });
  SetQuitProcess([this] {
    std::thread([this] {
      ShutdownOnce();
      EndProcess(ExitCode());
    }).detach();
  });
  StartupVaults::StartupEnv env;
  env.folder_arg = StartupVaultArg();
  env.folder_failed = StartupFolderFailed;
  env.builtin_app_id = Identity().app_id == AppIdentity().app_id;
  env.start_at_login = StartAtLogin;
  env.tray_healthy = TrayHealthy;
  svc_.startup().SetStartupEnv(std::move(env));
  svc_.startup().PrewarmStartup();
}

void DesktopApp::SecondInstance(const std::vector<std::string>& words) {
  for (const std::string& w : words) DeliverDeepLink(w);
  std::vector<std::string> rest(words.empty() ? words.begin() : words.begin() + 1, words.end());
  // Opening waits for the main thread, which runs this handler: it goes on a task of its own.
  std::thread([this, rest] {
    if (!windows_->OpenVaultsFromArgs(rest)) return;
    app_->RunOnMain([this] {
      if (appshell::Window* w = app_->WindowById(first_)) windows_->BringForward(*w);
    });
  }).detach();
}

void DesktopApp::ShutdownOnce() {
  std::call_once(delay_once_, [] { std::this_thread::sleep_for(TestShutdownDelay()); });
  // The week's marks go to disk first: a vault that does not close in time ends the process.
  if (Telemetry* t = ProcessTelemetry()) t->usage().Flush();
  // A vault that did not close in time still uses what the destructors would take down.
  if (!svc_.Shutdown()) EndProcess(0);
}

}  // namespace tavry
