/*
 * Puts text, files and screenshots into the quick-capture vault: the configured one, or the first
 * recent vault when that is not a vault folder. QuickCapture finds the target, builds a bullet and
 * hands it to AppendToNote, which edits the open document or writes the file. CaptureScreenshot
 * stores a picture and returns its reference without touching a note. Settings are loaded again
 * for each capture, so a change applies to the next one. The window's callbacks and the last
 * note's handle are shared by the whole process, each behind its own mutex.
 */
#include "tavry/service/capture/quick_capture.h"

#include <absl/cleanup/cleanup.h>
#include <fmt/format.h>

#include <cstdio>
#include <memory>

#include "app/app.h"
#include "base/log.h"
#include "base/mutex.h"
#include "base/os_error.h"
#include "base/quote.h"
#include "base/trim_space.h"
#include "desktop/screenshot.h"
#include "reconcile/coordinator/notes/live_docs.h"
#include "tavry/config/app_config.h"
#include "tavry/config/settings.h"
#include "tavry/host/asset_import.h"
#include "tavry/host/vault_open.h"
#include "tavry/host/vault_runtime.h"
#include "tavry/service/asset_handler.h"
#include "tavry/service/capture/capture_text.h"
#include "tavry/service/method_table.h"
#include "tavry/service/ui_shell.h"

namespace tavry {
namespace {

using appshell::Json;

base::Mutex window_mu;
CaptureWindowActions window_actions ABSL_GUARDED_BY(window_mu);

// Returns a copy, so the callbacks run after window_mu is released; one that calls
// SetCaptureWindow or ShowCapture does not deadlock.
CaptureWindowActions WindowActions() {
  base::MutexLock lock(window_mu);
  return window_actions;
}

std::string FirstRecentVault() {
  std::vector<std::string> recent = RecentVaults();
  return recent.empty() ? std::string() : recent.front();
}

// std::tm counts years from 1900 and months from 0: tm_year 125, tm_mon 0 and tm_mday 2 give
// "2025-01-02".
std::string TodayDate(const std::tm& t) {
  return fmt::format("{:04}-{:02}-{:02}", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
}

}  // namespace

std::tm LocalNow() {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  // localtime_r fills this call's own t, where localtime would share one buffer between threads.
  localtime_r(&now, &t);
  return t;
}

base::Result<CaptureTarget> FindCaptureTarget(VaultService& svc, const std::tm& local_now) {
  const CapturePrefs p = ReadCapturePrefs();
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, RuntimeAt(svc, p.vault));
  // ReadCapturePrefs gives "note" only with a non-empty path, so p.note can be used unchecked;
  // otherwise the day of local_now picks the daily note.
  std::string note =
      p.target == "note" ? p.note : rt->v->daily().DailyNotePath(TodayDate(local_now));
  return CaptureTarget{std::move(rt), std::move(note)};
}

Json ToJson(const CapturePrefs& p) {
  return Json{{"available", p.available}, {"screenshots", p.screenshots}, {"hotkey", p.hotkey},
              {"vault", p.vault},         {"vaultName", p.vault_name},    {"target", p.target},
              {"note", p.note},           {"noteTitle", p.note_title},    {"hue", p.hue},
              {"hueOwn", p.hue_own}};
}

Json ToJson(const CaptureResult& r) { return Json{{"vault", r.vault}, {"rel", r.rel}}; }

Json ToJson(const CaptureAsset& a) { return Json{{"target", a.target}, {"url", a.url}}; }

void SetCaptureWindow(CaptureWindowActions actions) {
  base::MutexLock lock(window_mu);
  window_actions = std::move(actions);
}

void ShowCapture() {
  if (auto show = WindowActions().show) show();
}

void HideCapture() {
  if (auto hide = WindowActions().hide) hide();
}

void OpenCaptured(const std::string& root, const std::string& rel) {
  if (auto open = WindowActions().open_captured) open(root, rel);
}

CapturePrefs ReadCapturePrefs() {
  const AppConfig c = LoadAppConfig();
  CapturePrefs p;
  // Capture counts as available once SetCaptureWindow has supplied a show callback.
  p.available = WindowActions().show != nullptr;
  p.hotkey = c.CaptureHotkey();
  p.vault = c.capture_vault;
  p.note = c.capture_note;
  // A note's path means something only in its own vault, so falling back to another vault drops
  // it, and the target below becomes "daily" even if the config says "note".
  if (!IsVaultDir(p.vault)) {
    p.vault = FirstRecentVault();
    p.note.clear();
  }
  p.vault_name = VaultNameOf(p.vault);
  p.target = c.capture_target == "note" && !p.note.empty() ? "note" : "daily";
  if (p.target == "note") p.note_title = NoteNameOf(p.note);
  VaultHueChoice hue = VaultHue(p.vault);
  p.hue = hue.hue;
  p.hue_own = hue.own;
  return p;
}

// Looks the note up before anything is stored, so an unknown target or note leaves the settings as
// they were. The answer is read back from the config and shows what will apply.
base::Result<CapturePrefs> SetCapturePrefs(VaultService& svc, const std::string& vault,
                                           const std::string& target, const std::string& note) {
  if (target != "daily" && target != "note") return base::Error::New("unknown capture target");
  std::string resolved;
  if (target == "note") {
    // Tries the vault given, then the configured one, then the first recent one; if all are empty,
    // RuntimeAt fails with ErrNoVaultOpen.
    std::string root = vault;
    if (root.empty()) root = LoadAppConfig().capture_vault;
    if (root.empty()) root = FirstRecentVault();
    TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, RuntimeAt(svc, root));
    const std::string name(base::TrimSpace(note));
    auto [rel, found] = rt->v->links().ResolveLink("", name);
    if (name.empty() || !found) {
      return base::Error::New(fmt::format("there is no note called {} in {}", base::Quote(name),
                                          VaultNameOf(rt->root)));
    }
    resolved = rel;
  }
  // An empty vault keeps the configured one. For "daily", resolved is empty, so the note chosen
  // earlier is forgotten.
  UpdateAppConfig([&](AppConfig& c) {
    if (!vault.empty()) c.capture_vault = vault;
    c.capture_target = target;
    c.capture_note = resolved;
    return true;
  });
  return ReadCapturePrefs();
}

