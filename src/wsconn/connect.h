// Opening a TCP connection by host name and port, within a time limit.
//
// Thread safety: blocks its caller only.
#ifndef TAVRY_WSCONN_CONNECT_H_
#define TAVRY_WSCONN_CONNECT_H_

#include <chrono>
#include <cstdint>
#include <stop_token>
#include <string_view>

#include "base/result.h"
#include "wsconn/asio_conn.h"
#include "wsconn/driver.h"

namespace tavry::wsconn {

// Resolves `host` and connects to the first of its addresses that answers on `port`, with TCP
// keep-alive on. Fails with "dial tcp <host>:<port>: <reason>" (the reason is "timed out" when
// `deadline` passes first, "Operation canceled" when a stop is requested on `stop`).
base::Result<Tcp::socket> ConnectTcp(Driver& driver, std::string_view host, uint16_t port,
                                     std::chrono::steady_clock::time_point deadline,
                                     std::stop_token stop = {});

}  // namespace tavry::wsconn

#endif  // TAVRY_WSCONN_CONNECT_H_
