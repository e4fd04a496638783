// The loopback endpoint through which the browser extension hands captured pages to the program:
// "/capture" takes a capture behind the capture token, "/pair" shows the token to this user's
// browser once the program opened it with a fresh nonce, "/web-capture" sends the browser on to a
// web address through the extension. It listens on 127.0.0.1 only.
//
//   TAVRY_ASSIGN_OR_RETURN(auto ep, Endpoint::Start({.token = token, .import = save}));
//   OpenExternal(ep->PairAddress());   // "http://127.0.0.1:28741/pair?n=…"
//   ep->Close();                       // requests in flight get up to 2 s
//
// Answers of "/capture", in the order they are decided: 403 "no" when "X-Tavry-Capture" is not
// the token (any method, before any body is read); 200 and nothing for OPTIONS; 405 "method" for
// anything but POST; 503 "busy: try again" when two captures were still being read or imported
// after a minute; 400 "the capture could not be read: %v" for a body that failed or passed
// kMaxBody; 400 with the decoding error; 409 with the import's error; 200 with the new note's
// path, no line feed. Other answers are plain text with one line feed.
//
// "/pair" answers only a request whose Host is the endpoint's own address, from a TCP peer of this
// user (the kernel's socket diagnostics), bringing a nonce of PairAddress in "n"; else 403 "no".
// The page may not be framed, so that another page cannot print the token into a capture.
//
// Thread safety: all members may be called from any thread; `import` runs on the request's task,
// at most two at once.
#ifndef TAVRY_CAPTURESERVER_ENDPOINT_H_
#define TAVRY_CAPTURESERVER_ENDPOINT_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/mutex.h"
#include "base/result.h"
#include "captureserver/pages.h"
#include "captureserver/pair_nonces.h"
#include "httpserve/message.h"
#include "httpserve/server.h"
#include "webcapture/capture.h"

namespace tavry::captureserver {

inline constexpr uint16_t kPort = 28741;
// 129 MiB: the largest capture body read.
inline constexpr size_t kMaxBody = 135'266'304;

struct EndpointOptions {
  std::string token;      // required
  uint16_t port = kPort;  // 0: any free port (tests)
  Extension extension;
  // The decoded capture made into a note: its vault-relative path, or the error answered 409.
  std::function<base::Result<std::string>(webcapture::Capture)> import;
  // The pairing page's texts, asked per request so that they follow the interface language.
  std::function<PairTexts()> pair_texts;
  PairNonces::Clock clock;  // for the nonces; the steady clock when empty
  size_t most_at_once = 2;  // captures read and imported at once
  std::chrono::milliseconds slot_wait{60'000};
};

class Endpoint {
 public:
  // Listens on 127.0.0.1 at the port and serves on a task of its own; the listening error
  // ("listen tcp 127.0.0.1:28741: address already in use"). Logs "[capture] listening on
  // 127.0.0.1:%d for the browser extension".
  static base::Result<std::unique_ptr<Endpoint>> Start(EndpointOptions options);
  // Closes, as Close.
  ~Endpoint();
  Endpoint(const Endpoint&) = delete;
  Endpoint& operator=(const Endpoint&) = delete;

  // Stops taking connections and gives requests in flight up to 2 s; one still running after
  // that finishes on its own with the server kept alive for it. A second call does nothing.
  void Close();

  const std::string& token() const { return options_.token; }
  uint16_t port() const { return port_; }
  // The pairing page's address with a fresh nonce.
  std::string PairAddress();

  // The route answers as the server gives them, for tests that drive requests directly: the
  // answer given from the request's head alone (every route but an admitted capture), with the
  // slot an admitted capture holds; then the capture's answer.
  std::optional<httpserve::HttpResponse> Admit(const httpserve::HttpRequest& head,
                                               std::shared_ptr<void>& hold);
  httpserve::HttpResponse Capture(const httpserve::HttpRequest& req);

 private:
  struct Serving;
  Endpoint(EndpointOptions options, uint16_t port);
  httpserve::HttpResponse Pair(const httpserve::HttpRequest& req);
  // A slot for one capture, or null after slot_wait or once the endpoint closes.
  std::shared_ptr<void> TakeSlot();

  const EndpointOptions options_;
  uint16_t port_;
  PairNonces nonces_;
  base::Mutex mu_;
  base::CondVar freed_;
  size_t busy_ ABSL_GUARDED_BY(mu_) = 0;
  bool closing_ ABSL_GUARDED_BY(mu_) = false;
  std::shared_ptr<Serving> serving_;
};

}  // namespace tavry::captureserver

#endif  // TAVRY_CAPTURESERVER_ENDPOINT_H_