base::Result<RuntimePtr> RuntimeAt(VaultService& svc, const std::string& root) {
  if (root.empty()) return app::ErrNoVaultOpen;
  RuntimePtr rt = svc.RuntimeByRoot(root);
  // A runtime that is closing is not handed out; the vault is opened again instead.
  if (rt != nullptr && !rt->IsClosing()) return rt;
  return svc.opening().OpenPath(HostCall(), root);
}

namespace {

// The note the last block went to stays open between appends, so that its document stays loaded
// and the next capture into it is one edit, not a load and an edit. A later append elsewhere
// lets it go; closing the vault closes it with the rest.
class HeldNote {
 public:
  // Keeps `handle` open on the runtime's coordinator in place of the one held before.
  void Keep(const RuntimePtr& rt, std::string handle) {
    Held before;
    {
      // The lock covers just the exchange. The old note is closed after it is released, so a slow
      // close does not hold up another Keep.
      base::MutexLock l(mu_);
      before = std::exchange(held_, Held{rt, std::move(handle)});
    }
    Close(before);
  }

 private:
  struct Held {
    // Weak, so that a held note does not keep its vault's runtime alive. Once the runtime is gone,
    // Close has nothing to do.
    std::weak_ptr<VaultRuntime> rt;
    std::string handle;
  };
  static void Close(const Held& h) {
    RuntimePtr rt = h.rt.lock();
    if (rt == nullptr || h.handle.empty()) return;
    if (auto c = rt->Coordinator()) c->live().CloseDoc(h.handle);
  }

  base::Mutex mu_;
  Held held_ ABSL_GUARDED_BY(mu_);
};

HeldNote& Held() {
  // Never deleted, so no destructor runs at exit while another thread may still be using it.
  static HeldNote* held = new HeldNote;
  return *held;
}

}  // namespace

