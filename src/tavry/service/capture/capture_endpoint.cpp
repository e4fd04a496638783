/*
 * Keeps one capture endpoint for the whole process and turns captures into notes. StartCapture
 * gives the endpoint its token, its texts and an import callback; that callback ends in
 * SaveCapture, which finds the vault, waits for its coordinator and then plans and creates the
 * note. The two locks are independent: endpoint_mu covers the endpoint pointer and import_mu the
 * imports, so an import in progress does not block a call that looks up the endpoint.
 */
#include "tavry/service/capture/capture_endpoint.h"

#include <chrono>
#include <mutex>
#include <sstream>

#include "base/log.h"
#include "base/mutex.h"
#include "captureserver/token.h"
#include "i18n/i18n.h"
#include "reconcile/coordinator/assets/vault_documents.h"
#include "reconcile/coordinator/coordinator.h"
#include "tavry/config/app_config.h"

namespace tavry {
namespace {

constexpr std::chrono::seconds kCoordinatorLimit{10};

// Plans and creations of captured notes, one at a time: two captures of one page plan the same
// free path, and the second creation would write over the first one's note.
base::Mutex import_mu;

base::Mutex endpoint_mu;
std::shared_ptr<captureserver::Endpoint> endpoint ABSL_GUARDED_BY(endpoint_mu);

// The stored token, or a new one stored first.
std::string CaptureTokenSetting() {
  std::string token = LoadAppConfig().capture_token;
  if (!token.empty()) return token;
  UpdateAppConfig([&](AppConfig& c) {
    // Another start may have stored one meanwhile: that one stays.
    if (c.capture_token.empty()) c.capture_token = captureserver::NewCaptureToken();
    // Read back inside the update, so the caller gets the token that is stored, whichever start
    // made it.
    token = c.capture_token;
    return true;
  });
  return token;
}

captureserver::PairTexts PairTexts() {
  return {
      .title = i18n::Tr("Connect Tavry"),
      .looking = i18n::Tr("Looking for the Tavry extension…"),
      .instruction = i18n::Tr("If it did not connect itself, open the extension and paste this:"),
      .connected = i18n::Tr("Connected. You can close this page."),
      .paste = i18n::Tr("Not connected automatically — paste the code below into the extension."),
  };
}

// Empty pieces are dropped: "a,,b," gives a and b, and an empty string gives no ids.
std::vector<std::string> SplitIds(std::string_view joined) {
  std::vector<std::string> ids;
  std::stringstream in{std::string(joined)};
  for (std::string id; std::getline(in, id, ',');) {
    if (!id.empty()) ids.push_back(id);
  }
  return ids;
}

}  // namespace

captureserver::Extension BuildExtension() {
  return {.ids = SplitIds(TAVRY_CAPTURE_EXTENSION_IDS),
          .stores = {{"vodadi", TAVRY_CAPTURE_STORE_VODADI},
                     {"edge", TAVRY_CAPTURE_STORE_EDGE},
                     {"firefox", TAVRY_CAPTURE_STORE_FIREFOX},
                     {"safari", TAVRY_CAPTURE_STORE_SAFARI}}};
}

void StartCapture(VaultService& svc, uint16_t port) {
  // Held until the endpoint is stored, so of two starts at once the second finds it set and
  // returns.
  base::MutexLock lock(endpoint_mu);
  if (endpoint != nullptr) return;
  captureserver::EndpointOptions o;
  o.token = CaptureTokenSetting();
  o.port = port;
  o.extension = BuildExtension();
  // The function is handed over, not its result, so the texts follow the language set when it is
  // called.
  o.pair_texts = PairTexts;
  // The callback keeps a reference to svc, which must outlive the endpoint. A HostCall that names
  // no window selects the primary vault.
  o.import = [&svc](webcapture::Capture c) {
    return SaveCapture(svc, HostCall(), std::move(c), "no vault is open in Tavry");
  };
  auto started = captureserver::Endpoint::Start(std::move(o));
  if (!started.ok()) {
    base::Logf(
        "[capture] the endpoint could not be opened, so the browser extension cannot reach this "
        "machine: {}",
        started.error().Text());
    return;
  }
  endpoint = std::move(*started);
}

void StopCapture() {
  std::shared_ptr<captureserver::Endpoint> ep;
  {
    base::MutexLock lock(endpoint_mu);
    // Moved out under the lock and closed after it, so that waiting for requests in flight holds
    // up no RunningCapture. The move leaves null behind: a second stop does nothing, and a later
    // start can run.
    ep = std::move(endpoint);
  }
  if (ep != nullptr) ep->Close();
}

std::shared_ptr<captureserver::Endpoint> RunningCapture() {
  base::MutexLock lock(endpoint_mu);
  return endpoint;
}

base::Result<std::string> SaveCapture(VaultService& svc, const HostCall& call,
                                      webcapture::Capture capture, const std::string& no_vault) {
  RuntimePtr rt = svc.Rt(call);
  if (rt == nullptr) return base::Error::New(no_vault);
  CoordinatorOrReason got = rt->WaitCoordinator(kCoordinatorLimit);
  if (got.coord == nullptr) return base::Error::New(got.reason);
  // Copied before the capture is moved into the request, because the log line at the end still
  // needs it.
  std::string url = capture.url;
  reconcile::webimport::CaptureImport req{
      .capture = std::move(capture),
      .plan = [v = rt->v](const std::string& name, const std::string& source) {
        auto [path, text] = v->notes().PlanDocument("", name, source);
        return reconcile::docimport::NotePlan{.path = std::move(path), .text = std::move(text)};
      }};
  reconcile::docimport::ImportOutcome out;
  bool ran = false;
  {
    // Taken only after the wait for the coordinator, so a vault that is slow to open does not hold
    // up imports into others.
    base::MutexLock lock(import_mu);
    ran = reconcile::VaultDocuments::With(*got.coord, [&](reconcile::VaultDocuments& docs) {
      out = docs.ImportCapture(std::move(req));
    });
  }
  if (!ran) return base::Error::New("the vault closed before the capture was saved");
  if (!out.err.ok()) return out.err.error();
  base::Logf("[capture] saved {} from {}", out.path, url);
  return out.path;
}

}  // namespace tavry
