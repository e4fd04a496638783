// The page's side of capture: pairing the browser extension, the endpoint's token, the import of
// a capture the page holds, and the quick-capture window's methods.

#include "appshell/dialogs.h"
#include "tavry/config/feature_marks.h"
#include "tavry/service/capture/capture_endpoint.h"
#include "tavry/service/capture/page_clip.h"
#include "tavry/service/capture/quick_capture.h"
#include "tavry/service/capture/website_capture.h"
#include "tavry/service/method_table.h"
#include "webcapture/wire.h"

namespace tavry {
namespace {

using appshell::Json;

// Opens the pairing page, with a fresh nonce, in the user's default browser.
base::Result<Json> ConnectExtension(const MethodCall&) {
  std::shared_ptr<captureserver::Endpoint> ep = RunningCapture();
  if (ep == nullptr) {
    return base::Error::New(
        "the capture endpoint is not running, so there is nothing to pair with");
  }
  TAVRY_RETURN_IF_ERROR(appshell::OpenExternal(ep->PairAddress()));
  return Json();
}

// The running endpoint's token; empty when it is not running.
base::Result<Json> CaptureToken(const MethodCall&) {
  std::shared_ptr<captureserver::Endpoint> ep = RunningCapture();
  return Json(ep != nullptr ? ep->token() : "");
}

// The capture's wire text made into a note of the calling window's vault: its path.
base::Result<Json> ImportWebCapture(const MethodCall& m) {
  MarkUsed("web-capture");
  TAVRY_ASSIGN_OR_RETURN(std::string body, TextArg(m.args, 0));
  TAVRY_ASSIGN_OR_RETURN(webcapture::Capture capture, webcapture::Decode(body));
  body = {};
  TAVRY_ASSIGN_OR_RETURN(std::string path,
                         SaveCapture(m.svc, m.call, std::move(capture), "no vault is open"));
  return Json(path);
}

base::Result<Json> CapturePrefsMethod(const MethodCall&) { return ToJson(ReadCapturePrefs()); }

base::Result<Json> SetCapturePrefsMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string vault, TextArg(m.args, 0));
  TAVRY_ASSIGN_OR_RETURN(std::string target, TextArg(m.args, 1));
  TAVRY_ASSIGN_OR_RETURN(std::string note, TextArg(m.args, 2));
  TAVRY_ASSIGN_OR_RETURN(CapturePrefs p, SetCapturePrefs(m.svc, vault, target, note));
  return ToJson(p);
}

// The text and the files to embed (asset references or vault paths; none when absent).
base::Result<CaptureResult> CaptureArgs(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string text, TextArg(m.args, 0));
  std::vector<std::string> files;
  if (m.args.size() > 1 && !m.args[1].is_null()) {
    if (!m.args[1].is_array()) return base::Error::New("argument 2 is not a list of text");
    for (const Json& f : m.args[1]) {
      if (!f.is_string()) return base::Error::New("argument 2 is not a list of text");
      files.push_back(f.get<std::string>());
    }
  }
  MarkUsed("quick-capture");
  return QuickCapture(m.svc, text, files);
}

base::Result<Json> QuickCaptureMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(CaptureResult r, CaptureArgs(m));
  return ToJson(r);
}

base::Result<Json> CaptureOpen(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(CaptureResult r, CaptureArgs(m));
  HideCapture();
  OpenCaptured(r.vault, r.rel);
  return ToJson(r);
}

base::Result<Json> CaptureHide(const MethodCall&) {
  HideCapture();
  return Json();
}

base::Result<Json> CaptureScreenshotMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(
      CaptureAsset a, CaptureScreenshot(m.svc, {std::stop_token(),
                                                base::Context::Clock::now() + kScreenshotLimit}));
  return ToJson(a);
}

// A clip of a document note's page into the capture note: {vault, rel, text}, the text empty.
base::Result<Json> ClipPageMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
  TAVRY_ASSIGN_OR_RETURN(std::string doc, PathArg(m, rt, 0));
  TAVRY_ASSIGN_OR_RETURN(std::string page, TextArg(m.args, 1));
  TAVRY_ASSIGN_OR_RETURN(std::string picture, TextArg(m.args, 2));
  TAVRY_ASSIGN_OR_RETURN(CaptureResult r,
                         ClipPage(m.svc, WithRuntime(m.call, rt), doc, page, picture));
  return Json{{"vault", r.vault}, {"rel", r.rel}, {"text", ""}};
}

base::Result<Json> CanAddWebsiteMethod(const MethodCall&) { return CanAddWebsite(); }

// A page of the web captured into a folder of the calling window's vault; the outcome comes as
// "website:captured".
base::Result<Json> AddWebsiteMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
  TAVRY_ASSIGN_OR_RETURN(std::string folder, PathArg(m, rt, 0));
  TAVRY_ASSIGN_OR_RETURN(std::string address, TextArg(m.args, 1));
  return AddWebsite(m.svc, WithRuntime(m.call, rt), folder, address);
}

constexpr int kFirst[] = {0};

constexpr MethodEntry kCaptureMethods[] = {
    {"ConnectExtension", ConnectExtension, {}},
    {"CaptureToken", CaptureToken, {}},
    {"ImportWebCapture", ImportWebCapture, {}},
    {"CapturePrefs", CapturePrefsMethod, {}},
    {"SetCapturePrefs", SetCapturePrefsMethod, {}},
    {"QuickCapture", QuickCaptureMethod, {}},
    {"CaptureOpen", CaptureOpen, {}},
    {"CaptureHide", CaptureHide, {}},
    {"CaptureScreenshot", CaptureScreenshotMethod, {}},
    {"ClipPage", ClipPageMethod, kFirst},
    {"CanAddWebsite", CanAddWebsiteMethod, {}},
    {"AddWebsite", AddWebsiteMethod, kFirst},
};

}  // namespace

std::span<const MethodEntry> CaptureMethods() { return kCaptureMethods; }

}  // namespace tavry
