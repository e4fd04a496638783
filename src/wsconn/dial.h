// Dialling a relay node by its address (node_address.h): every connection this device opens to
// a node starts here.
//
//   TAVRY_ASSIGN_OR_RETURN(std::unique_ptr<base::NetConn> conn,
//                          DialCloudMode(NativeCloudUrl(setting), 'B'));
//
// TLS is 1.3 only; the node's certificate must chain to the system's roots or to a PEM
// certificate in the file that the environment variable TAVRY_CLOUD_CA names (read afresh at
// every dial; a file that cannot be read adds nothing) and must name the host dialled.
//
// Thread safety: stateless; every call makes its own connection, which the caller owns.
#ifndef TAVRY_WSCONN_DIAL_H_
#define TAVRY_WSCONN_DIAL_H_

#include <memory>
#include <stop_token>
#include <string_view>

#include "base/conn.h"
#include "base/error.h"
#include "base/result.h"

namespace tavry::wsconn {

// The base of every transport failure, beside the cause ("could not reach the sync node: <it>").
inline const base::Error ErrUnreachable = base::Error::New("could not reach the sync node");
// A plain tcp:// or ws:// address of another machine; nothing is dialled.
inline const base::Error ErrPlaintextRefused = base::Error::New(
    "a cloud node is reached over an encrypted connection; a plain tcp:// or ws:// address is "
    "allowed only for a node on this machine");

// Opens a byte connection: ErrPlaintextRefused as it is, or ErrUnreachable and the cause, both
// testable with base::Is. A "ws://" or "wss://" address is a WebSocket (the whole address is
// the URL; 10 s for its opening, cause "cloud: websocket dial: ..."), "tcp://host:port" plain
// TCP, anything else TLS to "host:port" after a leading "tls://" ("tls://" is no default port:
// pass NativeCloudUrl's form). 4 s cover the TCP connect and the TLS handshake; a stop requested
// on `stop` ends either at once (a WebSocket's opening runs to its end).
base::Result<std::unique_ptr<base::NetConn>> DialCloud(std::string_view address,
                                                       std::stop_token stop = {});

// DialCloud, then writes `service` as the connection's first byte; a failed write closes the
// connection and returns "cloud: <the write's error>".
base::Result<std::unique_ptr<base::NetConn>> DialCloudMode(std::string_view address, char service,
                                                           std::stop_token stop = {});

}  // namespace tavry::wsconn

#endif  // TAVRY_WSCONN_DIAL_H_