// Adds the block at the end of the note through a live document where there is one. A missing note
// is created with the block alone, and an opened note without a handle is saved as text.
base::Result<void> AppendToNote(VaultService& svc, const RuntimePtr& rt, const std::string& path,
                                std::string_view block) {
  UIShell shell(svc, WithRuntime(HostCall(), rt));
  app::App app(shell);
  auto opened = app.OpenDoc(path, app::UICaller());
  if (!opened.ok()) {
    // Only a note that is not there is written afresh: any other failure to read it must not
    // leave the block alone in the place of its text.
    if (!base::Is(opened.error(), base::ErrNotExist)) return opened.error();
    return SaveNoteText(*rt, path, AppendBlock("", block));
  }
  const std::string text = AppendBlock(opened->body, block);
  if (opened->handle.empty()) return SaveNoteText(*rt, path, text);
  // The whole new text is sent with the version it was built from, which tells the document what
  // the edit is based on.
  auto pushed = app.PushEdit(opened->handle, text, opened->version, -1, -1, app::UICaller());
  if (!pushed.ok()) {
    // The handle has not reached HeldNote yet, so it has to be closed here or it would stay open.
    if (reconcile::Coordinator* c = shell.Coordinator()) c->live().CloseDoc(opened->handle);
    return pushed.error();
  }
  // From here HeldNote owns the handle and closes it when the next one replaces it.
  Held().Keep(rt, opened->handle);
  return base::Ok();
}

base::Result<CaptureResult> QuickCapture(VaultService& svc, std::string_view text,
                                         const std::vector<std::string>& files,
                                         const std::tm& local_now) {
  // Trims the end only; spaces at the start are passed on to CaptureBullet.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n')) {
    text.remove_suffix(1);
  }
  // Blank text is an error only without files. With files it becomes empty, and the bullet is made
  // from the files.
  if (base::TrimSpace(text).empty()) {
    if (files.empty()) return base::Error::New("nothing to capture");
    text = {};
  }
  TAVRY_ASSIGN_OR_RETURN(CaptureTarget to, FindCaptureTarget(svc, local_now));
  TAVRY_RETURN_IF_ERROR(
      AppendToNote(svc, to.rt, to.note, CaptureBullet(local_now, text, to.note, files)));
  return CaptureResult{to.rt->root, to.note};
}

base::Result<CaptureResult> QuickCapture(VaultService& svc, std::string_view text,
                                         const std::vector<std::string>& files) {
  return QuickCapture(svc, text, files, LocalNow());
}

// Hides the capture window during the grab so it does not cover the screen, then stores the
// picture in the capture vault. Canceling is no failure: it returns an empty CaptureAsset, so
// callers have to check target.
base::Result<CaptureAsset> CaptureScreenshot(VaultService& svc, const base::Context& ctx) {
  HideCapture();
  // The window comes back whatever happens, so the person is never left without it.
  absl::Cleanup show_again = [] { ShowCapture(); };
  auto file = desktop::GrabScreenshot(ctx);
  if (!file.ok()) {
    if (base::Is(file.error(), desktop::ErrScreenshotCanceled)) return CaptureAsset{};
    return file.error();
  }
  // Removes the temporary file on each later return, failed imports included. Cleanups run in
  // reverse order, so the file goes before the window comes back.
  absl::Cleanup remove_file = [path = *file] {
    if (std::remove(path.c_str()) != 0) {
      base::Logf("[capture] screenshot file: {}", base::OsError("remove", path, errno).Text());
    }
  };
  const CapturePrefs p = ReadCapturePrefs();
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, RuntimeAt(svc, p.vault));
  std::shared_ptr<reconcile::Coordinator> coord = rt->Coordinator();
  TAVRY_ASSIGN_OR_RETURN(StoredAsset stored, ImportAsset(*rt->v, coord.get(), *file));
  // ImportAsset can succeed with an empty target, which would otherwise look like a canceled
  // screenshot to the caller.
  if (stored.target.empty()) return base::Error::New("the picture could not be read");
  return CaptureAsset{stored.target,
                      "/vault-asset/~" + VaultKey(rt->root) + "/" + AssetUrlTail(stored.target)};
}

}  // namespace tavry
