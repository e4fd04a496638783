// The page's side of the capture endpoint: pairing the browser extension, the endpoint's token,
// and the import of a capture the page holds.

#include "appshell/dialogs.h"
#include "tavry/config/feature_marks.h"
#include "tavry/service/capture/capture_endpoint.h"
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

constexpr MethodEntry kCaptureMethods[] = {
    {"ConnectExtension", ConnectExtension, {}},
    {"CaptureToken", CaptureToken, {}},
    {"ImportWebCapture", ImportWebCapture, {}},
};

}  // namespace

std::span<const MethodEntry> CaptureMethods() { return kCaptureMethods; }

}  // namespace tavry
