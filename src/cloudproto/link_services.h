// The node's small services ('N', 'R', 'A', 'L', 'P') run on a stream of the multiplexed link
// when there is one to use, else, or when that fails, on a fresh connection.
//
// Thread safety: RunService may be called from any thread; what it is given says for itself.
#ifndef TAVRY_CLOUDPROTO_LINK_SERVICES_H_
#define TAVRY_CLOUDPROTO_LINK_SERVICES_H_

#include <chrono>
#include <functional>
#include <stop_token>

#include "base/conn.h"
#include "base/result.h"
#include "cloudmux/session.h"
#include "cloudproto/ids.h"
#include "cloudproto/pairing.h"
#include "cloudproto/service_codes.h"

namespace tavry::cloudproto {

inline constexpr std::chrono::seconds kServiceStreamOpenWait{10};

// The exchange of one service on a connection whose code is written.
using ServiceExchange = std::function<base::Result<void>(base::NetConn& conn)>;

// With `link` (the link to the node, up and holding a registration under `rendezvous`, else
// null): opens a stream to the node's service on the rendezvous within kServiceStreamOpenWait,
// writes the code, runs `exchange` and closes the stream. When that exchange fails and the link
// has ended, or the node never answered the open, `drop_link` is called. Without a link, when the
// stream cannot be opened, or after a failed exchange: dials a fresh connection, writes the code
// ("cloud: <error>" when that fails), runs `exchange` once there and closes it. Gives the last
// exchange's result or dial error. A stop requested on `stop` closes the fresh connection, which
// ends its exchange at once; `dial` is the caller's to cut short.
base::Result<void> RunService(cloudmux::Session* link, const Rendezvous& rendezvous,
                              Service service, const ServiceExchange& exchange, const Dial& dial,
                              const std::function<void()>& drop_link, std::stop_token stop = {});

}  // namespace tavry::cloudproto

#endif  // TAVRY_CLOUDPROTO_LINK_SERVICES_H_
