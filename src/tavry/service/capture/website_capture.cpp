/*
 * Adds a web page to a vault by capturing it as a PDF and importing the result. AddWebsite checks
 * what it can at once, queues the capture on the main thread and returns; the result then goes to
 * a background task, where FinishWebsiteCapture starts the import and reports the outcome as a
 * "website:captured" event. The function that reaches the main thread is the one piece of state
 * kept here, and SetPageCaptureQueue must have set it before AddWebsite can succeed.
 */
#include "tavry/service/capture/website_capture.h"

#include <fmt/format.h>

#include <cmath>
#include <utility>

#include "base/log.h"
#include "base/mutex.h"
#include "i18n/i18n.h"
#include "tavry/config/settings.h"
#include "tavry/service/capture/capture_endpoint.h"
#include "tavry/service/capture/document_import.h"
#include "theme/palette.h"
#include "vlog/vlog.h"
#include "webcapture/page_address.h"

namespace tavry {
namespace {

using appshell::Json;

struct Queue {
  base::Mutex mu;
  std::function<void(std::function<void()>)> on_main ABSL_GUARDED_BY(mu);
};

// Allocated once and never freed, so that it stays usable for threads still running while the
// program exits.
Queue& MainQueue() {
  static Queue* q = new Queue;
  return *q;
}

// Hands out a copy, so the lock is not held while the function runs.
std::function<void(std::function<void()>)> OnMain() {
  Queue& q = MainQueue();
  base::MutexLock l(q.mu);
  return q.on_main;
}

// A duration rounded to the millisecond, written as "523ms", "1.25s" or "1m30.5s".
std::string Millis(std::chrono::microseconds d) {
  // Adding 500 before the division rounds to the nearest: 499 microseconds become 0, and 999,500
  // become 1000 ms, written "1s".
  int64_t ms = (d.count() + 500) / 1000;
  if (ms == 0) return "0s";
  if (ms < 1000) return fmt::format("{}ms", ms);
  std::string out = ms >= 60'000 ? fmt::format("{}m", ms / 60'000) : "";
  ms %= 60'000;
  // For 90,500 ms the minutes gave "1m" and the remaining 30,500 give "30.500", cut to "30.5". The
  // point stops the loop, so "10.000" ends as "10" and not "1".
  std::string secs = fmt::format("{}.{:03}", ms / 1000, ms % 1000);
  while (secs.ends_with('0')) secs.pop_back();
  if (secs.ends_with('.')) secs.pop_back();
  return out + secs + "s";
}

// The host of the address for the window's title; the whole address without one.
std::string TitleHost(const std::string& url) {
  std::optional<webcapture::Address> a = webcapture::ParseAddress(url);
  return a && !a->host.empty() ? a->host : url;
}

// Listeners tell three outcomes apart: a path without `error` is a new note, `error` is a failure,
// and an empty path without `error` means the reader closed the capture.
void Tell(VaultService& svc, const RuntimePtr& rt, const std::string& url, const std::string& path,
          const std::string& error) {
  Json event{{"url", url}, {"path", path}};
  if (!error.empty()) event["error"] = error;
  svc.EmitFor(rt, "website:captured", Json::array({std::move(event)}));
}

}  // namespace

// An empty function is allowed and makes AddWebsite fail with an error.
void SetPageCaptureQueue(std::function<void(std::function<void()>)> on_main) {
  Queue& q = MainQueue();
  base::MutexLock l(q.mu);
  q.on_main = std::move(on_main);
}

Json CanAddWebsite() {
  return {{"capture", true}, {"extension", RunningCapture() != nullptr}, {"any", true}};
}

pagecapture::Look CaptureLook() {
  ThemeChoice t = ThemePrefs();
  theme::Rgb bg = theme::Background(t.dark, t.hue);
  return {fmt::format("rgba({},{},{},0.55)", bg.r, bg.g, bg.b),
          theme::HexColour(theme::Accent(t.dark, t.hue))};
}

base::Result<Json> AddWebsite(VaultService& svc, const HostCall& call, const std::string& folder,
                              const std::string& address) {
  TAVRY_ASSIGN_OR_RETURN(std::string url, webcapture::NormalizeWebsite(address));
  RuntimePtr rt = svc.Rt(call);
  if (rt == nullptr) return base::Error::New("no vault is open");
  // Only the error matters here: a vault that cannot take documents is refused before a page is
  // captured.
  if (auto c = DocumentCoordinator(svc, call); !c.ok()) return c.error();
  auto on_main = OnMain();
  if (!on_main) return base::Error::New("this program has no windows to capture a page in");
  pagecapture::Request req{.url = url,
                           .width = 1280,
                           .title = i18n::Tr("Capturing %s", {TitleHost(url)}),
                           .look = CaptureLook(),
                           .deadline = {}};
  // `svc` is held by reference and must outlive the capture and its task, while `rt` is copied, so
  // the note goes to the vault of this call. `mutable` lets `req` be moved out, so the queue must
  // run this function once only.
  on_main([&svc, rt, folder, url, req = std::move(req)]() mutable {
    pagecapture::Start(std::move(req), [&svc, rt, folder, url](pagecapture::Result r) {
      // The main thread only hands the result on: the import reads and writes the vault.
      svc.tasks().Go([&svc, rt, folder, url, r = std::move(r)]() mutable {
        FinishWebsiteCapture(svc, rt, folder, url, std::move(r));
      });
    });
  });
  // Says only that the capture was queued; later failures arrive through the event.
  return Json{{"url", url}, {"capturing", true}, {"inPage", nullptr}, {"explained", false}};
}

void FinishWebsiteCapture(VaultService& svc, const RuntimePtr& rt, const std::string& folder,
                          const std::string& url, pagecapture::Result result) {
  // Must come before the general error branch, which would report the reader's own choice as a
  // failure.
  if (result.err && base::Is(*result.err, pagecapture::ErrReaderClosed)) {
    vlog::Debugf("[capture] {}: closed by the reader", url);
    return Tell(svc, rt, url, "", "");
  }
  if (result.err) {
    base::Logf("[capture] {}: {}", url, result.err->Text());
    // The reader gets a general translated sentence; the cause goes to the log.
    return Tell(svc, rt, url, "", i18n::Tr("That page could not be captured."));
  }
  // Taken now because the PDF is moved away in the next call.
  size_t kb = result.pdf.size() / 1024;
  base::Result<std::string> note =
      StartWebsiteImport(svc, rt, folder, url, result.title, std::move(result.pdf));
  if (!note.ok()) {
    base::Logf("[capture] import {}: {}", url, note.error().Text());
    return Tell(svc, rt, url, "", i18n::Tr("That page was captured but could not be added."));
  }
  base::Logf("[capture] {} became {} ({} KB printed)", url, *note, kb);
  for (const pagecapture::Stage& s : result.stages) {
    vlog::Debugf("[capture] {}: {} at {} ({:.0f})", url, s.name, Millis(s.at), s.value);
  }
  Tell(svc, rt, url, *note, "");
}

}  // namespace tavry
