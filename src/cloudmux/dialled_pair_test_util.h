// Both ends of one loopback connection as the program makes them: dialled as the node client
// dials, accepted as a node accepts, over plain TCP or a WebSocket.
#ifndef TAVRY_CLOUDMUX_DIALLED_PAIR_TEST_UTIL_H_
#define TAVRY_CLOUDMUX_DIALLED_PAIR_TEST_UTIL_H_

#include <memory>
#include <utility>

#include "base/conn.h"
#include "base/result.h"
#include "wsconn/listener.h"

namespace tavry::cloudmux {

// The dialled end first. REQUIRES: `transport` is not TLS, which needs certificates.
base::Result<std::pair<std::unique_ptr<base::NetConn>, std::unique_ptr<base::NetConn>>> DialledPair(
    wsconn::Transport transport);

}  // namespace tavry::cloudmux

#endif  // TAVRY_CLOUDMUX_DIALLED_PAIR_TEST_UTIL_H_
