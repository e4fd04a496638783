// The asking device's Provider for an endpoint another device of the vault serves: each ask goes
// out through a RelayTransport and the parts that come back become the stream's deltas.
//
//   RelayClient client(endpoint_id, transport);
//   Runner(client).Run(ctx, task, sink);      // like any other endpoint to the task runner
//
// A failure part rebuilds its error kind from the relay code, so callers treat it like a local
// failure; a stream that stops without its last part is ErrStoppedPartway; a reply past 1 MiB
// of text is ErrBadReply and stops the transport.
//
// Thread safety: Err may be read from any thread; each Complete runs the transport on a thread
// of its own, which the returned stream stops and joins when dropped.
#ifndef TAVRY_ASSIST_RELAY_CLIENT_H_
#define TAVRY_ASSIST_RELAY_CLIENT_H_

#include <memory>
#include <optional>
#include <string>

#include "assist/client.h"
#include "assist/relay.h"

namespace tavry::assist {

class RelayClient : public Provider {
 public:
  RelayClient(std::string endpoint, RelayTransport transport);
  ~RelayClient() override;

  base::Result<DeltaStream> Complete(const base::Context& ctx, const Request& request) override;
  base::Result<Description> Describe(const base::Context& ctx) override;
  std::optional<base::Error> Err() const override;

  struct ErrSlot;

 private:
  std::string endpoint_;
  RelayTransport transport_;
  std::shared_ptr<ErrSlot> err_;  // shared with the relay task, which the stream may outlive us
};

}  // namespace tavry::assist

#endif  // TAVRY_ASSIST_RELAY_CLIENT_H_
