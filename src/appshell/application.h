// The desktop application: one process-wide object over GTK and WebKit that owns the windows, the
// bridge by which pages call the bound service, the page's scheme, events and dialogs.
//
//   AppOptions o;
//   o.id = "app.tavry.Tavry";
//   o.service = &bindings;
//   o.assets = [](const AssetRequest& r) { return Serve(r.path); };
//   o.activate = [](Application& app) { app.NewWindow(first_window); };
//   return Application(o).Run(argc, argv);
//
// Single instance: a second launch with the same identifier hands its command-line words and
// working folder to the running process (`second_instance`) and ends with 0.
//
// Thread safety: construct and Run on the main thread. Emit, EmitTo, RunOnMain, RunOnMainWait and
// Quit may be called from any thread; everything else REQUIRES the main thread. Bound calls,
// asset requests and page events run on worker threads; their results and every event go back to
// the pages on the main thread.
#ifndef TAVRY_APPSHELL_APPLICATION_H_
#define TAVRY_APPSHELL_APPLICATION_H_

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "appshell/assets.h"
#include "appshell/bindings.h"
#include "appshell/call_pool.h"
#include "appshell/main_queue.h"
#include "appshell/window.h"
#include "base/mutex.h"

namespace tavry::appshell {

struct AppOptions {
  std::string name;                   // shown by the desktop
  std::string id;                     // the application identifier and single-instance key
  const Bindings* service = nullptr;  // must outlive the application
  AssetHandler assets;
  // Paths under these prefixes are served under the sandbox policy and never shown as the page.
  std::vector<std::string> sandboxed_prefixes;
  // The first launch's start: make the first window here.
  std::function<void(Application&)> activate;
  // Runs once the toolkit is up, before `activate`.
  std::function<void(Application&)> startup;
  // A later launch's words (its program path first) and working folder.
  std::function<void(const std::vector<std::string>& words, const std::string& cwd)>
      second_instance;
  // Runs once when the application ends, on the main thread.
  std::function<void()> shutdown;
  // A panic or exception caught in a bound call, event listener or asset request.
  std::function<void(const std::string& what)> panic;
  // Called as a bound method starts; the function it answers is called once when it returns.
  std::function<std::function<void()>(const std::string& method)> watch_call;
};

// A page's custom event: the window it came from and its data.
using EventListener = std::function<void(ViewId from, const Json& data)>;

class Application {
 public:
  explicit Application(AppOptions options);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // The running application, or null.
  static Application* Current();

  // Runs the loop until the application ends; the exit status (a second launch: the running
  // instance's answer, 0).
  int Run(int argc, char** argv);

  // Ends the application: every window goes, the shut-down hook runs and Run returns.
  void Quit();

  Window& NewWindow(const WindowOptions& options);
  // Null when no window has that id.
  Window* WindowById(ViewId id);
  std::vector<Window*> Windows();
  // The window that last took the focus and still exists, else null.
  Window* CurrentWindow();

  // Events to every window, or to one (nothing when it is gone). Any thread.
  void Emit(const std::string& name, const Json& args);
  void EmitTo(ViewId id, const std::string& name, const Json& args);
  // Listens for a custom event sent by pages; listeners run on worker threads.
  void On(const std::string& name, EventListener listener);

  // Runs `f` on the main thread; RunOnMainWait returns once it ran (at once when called there).
  // Work not yet run when the application goes is dropped unrun: RunOnMainWait then returns.
  void RunOnMain(std::function<void()> f);
  void RunOnMainWait(const std::function<void()>& f);

  GtkApplication* Native() const { return app_; }
  const AppOptions& options() const { return options_; }

 private:
  friend class Window;

  static void OnStartup(GApplication*, gpointer self);
  static int OnCommandLine(GApplication*, GApplicationCommandLine*, gpointer self);
  static void OnShutdown(GApplication*, gpointer self);
  static void OnScheme(WebKitURISchemeRequest*, gpointer);

  // The page's call or event, on a worker; the reply goes back on the main thread.
  void Dispatch(ViewId from, const std::string& message, JSCContext* js,
                WebKitScriptMessageReply* reply);
  void ServeAsset(WebKitURISchemeRequest* request);
  bool Sandboxed(const std::string& path) const;
  // Runs `f`, handing what it throws to the panic hook; false when it threw.
  bool Guard(const std::function<void()>& f);
  void Forget(ViewId id);
  void Focused(ViewId id) { current_ = id; }

  AppOptions options_;
  GtkApplication* app_ = nullptr;
  WebKitWebContext* web_ = nullptr;
  bool activated_ = false;
  ViewId next_id_ = 1;
  ViewId current_ = 0;
  std::map<ViewId, std::unique_ptr<Window>> windows_;
  base::Mutex listeners_mu_;
  std::map<std::string, std::vector<EventListener>> listeners_ ABSL_GUARDED_BY(listeners_mu_);
  std::unique_ptr<CallPool> pool_;
  MainQueue queue_;
};

}  // namespace tavry::appshell

#endif  // TAVRY_APPSHELL_APPLICATION_H_
