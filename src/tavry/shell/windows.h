// Vault windows: each shows one vault runtime, at its vault's hue, with the handlers every vault
// window gets; hiding the last one to the tray, bringing one forward where the compositor does not
// raise it when asked, and quitting.
//
//   VaultWindows windows(app, svc, /*dark=*/true);
//   windows.BindMethods(bindings);            // CanOpenWindows, OpenVaultInWindow, TitleWindow,
//                                             // and the vault host's methods with its dialogs
//   auto info = windows.OpenVaultInWindow("/home/ana/Notes");
//
// Thread safety: OpenVaultInWindow, TitleWindow, OpenVaultsFromArgs, HideToTray and QuitApp may
// be called from any thread other than the main thread (they wait for it where they must);
// MakeWindow, WindowShowing, VaultWindowCount, BringForward and Remap REQUIRE the main thread.
#ifndef TAVRY_TAVRY_SHELL_WINDOWS_H_
#define TAVRY_TAVRY_SHELL_WINDOWS_H_

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "appshell/application.h"
#include "base/mutex.h"
#include "failure/failure.h"
#include "tavry/host/vault_service.h"

namespace tavry {

// The window options every vault window gets at a hue.
appshell::WindowOptions VaultWindowOptions(double hue, bool dark);

class VaultWindows {
 public:
  // Listens for the pages' "page:ready", which each vault window's page sends once it listens
  // for the events sent to it.
  VaultWindows(appshell::Application& app, VaultService& svc, bool dark);
  VaultWindows(const VaultWindows&) = delete;
  VaultWindows& operator=(const VaultWindows&) = delete;

  // Whether a tray host has taken the icon: only then does the last window hide instead of
  // closing. Set by the tray; none means no tray.
  std::function<bool()> tray_shown;
  // Asks KWin to activate the window of that program and title; false when there is no KWin.
  // Called off the main thread; it may block for seconds.
  std::function<bool(const std::string& program, const std::string& title)> kwin_activate;

  void BindMethods(appshell::Bindings& bindings);

  // A new window for the runtime, at its vault's hue, with every vault window's handlers, bound to
  // it. REQUIRES: the main thread.
  appshell::ViewId MakeWindow(std::shared_ptr<VaultRuntime> rt);
  // A window at the hue with every vault window's handlers, bound to no runtime yet (its calls
  // act on the primary one); hidden when asked. REQUIRES: the main thread.
  appshell::ViewId MakeWindowAt(double hue, bool hidden);

  // Opens the folder as a vault in a new window; the refusals of a folder that holds notes, of a
  // folder that is no vault, and of a vault open in another process open no window.
  base::Result<VaultInfo> OpenVaultInWindow(const std::string& folder);
  // "<title> · <application name>", or the name alone for an empty title; nothing for a call
  // from no window.
  void TitleWindow(const appshell::CallContext& ctx, const std::string& title);

  // Opens every absolute folder word in a window of its own; options, deep links and empty words
  // are passed over. False when a kept word failed (each failure logged).
  bool OpenVaultsFromArgs(const std::vector<std::string>& words);

  // A window of the application that shows no vault (the quick-capture window): it is not
  // counted, and once the last vault window closes the application ends, leaving it no home.
  // REQUIRES: the main thread.
  void SetApart(appshell::ViewId id) { apart_ = id; }
  bool IsApart(appshell::ViewId id) const { return id != 0 && id == apart_; }
  int VaultWindowCount();
  // The first vault window, else null.
  appshell::Window* AnyVaultWindow();
  appshell::Window* WindowShowing(const std::string& root);
  // The open-note action: brings forward the window showing the vault and, with a note path,
  // sends it "capture:open" (once its page is ready). A vault that no window shows is opened
  // on a task of its own and gets a new window, which is sent the note once its page is
  // ready; while that window is on its way, further calls for the vault only replace the note.
  // A vault that cannot be opened is logged. REQUIRES: the main thread.
  void OpenNoteInWindow(const std::string& root, const std::string& note);
  void HideToTray(appshell::ViewId id);
  void BringForward(appshell::Window& window);
  void Remap(appshell::Window& window);
  void QuitApp();

 private:
  void Closing(appshell::ViewId id, bool& cancel);
  // REQUIRES: the main thread.
  void HideNow(appshell::Window& w);
  void CheckInFront(appshell::ViewId id, std::string title, int attempt);
  // "capture:open" with the note, now when the window's page is ready, else once it is.
  void SendNote(appshell::ViewId id, const std::string& note);
  // REQUIRES: the main thread.
  void PageReady(appshell::ViewId id);
  // Back on the main thread with the vault opened for the open-note action (null: it failed).
  void OpenedForNote(const std::string& root, std::shared_ptr<VaultRuntime> rt);
  // Back on the main thread with whether KWin ran the raising script.
  void KWinAnswered(appshell::ViewId id, const std::string& title, bool ran);

  appshell::Application& app_;
  VaultService& svc_;
  const bool dark_;  // the choice in effect when the application started
  base::Mutex hidden_mu_;
  std::map<appshell::ViewId, bool> hidden_maximised_ ABSL_GUARDED_BY(hidden_mu_);
  // Main thread only: the windows whose page is ready, the note each window still waiting for
  // its page is to open, and the vaults being opened for the open-note action with the note
  // their new window is to open ("" for none).
  std::set<appshell::ViewId> loaded_;
  std::map<appshell::ViewId, std::string> pending_notes_;
  std::map<std::string, std::string> opening_;
  appshell::ViewId apart_ = 0;
  // Checks still pending on the main loop look at it before touching this object.
  std::shared_ptr<int> alive_ = std::make_shared<int>();
};

}  // namespace tavry

#endif  // TAVRY_TAVRY_SHELL_WINDOWS_H_
