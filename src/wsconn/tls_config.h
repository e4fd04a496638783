// The TLS settings of both ends of a relay link: TLS 1.3 only, the peer's certificate always
// checked on the client side.
//
// Thread safety: each call makes a context of its own.
#ifndef TAVRY_WSCONN_TLS_CONFIG_H_
#define TAVRY_WSCONN_TLS_CONFIG_H_

#include <boost/asio/ssl/context.hpp>
#include <memory>
#include <string>

#include "base/result.h"

namespace tavry::wsconn {

// A client context that trusts the system's roots and, when `extra_roots_file` is not empty,
// every PEM certificate in that file as well. A file that cannot be read adds nothing (the system's
// roots alone are trusted then); a certificate in it that does not parse ends the reading there.
// The same context is handed out again while that file keeps its modification time and size;
// callers only read it.
std::shared_ptr<boost::asio::ssl::context> ClientTlsContext(const std::string& extra_roots_file);

// A server context that presents the PEM certificate chain and private key of the files named.
// Fails with "tls: <file>: <reason>" when either cannot be loaded or they do not match.
base::Result<std::shared_ptr<boost::asio::ssl::context>> ServerTlsContext(
    const std::string& cert_file, const std::string& key_file);

}  // namespace tavry::wsconn

#endif  // TAVRY_WSCONN_TLS_CONFIG_H_
