// The process's capture endpoint for the browser extension: started once after the quick-capture
// window and before the agent door, stopped after the window shell's run loop, and the import of
// a capture into a vault that both the endpoint and the page's ImportWebCapture use.
//
//   StartCapture(svc);                      // at start; logs and goes on when the port is taken
//   auto ep = RunningCapture();             // null when the endpoint is not running
//   StopCapture();                          // at the end; requests in flight get up to 2 s
//
// The capture token is made once, kept in the settings file as "captureToken" and never changed
// here, so a paired extension stays paired across runs.
//
// Thread safety: every function may be called from any thread; the process-wide endpoint is set
// at start and read afterwards.
#ifndef TAVRY_TAVRY_SERVICE_CAPTURE_CAPTURE_ENDPOINT_H_
#define TAVRY_TAVRY_SERVICE_CAPTURE_CAPTURE_ENDPOINT_H_

#include <cstdint>
#include <memory>
#include <string>

#include "base/result.h"
#include "captureserver/endpoint.h"
#include "tavry/host/host_call.h"
#include "tavry/host/vault_service.h"
#include "webcapture/capture.h"

namespace tavry {

// Loads or makes the token and starts the endpoint on `port`; logs "[capture] the endpoint could
// not be opened, so the browser extension cannot reach this machine: %v" when it cannot listen,
// and the program goes on without it. A second start while one runs does nothing.
void StartCapture(VaultService& svc, uint16_t port = captureserver::kPort);
void StopCapture();
std::shared_ptr<captureserver::Endpoint> RunningCapture();

// What this build knows of the browser extension (its identifiers and store addresses).
captureserver::Extension BuildExtension();

// Imports the capture as a new page whiteboard at the root of the call's vault (the primary one
// for a call that names no window), after waiting up to 10 s for its coordinator; the new note's
// path. Errors: `no_vault` when no vault is open; the wait's reason; the import's error. Logs
// "[capture] saved %s from %s". Imports run one at a time, so that each plans a path of its own.
base::Result<std::string> SaveCapture(VaultService& svc, const HostCall& call,
                                      webcapture::Capture capture, const std::string& no_vault);

}  // namespace tavry

#endif  // TAVRY_TAVRY_SERVICE_CAPTURE_CAPTURE_ENDPOINT_H_
