// Web pages added to a vault from inside the application: the address checked, the page printed
// to a PDF by a capture window of the program's own, and the PDF imported as a document note of
// the vault. The outcome reaches the vault's windows later as "website:captured".
//
//   SetPageCaptureQueue([&app](std::function<void()> f) { app.RunOnMain(std::move(f)); });
//   auto opened = AddWebsite(svc, call, "Reading", "example.com/essay");   // capturing at once
//
// Thread safety: any thread; the capture itself runs on the main thread through the queue, and
// its result is imported on a task of its own.
#ifndef TAVRY_TAVRY_SERVICE_CAPTURE_WEBSITE_CAPTURE_H_
#define TAVRY_TAVRY_SERVICE_CAPTURE_WEBSITE_CAPTURE_H_

#include <functional>
#include <string>

#include "appshell/json_text.h"
#include "base/result.h"
#include "pagecapture/page_capture.h"
#include "tavry/host/vault_service.h"

namespace tavry {

// How work reaches the GTK main thread, set once by the shell; captures fail without it.
void SetPageCaptureQueue(std::function<void(std::function<void()>)> on_main);

// {"capture": true, "extension": whether the capture endpoint runs, "any": true}.
appshell::Json CanAddWebsite();

// {"url", "capturing": true, "inPage": null, "explained": false} once the capture window was
// asked for. Errors: the address check's, "no vault is open", the coordinator wait's,
// "document.no-store".
base::Result<appshell::Json> AddWebsite(VaultService& svc, const HostCall& call,
                                        const std::string& folder, const std::string& address);

// The capture window's colours: the theme's window background at 55 % as "rgba(r,g,b,0.55)" and
// its accent as "#rrggbb", for the mode in effect at the theme's hue.
pagecapture::Look CaptureLook();

// Imports a capture's PDF (or reports why there is none) and tells the vault's windows.
void FinishWebsiteCapture(VaultService& svc, const RuntimePtr& rt, const std::string& folder,
                          const std::string& url, pagecapture::Result result);

}  // namespace tavry

#endif  // TAVRY_TAVRY_SERVICE_CAPTURE_WEBSITE_CAPTURE_H_
