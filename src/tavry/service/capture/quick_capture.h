// Quick capture: a line, a few lines or a screenshot put into one vault from anywhere on the
// desktop, as one time-stamped list item of today's daily note or of one chosen note. The page of
// the capture window calls these through the bound methods; page clips and shared items append
// with AppendToNote too.
//
//   CapturePrefs p = ReadCapturePrefs(svc);                  // where a capture goes
//   auto done = QuickCapture(svc, "call the plumber", {});   // {vault root, note path}
//   auto shot = CaptureScreenshot(svc);                      // empty when the user cancelled
//
// The capture window is the shell's: it hands its actions over once with SetCaptureWindow, and
// every action only queues work on the main thread.
//
// Thread safety: any thread, several calls at once; settings change only through
// UpdateAppConfig, and no vault is opened while its lock is held.
#ifndef TAVRY_TAVRY_SERVICE_CAPTURE_QUICK_CAPTURE_H_
#define TAVRY_TAVRY_SERVICE_CAPTURE_QUICK_CAPTURE_H_

#include <chrono>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "appshell/bindings.h"
#include "base/context.h"
#include "base/result.h"
#include "tavry/host/vault_service.h"

namespace tavry {

inline constexpr std::chrono::seconds kScreenshotLimit{300};

// The capture settings as the page reads them.
struct CapturePrefs {
  bool available = false;   // the capture window exists
  bool screenshots = true;  // always on this desktop
  std::string hotkey;
  std::string vault;  // root folder of the vault that receives captures
  std::string vault_name;
  std::string target;  // "daily" or "note"
  std::string note;    // vault-relative path of the chosen note
  std::string note_title;
  double hue = 0;
  bool hue_own = false;
};
appshell::Json ToJson(const CapturePrefs& p);

struct CaptureResult {
  std::string vault, rel;
};
appshell::Json ToJson(const CaptureResult& r);

struct CaptureAsset {
  std::string target;  // the asset reference, or the vault path without a document store
  std::string url;     // where the capture window shows it
};
appshell::Json ToJson(const CaptureAsset& a);

// The capture window's actions, handed over once by the shell that made it. Each queues its work
// on the main thread and returns at once.
struct CaptureWindowActions {
  std::function<void()> show;  // shows and focuses the window, then sends it "capture:show"
  std::function<void()> hide;
  // Brings forward (or opens) a window on the vault and sends it "capture:open" with the note.
  std::function<void(const std::string& root, const std::string& rel)> open_captured;
};
void SetCaptureWindow(CaptureWindowActions actions);
// Nothing when no window was made.
void ShowCapture();
void HideCapture();
void OpenCaptured(const std::string& root, const std::string& rel);

CapturePrefs ReadCapturePrefs();

// Target "daily" or "note" ("unknown capture target"); for "note", the vault (`vault`, else the
// stored one, else the first recent) is opened and the trimmed name resolved as a link from its
// root ("there is no note called %q in %s"). Nothing is stored on an error.
base::Result<CapturePrefs> SetCapturePrefs(VaultService& svc, const std::string& vault,
                                           const std::string& target, const std::string& note);

// The runtime open at the root, else the vault opened there; "no vault is open" for no root.
base::Result<RuntimePtr> RuntimeAt(VaultService& svc, const std::string& root);

// Appends the block to the note through a live document pushed once (which also creates a note
// that is not there yet), or, without a document store, by rewriting its file. A note that could
// not be read for another reason than its absence is left as it was and its error answered.
base::Result<void> AppendToNote(VaultService& svc, const RuntimePtr& rt, const std::string& path,
                                std::string_view block);

// Where captures go at `local_now`: the capture vault (opened when needed) and its chosen note or
// that day's daily note.
struct CaptureTarget {
  RuntimePtr rt;
  std::string note;
};
base::Result<CaptureTarget> FindCaptureTarget(VaultService& svc, const std::tm& local_now);
std::tm LocalNow();

// The text (trailing white space cut) and files as one list item at `local_now`; "nothing to
// capture" for neither.
base::Result<CaptureResult> QuickCapture(VaultService& svc, std::string_view text,
                                         const std::vector<std::string>& files,
                                         const std::tm& local_now);
base::Result<CaptureResult> QuickCapture(VaultService& svc, std::string_view text,
                                         const std::vector<std::string>& files);

// Hides the window, asks the desktop for an interactive screenshot (up to `ctx`), imports the
// picture into the capture vault and shows the window again. A cancel answers an empty asset;
// "the picture could not be read" when it is no embeddable picture. The picture's file is removed
// in every case.
base::Result<CaptureAsset> CaptureScreenshot(VaultService& svc, const base::Context& ctx);

}  // namespace tavry

#endif  // TAVRY_TAVRY_SERVICE_CAPTURE_QUICK_CAPTURE_H_
